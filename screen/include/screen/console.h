// The console behind the kit. Two forms implement these functions and a
// program links exactly one: the terminal console (the real program) and
// the scripted console (tests: keys from a script, a virtual clock).
#pragma once

// Takes the terminal for full-screen output (alternate screen, no echo).
// Without a usable terminal the console runs headless: nothing is drawn.
void console_open();
// Gives the terminal back in its normal modes, cursor shown.
void console_close();
// Whether the console can draw and read keys, and if not, why.
enum class TerminalFit {
    usable,
    missing,  // standard input or output is not a terminal
    unfit,    // the terminal's type (TERM) cannot address the cursor, or is unknown
    refused,  // the type looked usable, but curses would not take the terminal
};
// Before console_open: whether the terminal could be taken. After it:
// whether it was; a console that could not take it runs headless.
TerminalFit console_terminal_fit();
// True when the console can draw and read keys.
inline bool console_has_terminal() { return console_terminal_fit() == TerminalFit::usable; }

// Clears the screen (and the grid) and puts the cursor top left.
void console_clear();
// Writes text to standard output.
void console_write(const char* text);
// For a run that ends after writing text: flushes and closes standard
// output. 0 when everything written reached it, else the error number
// (a full disk, a closed pipe end).
int console_finish_output();

// One key without echo; an extended key comes as two reads, 0 and then
// its scan code. Without a terminal there is no one to ask: Esc. The kit
// writes it once, on top of console_getkey, for both consoles.
int console_getch();
// Forgets the scan code console_getch still owes: a console opened afresh
// starts with a whole key.
void console_getch_reset();
// One whole key code (see keys.h); never splits a key. Headless: Esc.
int console_getkey();

// Shows the grid, then pauses.
void console_delay(int ms);
// console_delay with work done while it pauses, after the grid is shown:
// slow work the eye should not wait for between two pictures. The pause
// lasts ms however long the work took, or as long as the work if longer;
// headless, the work is done at once.
void console_pause_with(int ms, void (*work)());
// Shows the grid now.
void console_show();
// A point where the grid holds a whole picture: shows it if a frame is due.
void console_frame();
// For scans that pass frame points by the thousand: how many of the next
// console_frame calls (at most limit) may be passed at once, and that many
// passed, as if made, the grid shown at their end if a frame is due.
long console_frames_free(long limit);
void console_frames_pass(long count);

void console_cursor(bool visible);
void console_beep();

// The program's own ending for a fatal signal, called by the handler once
// the terminal is restored, and when the terminal hangs up (as SIGHUP, even
// when SIGHUP is ignored). It may only do async-signal-safe work, and it
// ends the process: should it return, the signal's default action does.
// Setting it installs the handlers, so a run sets it before it makes
// anything a signal must not leave behind.
void console_set_signal_hook(void (*hook)(int signo));
