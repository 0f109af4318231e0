// The terminal console: the grid drawn on a real terminal through ncursesw,
// keys read as PC codes. This file takes and gives back the terminal and
// draws; terminal_input.cpp reads keys and terminal_term.cpp the terminfo
// entry; terminal_keys.cpp and terminal_look.cpp decide what keys and
// cells mean, free of curses; terminal_signals.cpp holds what runs in a
// signal handler.
#include "screen/console.h"

#include <curses.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"
#include "screen/error_line.h"
#include "screen/grid.h"
#include "screen/keys.h"
#include "screen/terminal_input.h"
#include "screen/terminal_look.h"
#include "screen/terminal_signals.h"
#include "screen/terminal_term.h"

namespace {

// The grid needs 80 columns; 24 rows still leave everything usable.
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = SCREEN_COLS;
// Frames during a scan come at most this often.
constexpr long FRAME_MS = 16;
// console_frame reads the clock only on every this many calls.
constexpr unsigned FRAME_CHECK_EVERY = 16;
// A key wait looks at the terminal's size at least this often: a resize
// signal that lands just before the wait blocks would otherwise wait for
// the next key.
constexpr int SIZE_CHECK_MS = 100;
// So many reads in a row on a hung-up terminal: it has gone for good.
constexpr int LOST_TERMINAL_READS = 10;

bool opened = false;          // console_open called and not yet closed
SCREEN* term_screen = nullptr;  // non-null while drawing on a terminal
bool cursor_wanted = true;

// What the terminal shows, so a frame sends only the cells that changed.
Cell shown[SCREEN_ROWS][SCREEN_COLS];
bool shown_valid = false;
int laid_rows = -1, laid_cols = -1;  // terminal size the screen was last laid out for
bool too_small = false;
long last_show_ms = 0;
unsigned frame_calls = 0;
int output_error = 0;   // the first failed write of standard output

// How each code page 437 code is drawn: a wide character, or (where the
// locale cannot show it) a line-drawing or ASCII stand-in.
struct Glyph {
    wchar_t wide;
    chtype narrow;  // used when non-zero
};
Glyph glyphs[256];

// How each DOS attribute is drawn; colour pairs are allocated on first use.
struct Look {
    attr_t attrs;
    short pair;
    bool known;
};
Look looks[256];
bool use_colour = false;
short pair_of[16][8];  // curses foreground x background -> pair, 0 = none yet
short next_pair = 1;
bool exit_hook_registered = false;

bool terminal_usable() { return terminal_fit() == TerminalFit::usable; }

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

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
            glyphs[ch] = Glyph{wide, 0};
        else
            glyphs[ch] = Glyph{L' ', stand_in(static_cast<uint8_t>(ch))};
    }
}

// ---- Colours ---------------------------------------------------------

void prepare_colours()
{
    use_colour = has_colors() && !colour_refused(std::getenv("NO_COLOR")) && start_color() == OK;
    std::memset(pair_of, 0, sizeof pair_of);
    next_pair = 1;
    for (Look& look : looks)
        look.known = false;
}

short pair_for(short fg, short bg)
{
    short& pair = pair_of[fg][bg];
    if (pair == 0 && next_pair < COLOR_PAIRS && init_pair(next_pair, fg, bg) == OK)
        pair = next_pair++;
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
    if (!use_colour)
        return Look{curses_attrs(monochrome_look(attr)), 0, true};
    const TermLook coloured = colour_look(attr, COLORS);
    const short pair = pair_for(static_cast<short>(coloured.fg), static_cast<short>(coloured.bg));
    if (pair == 0)  // every pair taken: still readable in monochrome
        return Look{curses_attrs(pairless_look(attr, coloured)), 0, true};
    return Look{curses_attrs(coloured), pair, true};
}

const Look& look_for(uint8_t attr)
{
    Look& look = looks[attr];
    if (!look.known)
        look = make_look(attr);
    return look;
}

// ---- Drawing ---------------------------------------------------------

void draw_cell(int row, int col, Cell cell)
{
    const Glyph& glyph = glyphs[cell.ch];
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
    const char* const message[] = {"Terminal too small", "needs 80x24 or more", now};
    werase(stdscr);
    for (int row = 0; row < 3 && row < LINES; ++row)
        mvwaddnstr(stdscr, row, 0, message[row], COLS);
}

// After a resize the terminal may have reflowed: everything is repainted.
// After a stop curses has repainted already, so only a new size matters.
void apply_pending_resize()
{
    const SizeNews news = signals_size_news();
    if (!news.resized && !news.continued)
        return;
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return;
    if (size.ws_row != LINES || size.ws_col != COLS) {
        resize_term(size.ws_row, size.ws_col);
        laid_rows = -1;
    } else if (news.resized) {
        laid_rows = -1;
    }
}

