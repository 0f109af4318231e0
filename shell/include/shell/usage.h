// What the program writes to standard output instead of running. Each
// ends the output: the program ends right after it, and when standard
// output did not take the whole text, it ends here with EXIT_NO_OUTPUT
// and a line on standard error.
#pragma once

#include "screen/console.h"  // EXIT_NO_OUTPUT

// The two syntax lines and an empty line, on a cleared screen when
// standard output is a terminal.
void show_syntax();
// The syntax text, the command line and the exit statuses.
void show_help();
void show_version();
