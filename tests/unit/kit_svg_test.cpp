/*
 * Draws the screen grid as SVG and checks the result as text and as pixels. A test clears the
 * shared grid, puts cells into it and calls screen_svg, which takes no arguments and so depends on
 * what the grid holds at that moment. path_for then picks out the path drawn in one colour, and
 * cell_pixels paints its rectangles into a 9 by 16 picture that can be compared row by row. Cells
 * are 9 pixels wide and 16 high, which gives the coordinates expected throughout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen/grid.h"
#include "scripted/screen_svg.h"

namespace {

// The path data drawn in one fill.
std::string path_for(const std::string& svg, const std::string& fill)
{
    // The attributes are matched in exactly this order and spacing, and the first path of the
    // colour is taken. No match gives an empty string, which cell_pixels turns into a blank cell.
    const std::string head = "<path fill=\"" + fill + "\" d=\"";
    const size_t at = svg.find(head);
    if (at == std::string::npos)
        return "";
    const size_t from = at + head.size();
    return svg.substr(from, svg.find('"', from) - from);
}

// Rectangles "MxyhWvHh-Wz" of the top-left cell painted into a 9x16 picture.
std::vector<std::string> cell_pixels(const std::string& d)
{
    std::vector<std::string> rows(16, std::string(9, '.'));
    int x, y, w, h, back, used;
    // The %n is not counted in sscanf's result, so 5 means the five numbers were read; used is the
    // length of the rectangle's text and moves p to the next. "M0 5h3v1h-3z" is 12 characters and
    // paints columns 0 to 2 of row 5. The end of the string stops the loop.
    for (const char* p = d.c_str();
         std::sscanf(p, "M%d %dh%dv%dh%dz%n", &x, &y, &w, &h, &back, &used) == 5; p += used) {
        // The second horizontal step must undo the first, or the shape would not be a rectangle
        // and painting x to x + w would be wrong.
        EXPECT_EQ(back, -w);
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                if (r < 16 && c < 9)
                    rows[r][c] = '#';
    }
    return rows;
}

struct Rows {
    // Both rows are included: {8, 15} covers eight rows.
    int first, last;
    const char* pixels;
};

struct GlyphCase {
    uint8_t ch;
    std::vector<Rows> rows;  // rows not named are blank
};

}  // namespace

TEST(ScreenSvg, CellsInVgaColours)
{
    grid_clear();
    screen_grid[0][0] = Cell{0xB0, 0x1E};  // light shade, yellow on blue
    screen_grid[0][1] = Cell{'<', 0x1E};
    // 0x9E is 0x1E with the top bit set. That bit is blink and not part of the background, so the
    // cell is blue like its two neighbours and the three share one rectangle, 27 pixels wide.
    screen_grid[0][2] = Cell{'A', 0x9E};  // blinking
    screen_grid[24][79] = Cell{0xC9, 0x4F};
    const std::string svg = screen_svg();
    EXPECT_NE(svg.find("width=\"720\" height=\"400\""), std::string::npos);
    EXPECT_EQ(path_for(svg, "#0000AA"), "M0 0h27v16h-27z");
    EXPECT_NE(svg.find("<pattern id=\"shade0-14\" width=\"9\" height=\"2\" "
                       "patternUnits=\"userSpaceOnUse\"><path fill=\"#FFFF55\" "
                       "d=\"M3 0h1v1h-1zM7 0h1v1h-1zM1 1h1v1h-1zM5 1h1v1h-1z\"/>"),
              std::string::npos);
    EXPECT_EQ(path_for(svg, "url(#shade0-14)"), "M0 0h9v16h-9z");
    // The two x values place the letters at columns 1 and 2, 9 pixels each. One element holds both
    // because their colour is the same, and '<' has to be escaped in XML.
    EXPECT_NE(svg.find("<text x=\"9 18\" y=\"12\" fill=\"#FFFF55\">&lt;A</text>"),
              std::string::npos);
    EXPECT_NE(path_for(svg, "#AA0000").find("M711 384h9v16h-9z"), std::string::npos);
    // The cell at column 79, row 24 starts at 79 * 9 = 711 and 24 * 16 = 384. The corner's upper
    // line starts 2 pixels in and 5 down, at 713 and 389, and runs 7 pixels to the cell's right
    // edge.
    EXPECT_NE(path_for(svg, "#FFFFFF").find("M713 389h7v1h-7z"), std::string::npos);
    EXPECT_EQ(svg.find("\xE2\x95\x94"), std::string::npos);  // the frame corner is no letter
}

// Lines reach the cell edges and double lines meet as the VGA font draws them.
TEST(ScreenSvg, GraphicGlyphsAsTheVgaDrawsThem)
{
    // Rows left out are expected blank and are checked too: row 6 of 0xCE is the gap between its
    // double lines.
    const std::vector<GlyphCase> cases = {
        {0xC9,
         {{5, 5, "..#######"}, {6, 6, "..##....."}, {7, 7, "..##.####"}, {8, 15, "..##.##.."}}},
        {0xCE,
         {{0, 4, "..##.##.."}, {5, 5, "####.####"}, {7, 7, "####.####"}, {8, 15, "..##.##.."}}},
        {0xD1, {{5, 5, "#########"}, {7, 7, "#########"}, {8, 15, "...##...."}}},
        {0xBE,
         {{0, 4, "...##...."}, {5, 5, "#####...."}, {6, 6, "...##...."}, {7, 7, "#####...."}}},
        {0xC7, {{0, 6, "..##.##.."}, {7, 7, "..##.####"}, {8, 15, "..##.##.."}}},
        {0xC5, {{0, 6, "...##...."}, {7, 7, "#########"}, {8, 15, "...##...."}}},
        {0xDC, {{7, 15, "#########"}}},
    };
    for (const GlyphCase& c : cases) {
        grid_clear();
        // White on black, so the white path holds the glyph alone and the background cannot mix
        // into the picture.
        screen_grid[0][0] = Cell{c.ch, 0x0F};
        std::vector<std::string> expected(16, std::string(9, '.'));
        for (const Rows& r : c.rows)
            for (int row = r.first; row <= r.last; ++row)
                expected[row] = r.pixels;
        EXPECT_EQ(cell_pixels(path_for(screen_svg(), "#FFFFFF")), expected)
            << "character " << int(c.ch);
    }
}
