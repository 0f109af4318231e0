// What the terminal's type can do, read from its terminfo entry.
#pragma once
#include <string>

#include "screen/console.h"

// Both ends a terminal, and a terminal type that can address the cursor;
// found out once.
TerminalFit terminal_fit();
// What endwin would send, for the signal handlers to send in its place:
// attributes off, cursor shown, keypad back to normal, the alternate
// screen left (or, without one, the screen cleared). For the terminal
// curses has taken.
std::string restore_sequence();
// Before the console is open: clears the screen through terminfo,
// straight to standard output.
void clear_unopened_terminal();
