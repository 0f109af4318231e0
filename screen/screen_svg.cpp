/*
 * Turns a text screen into a standalone SVG picture, returned as a string. Rows are drawn from top
 * to bottom, each as background rectangles followed by coloured text, with code page 437 bytes
 * converted to UTF-8. The picture is made from a given snapshot or from a copy of the live grid.
 */
#include "screen/screen_svg.h"

#include <cstring>

#include "screen/cp437.h"

namespace {

// The VGA palette, in DOS colour order.
const char* const VGA[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                             "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                             "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
constexpr int CELL_W = 9;   // a VGA text cell is 9 by 16 pixels
constexpr int CELL_H = 16;

std::string escaped(uint8_t ch)
{
    switch (ch) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    // XML text cannot hold a zero character, so it is drawn as a space.
    case 0: return " ";
    default: return cp437_utf8(ch);
    }
}

// One row: a rectangle per run of one background, then a text per run of
// one foreground, each glyph placed on its own cell.
void draw_row(std::string& svg, const Cell* row, int r)
{
    const int y = r * CELL_H;
    for (int c = 0; c < SCREEN_COLS;) {
        // Three bits only: the top bit is left out, so attribute 0x9F has background 1 and
        // foreground 15.
        const int bg = (row[c].attr >> 4) & 7;
        int end = c;
        while (end < SCREEN_COLS && ((row[end].attr >> 4) & 7) == bg)
            ++end;
        svg += "<rect x=\"" + std::to_string(c * CELL_W) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string((end - c) * CELL_W) + "\" height=\"" +
               std::to_string(CELL_H) + "\" fill=\"" + VGA[bg] + "\"/>\n";
        c = end;
    }
    // A second pass, because SVG paints in document order and the glyphs must lie over the
    // rectangles.
    for (int c = 0; c < SCREEN_COLS;) {
        const int fg = row[c].attr & 15;
        int end = c;
        std::string xs, glyphs;
        while (end < SCREEN_COLS && (row[end].attr & 15) == fg) {
            // One x position for each character, in step with glyphs. The root's
            // xml:space="preserve" keeps runs of spaces from collapsing, which would pair later
            // glyphs with the wrong positions.
            xs += std::to_string(end * CELL_W) + " ";
            glyphs += escaped(row[end].ch);
            ++end;
        }
        // A text's y is its baseline, here 12 pixels below the top of the cell: row 2 starts at 32
        // and its baseline is 44.
        svg += "<text x=\"" + xs + "\" y=\"" + std::to_string(y + 12) + "\" fill=\"" + VGA[fg] +
               "\">" + glyphs + "</text>\n";
        c = end;
    }
}

}  // namespace

std::string screen_svg(const ScreenShot& shot)
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(SCREEN_COLS * CELL_W) + "\" height=\"" +
                      std::to_string(SCREEN_ROWS * CELL_H) + "\" font-family=\"DejaVu Sans Mono, monospace\" " +
                      "font-size=\"16\" xml:space=\"preserve\">\n";
    for (int r = 0; r < SCREEN_ROWS; ++r)
        draw_row(svg, shot.cells[r], r);
    return svg + "</svg>\n";
}

std::string screen_svg()
{
    ScreenShot shot;
    std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
    return screen_svg(shot);
}
