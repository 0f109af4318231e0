// What the program writes to standard output instead of running. Each
// ends the output: the program ends right after it, with the status each
// returns, EXIT_NO_OUTPUT (and a line on standard error) when standard
// output did not take the whole text.
#pragma once

#include "shell/exit_status.h"

// The two syntax lines and an empty line, on a cleared screen when
// standard output is a terminal; EXIT_SYNTAX.
ExitStatus show_syntax();
// The same text on standard error when options came before the missing
// user file, then the line that points at --help; EXIT_SYNTAX. Nothing
// goes to standard output and the screen is not cleared.
ExitStatus show_syntax_error();
// The command line, every option and the exit statuses; EXIT_DONE.
ExitStatus show_help();
// The name, the version, the copyright and the licence; EXIT_DONE.
ExitStatus show_version();
