#include "scripted/screen_svg.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "screen/cp437.h"

namespace {

// The VGA palette, in DOS colour order.
const char* const VGA[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                             "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                             "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
constexpr int CELL_W = 9;   // a VGA text cell is 9 by 16 pixels
constexpr int CELL_H = 16;
// DejaVu Sans Mono advances 0.602 em: a cell's width at this size. Bold,
// as the VGA font's two-pixel strokes look.
const char* const FONT =
    "font-family=\"DejaVu Sans Mono, monospace\" font-size=\"14.95\" font-weight=\"bold\"";

// The line-drawing characters 0xB3-0xDA by their four arms, up, down, left
// and right: 0 none, 1 single, 2 double.
constexpr uint8_t FIRST_LINE = 0xB3, LAST_LINE = 0xDA;
const char* const LINE_ARMS[LAST_LINE - FIRST_LINE + 1] = {
    "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200", "0220", "2020",
    "2010", "1020", "0110", "1001", "1011", "0111", "1101", "0011", "1111", "1102",
    "2201", "2002", "0202", "2022", "0222", "2202", "0022", "2222", "1022", "2011",
    "0122", "0211", "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101"};
enum Arm { UP, DOWN, LEFT, RIGHT };
constexpr int SINGLE = 1;

// The full and half blocks 0xDB-0xDF as the VGA font draws them (the
// lower half is 9 rows, the upper 7): x, y, width, height.
const int BLOCKS[5][4] = {{0, 0, 9, 16}, {0, 7, 9, 9}, {0, 0, 4, 16}, {4, 0, 5, 16}, {0, 0, 9, 7}};

// The shades 0xB0-0xB2 repeat two rows of the VGA font; their ninth
// column stays blank, as on the screen.
const uint8_t SHADES[3][2] = {{0x11, 0x44}, {0x55, 0xAA}, {0xDD, 0x77}};

struct Band {
    int lo, hi;
};

struct Rect {
    int x, y, w, h;
};

// The strokes of a line across its width, in font pixels: x for a
// vertical line, y for a horizontal one.
std::vector<Band> bands(int line, bool vertical)
{
    if (line == SINGLE)
        return {vertical ? Band{3, 5} : Band{7, 8}};
    if (vertical)
        return {{2, 4}, {5, 7}};
    return {{5, 6}, {7, 8}};
}

bool is_vertical(int arm) { return arm == UP || arm == DOWN; }
bool from_low_edge(int arm) { return arm == UP || arm == LEFT; }

// Where an arm running on to the opposite one stops: across the middle
// of a single line the other way.
int centre(int arm)
{
    const Band middle = bands(SINGLE, !is_vertical(arm)).front();
    return from_low_edge(arm) ? middle.hi : middle.lo;
}

// How far from its cell edge a stroke of `arm` on the side of the
// perpendicular arm `side` runs: onto that arm's nearest stroke if there
// is one, straight on if the line goes through, else round the corner to
// the far stroke of the `other` perpendicular arm.
int stroke_end(const int* arms, int arm, int side, int other)
{
    const bool from_low = from_low_edge(arm);
    auto edge = [&](int line, bool first) {
        const std::vector<Band> b = bands(line, !is_vertical(arm));
        const Band band = first ? b.front() : b.back();
        return from_low ? band.hi : band.lo;
    };
    if (arms[side])
        return edge(arms[side], from_low);
    if (!arms[arm ^ 1] && arms[other])
        return edge(arms[other], !from_low);
    return centre(arm);
}

// Where the single stroke of `arm` ends: straight through to the opposite
// arm, else far enough to join every perpendicular stroke.
int single_end(const int* arms, int arm)
{
    if (arms[arm ^ 1])
        return centre(arm);
    const int low_side = is_vertical(arm) ? LEFT : UP, high_side = low_side + 1;
    const int a = stroke_end(arms, arm, low_side, high_side);
    const int b = stroke_end(arms, arm, high_side, low_side);
    return from_low_edge(arm) ? std::max(a, b) : std::min(a, b);
}

// A line-drawing character as rectangles in font pixels reaching the cell
// edges, so that frames join across cells and rows.
std::vector<Rect> line_glyph(uint8_t ch)
{
    int arms[4];
    for (int a = 0; a < 4; ++a)
        arms[a] = LINE_ARMS[ch - FIRST_LINE][a] - '0';
    std::vector<Rect> rects;
    for (int arm = UP; arm <= RIGHT; ++arm) {
        if (!arms[arm])
            continue;
        const int low_side = is_vertical(arm) ? LEFT : UP, high_side = low_side + 1;
        const std::vector<Band> strokes = bands(arms[arm], is_vertical(arm));
        for (size_t i = 0; i < strokes.size(); ++i) {
            const int end = strokes.size() == 1 ? single_end(arms, arm)
                            : i == 0            ? stroke_end(arms, arm, low_side, high_side)
                                                : stroke_end(arms, arm, high_side, low_side);
            const int length = is_vertical(arm) ? CELL_H : CELL_W;
            const int start = from_low_edge(arm) ? 0 : end;
            const int along = from_low_edge(arm) ? end : length - end;
            const Band s = strokes[i];
            rects.push_back(is_vertical(arm) ? Rect{s.lo, start, s.hi - s.lo, along}
                                             : Rect{start, s.lo, along, s.hi - s.lo});
        }
    }
    return rects;
}

// Adds a rectangle to a shape, joining it to one of the last few where
// they meet in line, so that runs of cells and the arms of a line stay one
// rectangle. Further back than one cell's rectangles nothing joins.
void add(std::vector<Rect>& shape, Rect r)
{
    constexpr size_t LOOK_BACK = 8;
    for (size_t i = shape.size(); i > 0 && i + LOOK_BACK > shape.size(); --i) {
        Rect& old = shape[i - 1];
        if (old.y == r.y && old.h == r.h && r.x >= old.x && r.x <= old.x + old.w) {
            old.w = std::max(old.w, r.x + r.w - old.x);
            return;
        }
        if (old.x == r.x && old.w == r.w && r.y >= old.y && r.y <= old.y + old.h) {
            old.h = std::max(old.h, r.y + r.h - old.y);
            return;
        }
    }
    shape.push_back(r);
}

std::string path_data(const std::vector<Rect>& shape)
{
    std::string d;
    for (const Rect& r : shape)
        d += "M" + std::to_string(r.x) + " " + std::to_string(r.y) + "h" + std::to_string(r.w) +
             "v" + std::to_string(r.h) + "h" + std::to_string(-r.w) + "z";
    return d;
}

// Rows of font bits (high bit leftmost) as rectangles, one per run.
std::vector<Rect> bitmap_rects(const uint8_t* rows, int count)
{
    std::vector<Rect> rects;
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < 8; ++x)
            if (rows[y] & (0x80 >> x))
                add(rects, Rect{x, y, 1, 1});
    return rects;
}

std::string escaped(uint8_t ch)
{
    switch (ch) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return cp437_utf8(ch);
    }
}

