#include <gtest/gtest.h>

#include "screen/screen_svg.h"

TEST(ScreenSvg, CellsInVgaColoursAndGlyphs)
{
    script_reset();
    screen_grid[0][0] = Cell{0xB0, 0x1E};  // light shade, yellow on blue
    screen_grid[0][1] = Cell{'<', 0x1E};
    screen_grid[24][79] = Cell{0xC9, 0x4F};
    const std::string svg = screen_svg();
    EXPECT_NE(svg.find("width=\"720\" height=\"400\""), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"18\" height=\"16\" fill=\"#0000AA\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<text x=\"0 9 \" y=\"12\" fill=\"#FFFF55\">░&lt;</text>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"711\" y=\"384\" width=\"9\" height=\"16\" fill=\"#AA0000\"/>"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#FFFFFF\">╔</text>"), std::string::npos);
}
