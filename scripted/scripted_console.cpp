#include "scripted/scripted_console.h"

#include <cstring>
#include <deque>

#include "screen/console.h"
#include "screen/cp437.h"
#include "screen/keys.h"
#include "screen/kit.h"

namespace {

std::deque<int> keys;              // whole key codes still to hand out
long clock_ms = 0;                 // virtual time
std::vector<ScriptEvent> events;   // everything observable, in order
std::vector<ScreenShot> waits;     // the grid at each key wait
std::string out_text;              // what went to standard output
bool terminal_present = true;
bool terminal_refused = false;
bool cursor_visible = true;
bool opened = false;
bool keep_screens = true;
void (*wait_hook)() = nullptr;
void (*frame_hook)() = nullptr;
void (*pause_hook)() = nullptr;
void (*signal_hook)(int) = nullptr;
int frame_every = 1;        // console_frame shows the grid on every this many calls
unsigned long frame_calls = 0;

// Takes the clock and the window count as they are now, so a caller that changes either must log
// first to record the state before the change.
void log(ScriptEventKind kind, int ms = 0, int key = 0, std::string text = {})
{
    events.push_back(ScriptEvent{kind, clock_ms, ms, window_state.total, key, std::move(text)});
}

int next_key()
{
    grid_settle();
    if (keep_screens) {
        ScreenShot shot;
        std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
        waits.push_back(shot);
    }
    if (wait_hook != nullptr)
        wait_hook();
    // Looked at only after the hook, so the hook can still add the key this wait hands out. On an
    // empty script the wait is logged before the throw, and its screen is already kept.
    if (keys.empty()) {
        log(ScriptEventKind::KeyWait, 0, -1);
        throw ScriptEnded{};
    }
    const int key = keys.front();
    keys.pop_front();
    log(ScriptEventKind::KeyWait, 0, key);
    return key;
}

}  // namespace

void script_reset()
{
    keys.clear();
    console_getch_reset();
    clock_ms = 0;
    events.clear();
    waits.clear();
    out_text.clear();
    terminal_present = true;
    terminal_refused = false;
    cursor_visible = true;
    opened = false;
    keep_screens = true;
    wait_hook = nullptr;
    frame_hook = nullptr;
    pause_hook = nullptr;
    signal_hook = nullptr;
    frame_every = 1;
    frame_calls = 0;
    grid_put_off(nullptr, nullptr);
    grid_clear();
}

void script_keys(const std::vector<int>& more)
{
    keys.insert(keys.end(), more.begin(), more.end());
}

std::vector<int> script_text(const std::string& text)
{
    std::vector<int> out;
    // Unsigned, so that bytes from 0x80 up stay positive: 0xE1 becomes key 225, not -31 where char
    // is signed.
    for (unsigned char ch : text)
        out.push_back(ch);
    return out;
}

void script_set_terminal(bool present) { terminal_present = present; }
void script_refuse_terminal(bool refused) { terminal_refused = refused; }
void script_keep_key_wait_screens(bool keep) { keep_screens = keep; }
void script_on_key_wait(void (*hook)()) { wait_hook = hook; }
void script_on_frame(void (*hook)()) { frame_hook = hook; }
void script_on_pause(void (*hook)()) { pause_hook = hook; }
// Zero or less becomes 1, because the frame functions divide by this count.
void script_frame_every(int calls) { frame_every = calls > 0 ? calls : 1; }
const std::vector<ScriptEvent>& script_events() { return events; }
const std::vector<ScreenShot>& script_key_wait_screens() { return waits; }
long script_clock() { return clock_ms; }
const std::string& script_stdout() { return out_text; }
bool script_cursor_visible() { return cursor_visible; }
bool script_console_open() { return opened; }
ScriptSignalHook script_signal_hook() { return signal_hook; }

std::string screen_text(const ScreenShot& shot, int row, int col, int length)
{
    std::string out;
    // Stops at the right edge: a length of 5 from column SCREEN_COLS - 2 gives two glyphs. The row
    // must lie in the grid and col must not be negative.
    for (int c = col; c < col + length && c < SCREEN_COLS; ++c)
        out += cp437_utf8(shot.cells[row][c].ch);
    return out;
}

// Reading the grid is seeing it: drawing put off is done first.
std::string screen_text(int row, int col, int length)
{
    grid_settle();
    ScreenShot shot;
    std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
    return screen_text(shot, row, col, length);
}

std::string screen_row(const ScreenShot& shot, int row) { return screen_text(shot, row, 0, SCREEN_COLS); }
std::string screen_row(int row) { return screen_text(row, 0, SCREEN_COLS); }
uint8_t screen_attr(int row, int col)
{
    grid_settle();
    return screen_grid[row][col].attr;
}

// The console itself.

void console_open() { opened = true; }
void console_close()
{
    grid_settle();
    opened = false;
    cursor_visible = true;
}
TerminalFit console_terminal_fit()
{
    if (!terminal_present)
        return TerminalFit::missing;
    // A refusal shows only once the console is open; before that the terminal still counts as
    // usable.
    return opened && terminal_refused ? TerminalFit::refused : TerminalFit::usable;
}

void console_clear()
{
    // Drawing put off is done before the clear, so that it cannot land on the blank grid later.
    grid_settle();
    grid_clear();
    log(ScriptEventKind::Clear);
}

void console_write(const char* text)
{
    out_text += text;
    log(ScriptEventKind::Write, 0, 0, text);
}

// The script's standard output is a string, which takes everything.
int console_finish_output() { return 0; }

int console_getkey() { return next_key(); }

// As on a real terminal, a pause with no one to watch takes no time.
void console_delay(int ms)
{
    grid_settle();
    if (pause_hook != nullptr)
        pause_hook();
    // Logged before the clock moves, so the event holds the pause's start: 30 ms begun at 100 is
    // logged at 100, and what follows at 130, or still at 100 without a terminal.
    log(ScriptEventKind::Pause, ms);
    if (terminal_present)
        clock_ms += ms;
}

// The work takes no time on the script's clock.
void console_pause_with(int ms, void (*work)())
{
    grid_settle();
    work();
    console_delay(ms);
}

void console_show() { grid_settle(); }
void console_frame()
{
    // With frame_every at 3, calls 3, 6 and 9 show the grid; the others return before settling,
    // and drawing put off stays so.
    if (++frame_calls % static_cast<unsigned long>(frame_every) != 0)
        return;
    grid_settle();
    if (frame_hook != nullptr)
        frame_hook();
}
// The calls before the next one that shows the grid.
long console_frames_free(long limit)
{
    const auto every = static_cast<unsigned long>(frame_every);
    // With every at 4 and 5 calls made, 4 - 1 - 1 = 2: calls 6 and 7 are quiet and call 8 shows.
    const auto quiet = static_cast<long>(every - 1 - frame_calls % every);
    return quiet < limit ? quiet : limit;
}
void console_frames_pass(long count)
{
    // Counts calls the caller skipped, showing nothing, so a count above what console_frames_free
    // gave would pass over a due frame.
    if (count > 0)
        frame_calls += static_cast<unsigned long>(count);
}
void console_cursor(bool visible) { cursor_visible = visible; }
void console_beep() { log(ScriptEventKind::Beep); }
void console_set_signal_hook(void (*hook)(int)) { signal_hook = hook; }
