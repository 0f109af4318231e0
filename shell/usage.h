// What the program writes to standard output instead of running.
#pragma once

// The two syntax lines and an empty line, on a cleared screen when
// standard output is a terminal.
void show_syntax();
// The syntax text, the command line and the exit statuses.
void show_help();
void show_version();
