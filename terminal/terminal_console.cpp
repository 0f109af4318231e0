// The terminal console: the grid drawn on a real terminal through ncursesw,
// keys read as PC codes. This file takes and gives back the terminal,
// follows its size, decides when a picture is sent and holds the console's
// API; terminal_draw.cpp draws the cells, terminal_input.cpp reads keys,
// terminal_term.cpp the terminfo entry and terminal_output.cpp writes
// plain text; terminal_keys.cpp and terminal_look.cpp decide what keys and
// cells mean, free of curses; terminal_signals.cpp holds what runs in a
// signal handler.
#include "screen/console.h"

#include <curses.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "screen/grid.h"
#include "screen/keys.h"
#include "terminal/terminal_input.h"
#include "terminal_draw.h"
#include "terminal_signals.h"
#include "terminal_term.h"

namespace {

// Frames during a scan come at most this often.
constexpr long FRAME_MS = 16;
// console_frame reads the clock only on every this many calls.
constexpr unsigned FRAME_CHECK_EVERY = 16;
// A key wait looks at the terminal's size at least this often: a resize
// signal that lands just before the wait blocks would otherwise wait for
// the next key.
constexpr int SIZE_CHECK_MS = 100;

// The console's session: whether it is open, the terminal it draws on and
// the pacing of its pictures. The console's API is free functions that
// screen/ calls without a handle, and the exit hook takes no argument, so
// the session is one value here, in the one file that reads and writes it.
struct ConsoleSession {
    bool opened = false;            // console_open called and not yet closed
    SCREEN* term_screen = nullptr;  // non-null while drawing on a terminal
    bool cursor_wanted = true;      // kept while closed, for the next terminal
    long last_show_ms = 0;          // when the last picture was sent
    unsigned frame_calls = 0;       // console_frame calls, to read the clock seldom
    bool exit_hook_registered = false;  // atexit is asked once per process
};
constinit ConsoleSession session;

bool terminal_usable() { return terminal_fit() == TerminalFit::usable; }

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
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
        draw_relayout();
    } else if (news.resized) {
        draw_relayout();
    }
}

// Sends the grid's changed cells; after a resize, all of them. Drawing put
// off is done first, so every picture sent is whole.
void show_grid()
{
    grid_settle();
    if (session.term_screen == nullptr)
        return;
    apply_pending_resize();
    session.last_show_ms = now_ms();
    draw_grid();
}

// ---- Keys ------------------------------------------------------------

// Blocks until a key the PC knew; resizes, unknown keys and keys pressed
// while the terminal is too small are passed over.
int next_key()
{
    for (;;) {
        show_grid();
        const KeyRead got = input_read(SIZE_CHECK_MS);
        if (got.kind == KeyRead::resized)
            draw_relayout();  // the terminal may have reflowed: repaint it all
        else if (got.kind == KeyRead::key && got.code != 0 && !draw_too_small())
            return got.code;
    }
}

// ---- Taking and giving back the terminal -----------------------------

void close_at_exit()
{
    if (session.opened)
        console_close();
}

void take_terminal()
{
    signals_save_modes();
    session.term_screen = newterm(nullptr, stdout, stdin);
    if (session.term_screen == nullptr)
        return;
    set_term(session.term_screen);
    input_prepare();
    draw_prepare();
    curs_set(session.cursor_wanted ? 1 : 0);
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
    if (session.opened)
        return;
    std::setlocale(LC_ALL, "");
    signals_install();
    if (!session.exit_hook_registered) {
        std::atexit(close_at_exit);
        session.exit_hook_registered = true;
    }
    session.opened = true;
    console_getch_reset();
    if (terminal_usable())
        take_terminal();
}

void console_close()
{
    if (!session.opened)
        return;
    session.opened = false;
    if (session.term_screen != nullptr) {
        show_grid();
        curs_set(1);
        endwin();
        delscreen(session.term_screen);
        session.term_screen = nullptr;
        signals_disarm_restore();
    }
    session.cursor_wanted = true;
}

TerminalFit console_terminal_fit()
{
    if (!session.opened || !terminal_usable() || session.term_screen != nullptr)
        return terminal_fit();
    return TerminalFit::refused;
}

void console_clear()
{
    grid_settle();
    grid_clear();
    if (!session.opened) {
        clear_unopened_terminal();
        return;
    }
    if (session.term_screen == nullptr)
        return;
    draw_relayout();  // a full repaint, even of what lies beyond the grid
    show_grid();
}

int console_getkey()
{
    grid_settle();
    if (session.term_screen == nullptr)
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

void console_pause_with(int ms, void (*work)())
{
    show_grid();
    const long start = now_ms();
    work();
    const long left = ms - (now_ms() - start);
    if (left > 0 && console_has_terminal())
        sleep_ms(static_cast<int>(left));
}

void console_show() { show_grid(); }

// Frames come by the clock, not by the count: any stretch may pass, and
// the clock is read at its end as it would have been within it.
long console_frames_free(long limit) { return limit; }

void console_frames_pass(long count)
{
    if (session.term_screen == nullptr || count <= 0)
        return;
    const unsigned before = session.frame_calls;
    session.frame_calls += static_cast<unsigned>(count);
    if (session.frame_calls / FRAME_CHECK_EVERY != before / FRAME_CHECK_EVERY && now_ms() - session.last_show_ms >= FRAME_MS)
        show_grid();
}

void console_frame()
{
    console_frames_pass(1);
}

void console_cursor(bool visible)
{
    session.cursor_wanted = visible;
    if (session.term_screen != nullptr)
        curs_set(visible ? 1 : 0);
}

void console_beep()
{
    if (session.term_screen != nullptr)
        beep();
}

void console_set_signal_hook(void (*hook)(int signo))
{
    signals_set_hook(hook);
    signals_install();
}
