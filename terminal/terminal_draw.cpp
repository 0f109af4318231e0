// The cells of the grid as curses sees them: a wide character or a
// stand-in for each code page 437 code, a colour pair (allocated on first
// use) or attributes for each DOS attribute, and a copy of what the
// terminal shows, so a picture sends only the cells that changed.
#include "terminal_draw.h"

#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"
#include "screen/grid.h"
#include "terminal/terminal_look.h"

namespace {

// The grid needs 80 columns; 24 rows still leave everything usable.
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = SCREEN_COLS;

// How each code page 437 code is drawn: a wide character, or (where the
// locale cannot show it) a line-drawing or ASCII stand-in.
struct Glyph {
    wchar_t wide;
    chtype narrow;  // used when non-zero
};

// How each DOS attribute is drawn; colour pairs are allocated on first use.
struct Look {
    attr_t attrs;
    short pair;
    bool known;
};

// The drawing cache: what the terminal shows and how each code and
// attribute is drawn on it, all made anew when the terminal is taken
// (draw_prepare). The console draws on one terminal at a time and curses'
// own screen is a global of its own, so the cache is one value here, the
// only file that reads or writes it.
struct DrawingCache {
    Cell shown[SCREEN_ROWS][SCREEN_COLS] = {};  // what the terminal shows
    bool shown_valid = false;              // false: every cell is sent
    int laid_rows = -1, laid_cols = -1;    // terminal size the screen was last laid out for
    bool too_small = false;
    Glyph glyphs[256] = {};
    Look looks[256] = {};
    bool use_colour = false;
    short pair_of[16][8] = {};  // curses foreground x background -> pair, 0 = none yet
    short next_pair = 1;
};
constinit DrawingCache drawn;

// ---- Glyphs ----------------------------------------------------------

// The terminal's line drawing where it comes close, else ASCII.
chtype stand_in(uint8_t ch)
{
    const char line = cp437_line_drawing(ch);
    return line != 0 ? NCURSES_ACS(line) : static_cast<chtype>(cp437_ascii(ch));
}

void prepare_glyphs()
{
    const bool utf8 = locale_is_utf8();
    for (int ch = 0; ch < 256; ++ch) {
        const auto wide = static_cast<wchar_t>(cp437_unicode[ch]);
        if (utf8 || locale_can_show(wide))
            drawn.glyphs[ch] = Glyph{wide, 0};
        else
            drawn.glyphs[ch] = Glyph{L' ', stand_in(static_cast<uint8_t>(ch))};
    }
}

// ---- Colours ---------------------------------------------------------

void prepare_colours()
{
    drawn.use_colour = has_colors() && !colour_refused(std::getenv("NO_COLOR")) && start_color() == OK;
    std::memset(drawn.pair_of, 0, sizeof drawn.pair_of);
    drawn.next_pair = 1;
    for (Look& look : drawn.looks)
        look.known = false;
}

short pair_for(short fg, short bg)
{
    short& pair = drawn.pair_of[fg][bg];
    if (pair == 0 && drawn.next_pair < COLOR_PAIRS && init_pair(drawn.next_pair, fg, bg) == OK)
        pair = drawn.next_pair++;
    return pair;
}

attr_t curses_attrs(const TermLook& look)
{
    attr_t attrs = A_NORMAL;
    if (look.bold)
        attrs |= A_BOLD;
    if (look.dim)
        attrs |= A_DIM;
    if (look.blink)
        attrs |= A_BLINK;
    if (look.reverse)
        attrs |= A_REVERSE;
    return attrs;
}

Look make_look(uint8_t attr)
{
    if (!drawn.use_colour)
        return Look{curses_attrs(monochrome_look(attr)), 0, true};
    const TermLook coloured = colour_look(attr, COLORS);
    const short pair = pair_for(static_cast<short>(coloured.fg), static_cast<short>(coloured.bg));
    if (pair == 0)  // every pair taken: still readable in monochrome
        return Look{curses_attrs(pairless_look(attr, coloured)), 0, true};
    return Look{curses_attrs(coloured), pair, true};
}

const Look& look_for(uint8_t attr)
{
    Look& look = drawn.looks[attr];
    if (!look.known)
        look = make_look(attr);
    return look;
}

// ---- Drawing ---------------------------------------------------------

void draw_cell(int row, int col, Cell cell)
{
    const Glyph& glyph = drawn.glyphs[cell.ch];
    const Look& look = look_for(cell.attr);
    if (glyph.narrow != 0) {
        const chtype ch = glyph.narrow | look.attrs | static_cast<chtype>(COLOR_PAIR(look.pair));
        mvwaddchnstr(stdscr, row, col, &ch, 1);
        return;
    }
    const wchar_t text[2] = {glyph.wide, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, look.attrs, look.pair, nullptr);
    mvwadd_wchnstr(stdscr, row, col, &cc, 1);
}

void draw_size_message()
{
    char now[40];
    std::snprintf(now, sizeof now, "now %dx%d", COLS, LINES);
    // Keys wait until the screen fits, so the way out is the one key the
    // terminal itself answers: its interrupt, which ends the run as any
    // fatal signal does (the terminal restored, the run's files removed).
    const char* const message[] = {"Terminal too small", "needs 80x24 or more", now, "Ctrl-C ends the program"};
    werase(stdscr);
    for (int row = 0; row < 4 && row < LINES; ++row)
        mvwaddnstr(stdscr, row, 0, message[row], COLS);
}

// A new size: the size message or a blank screen, and every cell to send.
bool lay_out()
{
    if (LINES == drawn.laid_rows && COLS == drawn.laid_cols)
        return false;
    drawn.laid_rows = LINES;
    drawn.laid_cols = COLS;
    drawn.too_small = LINES < MIN_ROWS || COLS < MIN_COLS;
    drawn.shown_valid = false;
    clearok(curscr, TRUE);
    if (drawn.too_small)
        draw_size_message();
    else
        werase(stdscr);
    return true;
}

// Draws the rows that differ from what the terminal shows; whether any did.
bool draw_changed_rows()
{
    bool changed = false;
    const int rows = LINES < SCREEN_ROWS ? LINES : SCREEN_ROWS;
    for (int r = 0; r < rows; ++r) {
        if (drawn.shown_valid && std::memcmp(drawn.shown[r], screen_grid[r], sizeof drawn.shown[r]) == 0)
            continue;
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (!drawn.shown_valid || !(drawn.shown[r][c] == screen_grid[r][c]))
                draw_cell(r, c, screen_grid[r][c]);
        std::memcpy(drawn.shown[r], screen_grid[r], sizeof drawn.shown[r]);
        changed = true;
    }
    drawn.shown_valid = true;
    return changed;
}

}  // namespace

void draw_prepare()
{
    prepare_glyphs();
    prepare_colours();
    drawn.laid_rows = drawn.laid_cols = -1;
    drawn.shown_valid = false;
    drawn.too_small = false;
}

void draw_relayout() { drawn.laid_rows = -1; }

void draw_grid()
{
    const bool relayout = lay_out();
    if (drawn.too_small) {
        if (relayout)
            wrefresh(stdscr);
        return;
    }
    const bool changed = draw_changed_rows();
    if (changed || relayout) {
        wmove(stdscr, 0, 0);
        wrefresh(stdscr);
    }
}

bool draw_too_small() { return drawn.too_small; }
