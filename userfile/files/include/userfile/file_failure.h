// How the program ends when a file cannot be opened, made or opened again.
// This module says why and clears what the run made; the ending itself is
// the program's.
#pragma once
#include <string>

// The program's ending, defined by the program that links this library
// (the shell's main): it closes the screen, reports and exits.
// replace_committed says a replace had put its records in place before
// the failure.
[[noreturn]] void end_on_file_failure(const char* message, bool replace_committed);

// Clears what this run made, then ends the program.
[[noreturn]] void end_with_file_failure(const std::string& message, bool replace_committed = false);

// The same for one of the program's two files: both are closed first, and
// after a replace that committed the message says the user file was
// replaced all the same.
[[noreturn]] void end_with_user_file_failure(std::string message, bool replace_committed = false);
