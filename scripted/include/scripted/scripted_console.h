// The scripted console, for tests: keys come from a script, the grid can be
// read at every key wait, and pauses advance a virtual clock instead of
// sleeping (without a terminal, as on a real one, they take no time).
// Every observable step is logged in order.
#pragma once
#include <string>
#include <vector>

#include "screen/grid.h"

struct ScreenShot {
    Cell cells[SCREEN_ROWS][SCREEN_COLS];
};

enum class ScriptEventKind { Pause, KeyWait, Clear, Beep, Write };

struct ScriptEvent {
    ScriptEventKind kind;
    long at_ms;        // virtual clock when it happened
    int ms;            // Pause: its length
    int depth;         // open windows at that moment
    int key;           // KeyWait: the key handed out (-1 when the script ran out)
    std::string text;  // Write: the text
};

// Thrown when the program asks for a key after the script's last one.
struct ScriptEnded {};

// Back to a fresh console: no keys, clock at 0, empty logs, blank grid,
// a terminal present.
void script_reset();
// Keys to hand out, as whole key codes (keys.h); appended to what is left.
void script_keys(const std::vector<int>& keys);
// Plain text as a run of character keys.
std::vector<int> script_text(const std::string& text);
// Pretend there is no terminal (a run from cron).
void script_set_terminal(bool present);
// Pretend the terminal looks usable but cannot be taken when the console
// opens, as when curses refuses it: the console then runs headless.
void script_refuse_terminal(bool refused);
// Whether every key wait keeps a copy of the screen for
// script_key_wait_screens (yes after script_reset). A harness that looks
// at the grid from its key-wait hook, or not at all, saves a copy a key.
void script_keep_key_wait_screens(bool keep);
// Calls hook at every key wait, before the key is handed out.
void script_on_key_wait(void (*hook)());
// Calls hook at every frame shown (a whole picture during a scan).
void script_on_frame(void (*hook)());
// Shows a frame on every calls'th frame point only, as a terminal does
// (it shows one every few milliseconds); 1, the default, shows them all.
void script_frame_every(int calls);
// Calls hook at every pause, before the clock moves on.
void script_on_pause(void (*hook)());

const std::vector<ScriptEvent>& script_events();
// The screen as it stood at each key wait, in order.
const std::vector<ScreenShot>& script_key_wait_screens();
long script_clock();
const std::string& script_stdout();
bool script_cursor_visible();
bool script_console_open();
// The program's ending for a fatal signal, as console_set_signal_hook got
// it (null before): this console catches no signal, so a test that sends
// one calls it as the terminal console's handler would.
using ScriptSignalHook = void (*)(int signo);
ScriptSignalHook script_signal_hook();

// Reading the grid: a row as UTF-8 text of its glyphs (code 0 as a blank).
std::string screen_row(int row);
std::string screen_row(const ScreenShot& shot, int row);
std::string screen_text(int row, int col, int length);
std::string screen_text(const ScreenShot& shot, int row, int col, int length);
uint8_t screen_attr(int row, int col);
