// How the program ends when a file cannot be opened, made or opened again.
// The ending is the caller's choice; this module only says why.
#pragma once
#include <string>

// Called with what this run made removed; it does not return.
using FileFailureEnd = void (*)(const char* message);
void end_file_failures_with(FileFailureEnd end);

[[noreturn]] void end_with_file_failure(const std::string& message);

// The same for one of the program's two files: both are closed first, and
// a message after a replace says the user file was replaced all the same.
[[noreturn]] void end_with_user_file_failure(std::string message);
