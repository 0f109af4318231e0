// What the terminal console does on a fatal signal: the terminal given
// back as the shell had it, then the program's own ending, its hook. What
// runs in a handler lives behind
// this header alone, so it can be checked for async-signal safety by
// itself; it knows nothing of curses.
#pragma once
#include <cstddef>

// Installs the handlers, once: the fatal signals (except those the caller
// ignores) and the size watch (SIGWINCH, SIGCONT).
void signals_install();
// Called by a fatal signal's handler once the terminal is given back.
void signals_set_hook(void (*hook)(int signo));

// Keeps the terminal's modes as they are, before curses changes them.
void signals_save_modes();
// From now on a fatal signal sends these bytes (at most 512 are kept) and
// puts the saved modes back.
void signals_arm_restore(const char* bytes, size_t length);
// The terminal is given back already: a fatal signal only ends.
void signals_disarm_restore();

// What the size watch saw since the last call; the call clears it.
struct SizeNews {
    bool resized;    // SIGWINCH came
    bool continued;  // SIGCONT came: the size may have changed while stopped
};
SizeNews signals_size_news();

// Terminal given back, then the hook, which ends the process; without a
// hook, or should it return, the signal's default action ends it. Safe
// inside a handler.
[[noreturn]] void leave_on_signal(int signo);