// Sends the grid's changed cells; after a resize, all of them. Drawing put
// off is done first, so every picture sent is whole.
void show_grid()
{
    grid_settle();
    if (term_screen == nullptr)
        return;
    apply_pending_resize();
    last_show_ms = now_ms();
    const bool relayout = LINES != laid_rows || COLS != laid_cols;
    if (relayout) {
        laid_rows = LINES;
        laid_cols = COLS;
        too_small = LINES < MIN_ROWS || COLS < MIN_COLS;
        shown_valid = false;
        clearok(curscr, TRUE);
        if (too_small)
            draw_size_message();
        else
            werase(stdscr);
    }
    if (too_small) {
        if (relayout)
            wrefresh(stdscr);
        return;
    }
    bool changed = false;
    const int rows = LINES < SCREEN_ROWS ? LINES : SCREEN_ROWS;
    for (int r = 0; r < rows; ++r) {
        if (shown_valid && std::memcmp(shown[r], screen_grid[r], sizeof shown[r]) == 0)
            continue;
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (!shown_valid || !(shown[r][c] == screen_grid[r][c]))
                draw_cell(r, c, screen_grid[r][c]);
        std::memcpy(shown[r], screen_grid[r], sizeof shown[r]);
        changed = true;
    }
    shown_valid = true;
    if (changed || relayout) {
        wmove(stdscr, 0, 0);
        wrefresh(stdscr);
    }
}

// ---- Keys ------------------------------------------------------------

// Blocks until a key the PC knew; resizes, unknown keys and keys pressed
// while the terminal is too small are passed over.
int next_key()
{
    int failures = 0;
    for (;;) {
        show_grid();
        const KeyRead got = input_read(SIZE_CHECK_MS);
        if (got.kind == KeyRead::nothing) {
            // Reading on with the terminal gone would only spin: end as a
            // hang-up does.
            if (input_hung_up() && ++failures >= LOST_TERMINAL_READS)
                leave_on_signal(SIGHUP);
            continue;
        }
        failures = 0;
        if (got.kind == KeyRead::resized)
            laid_rows = -1;  // the terminal may have reflowed: repaint it all
        else if (got.code != 0 && !too_small)
            return got.code;
    }
}

// ---- Taking and giving back the terminal -----------------------------

void close_at_exit()
{
    if (opened)
        console_close();
}

void take_terminal()
{
    signals_save_modes();
    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr)
        return;
    set_term(term_screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (std::getenv("ESCDELAY") == nullptr)
        set_escdelay(25);
    input_prepare();
    prepare_glyphs();
    prepare_colours();
    curs_set(cursor_wanted ? 1 : 0);
    laid_rows = laid_cols = -1;
    shown_valid = false;
    too_small = false;
    const std::string restore = restore_sequence();
    signals_arm_restore(restore.data(), restore.size());
}

void sleep_ms(int ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void console_open()
{
    if (opened)
        return;
    std::setlocale(LC_ALL, "");
    signals_install();
    if (!exit_hook_registered) {
        std::atexit(close_at_exit);
        exit_hook_registered = true;
    }
    opened = true;
    console_getch_reset();
    if (terminal_usable())
        take_terminal();
}

void console_close()
{
    if (!opened)
        return;
    opened = false;
    if (term_screen != nullptr) {
        show_grid();
        curs_set(1);
        endwin();
        delscreen(term_screen);
        term_screen = nullptr;
        signals_disarm_restore();
    }
    cursor_wanted = true;
}

TerminalFit console_terminal_fit()
{
    if (!opened || !terminal_usable() || term_screen != nullptr)
        return terminal_fit();
    return TerminalFit::refused;
}

void console_clear()
{
    grid_settle();
    grid_clear();
    if (!opened) {
        clear_unopened_terminal();
        return;
    }
    if (term_screen == nullptr)
        return;
    laid_rows = -1;  // a full repaint, even of what lies beyond the grid
    show_grid();
}

void console_write(const char* text)
{
    errno = 0;
    if ((std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
}

int console_finish_output()
{
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    return output_error;
}

int console_getkey()
{
    grid_settle();
    if (term_screen == nullptr)
        return K_ESC;  // no keyboard: every question is answered with Esc
    return next_key();
}

// The pauses are there for the eye: without a terminal (a run from cron)
// nobody watches the windows open and close, so no time is spent on them.
void console_delay(int ms)
{
    show_grid();
    if (ms > 0 && console_has_terminal())
        sleep_ms(ms);
}

void console_show() { show_grid(); }

void console_frame()
{
    if (term_screen == nullptr || ++frame_calls % FRAME_CHECK_EVERY != 0)
        return;
    if (now_ms() - last_show_ms >= FRAME_MS)
        show_grid();
}

void console_cursor(bool visible)
{
    cursor_wanted = visible;
    if (term_screen != nullptr)
        curs_set(visible ? 1 : 0);
}

void console_beep()
{
    if (term_screen != nullptr)
        beep();
}

void console_set_signal_hook(void (*hook)(int signo))
{
    signals_set_hook(hook);
    signals_install();
}

void console_exit(int status, const char* message)
{
    console_close();
    if (message != nullptr) {
        const std::string line = error_line(message) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    std::exit(status);
}
