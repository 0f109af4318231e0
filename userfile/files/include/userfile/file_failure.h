// How the program ends when a file cannot be opened, made or opened again:
// what this run made is cleared, then a FileFailure unwinds to the
// program's main, which ends the run (status 1, the message on standard
// error).
#pragma once
#include <string>

struct FileFailure {
    std::string message;
    bool replace_committed;  // a replace had put its records in place before the failure
};

// Clears what this run made, then throws the FileFailure.
[[noreturn]] void end_with_file_failure(const std::string& message, bool replace_committed = false);

// The same for one of the program's two files: both are closed first, and
// after a replace that committed the message says the user file was
// replaced all the same.
[[noreturn]] void end_with_user_file_failure(std::string message, bool replace_committed = false);