bool blank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

// One picture in the making: a shape per fill, the backgrounds beneath
// the glyphs, so that all cells of one colour are one shape without seams.
struct Picture {
    std::map<std::string, std::vector<Rect>> back, front;
    std::string defs, text;
};

std::string shade_fill(Picture& pic, int shade, int fg)
{
    const std::string id = "shade" + std::to_string(shade) + "-" + std::to_string(fg);
    if (pic.defs.find("\"" + id + "\"") == std::string::npos)
        pic.defs += "<pattern id=\"" + id +
                    "\" width=\"9\" height=\"2\" patternUnits=\"userSpaceOnUse\"><path fill=\"" +
                    VGA[fg] + "\" d=\"" + path_data(bitmap_rects(SHADES[shade], 2)) +
                    "\"/></pattern>\n";
    return "url(#" + id + ")";
}

void draw_graphic(std::vector<Rect>& shape, const std::vector<Rect>& glyph, int x, int y)
{
    for (const Rect& r : glyph)
        add(shape, Rect{x + r.x, y + r.y, r.w, r.h});
}

// A cell's background and, if its character is a shade, line or block,
// its glyph; true if it is left to the font.
bool draw_cell(Picture& pic, Cell cell, int x, int y)
{
    const int fg = cell.attr & 15;
    const Rect whole{x, y, CELL_W, CELL_H};
    add(pic.back[VGA[(cell.attr >> 4) & 7]], whole);
    if (cell.ch >= 0xB0 && cell.ch <= 0xB2)
        add(pic.front[shade_fill(pic, cell.ch - 0xB0, fg)], whole);
    else if (cell.ch >= FIRST_LINE && cell.ch <= LAST_LINE)
        draw_graphic(pic.front[VGA[fg]], line_glyph(cell.ch), x, y);
    else if (cell.ch >= 0xDB && cell.ch <= 0xDF) {
        const int* b = BLOCKS[cell.ch - 0xDB];
        add(pic.front[VGA[fg]], Rect{x + b[0], y + b[1], b[2], b[3]});
    } else
        return !blank(cell.ch);
    return false;
}

// One row: every cell's background and graphic glyph, and a text per run
// of one foreground colour from its first letter to its last, blanks and
// graphics inside it as spaces. Each letter is placed on its cell; where
// a renderer takes only the first position (librsvg), the font's advance
// keeps the rest on their cells.
void draw_row(Picture& pic, const Cell* row, int r)
{
    const int y = r * CELL_H;
    bool letter[SCREEN_COLS];
    for (int c = 0; c < SCREEN_COLS; ++c)
        letter[c] = draw_cell(pic, row[c], c * CELL_W, y);
    for (int c = 0; c < SCREEN_COLS; ++c) {
        if (!letter[c])
            continue;
        const int fg = row[c].attr & 15;
        int last = c;
        for (int n = c + 1; n < SCREEN_COLS && !(letter[n] && (row[n].attr & 15) != fg); ++n)
            if (letter[n])
                last = n;
        std::string xs, glyphs;
        for (int n = c; n <= last; ++n) {
            xs += (n == c ? "" : " ") + std::to_string(n * CELL_W);
            glyphs += letter[n] ? escaped(row[n].ch) : " ";
        }
        pic.text += "<text x=\"" + xs + "\" y=\"" + std::to_string(y + 12) + "\" fill=\"" +
                    VGA[fg] + "\">" + glyphs + "</text>\n";
        c = last;
    }
}

std::string paths(const std::map<std::string, std::vector<Rect>>& by_fill)
{
    std::string svg;
    for (const auto& [fill, shape] : by_fill)
        svg += "<path fill=\"" + fill + "\" d=\"" + path_data(shape) + "\"/>\n";
    return svg;
}

}  // namespace

std::string screen_svg(const ScreenShot& shot)
{
    Picture pic;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        draw_row(pic, shot.cells[r], r);
    const std::string size = "width=\"" + std::to_string(SCREEN_COLS * CELL_W) + "\" height=\"" +
                             std::to_string(SCREEN_ROWS * CELL_H) + "\"";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size +
           " shape-rendering=\"crispEdges\" " + FONT + " xml:space=\"preserve\">\n<defs>\n" +
           pic.defs + "</defs>\n" + paths(pic.back) + paths(pic.front) + pic.text + "</svg>\n";
}

std::string screen_svg()
{
    ScreenShot shot;
    std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
    return screen_svg(shot);
}
