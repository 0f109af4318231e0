// A run that ends early, as the tests see it: the shell's ending throws
// ProgramExit in place of ending the test's own process.
#pragma once
#include <string>

#include "screen/error_line.h"
#include "shell/end_seam.h"

struct ProgramExit {
    int status;
    std::string message;  // the line standard error would get, without its line break
};

[[noreturn]] inline void throw_program_exit(int status, const char* message)
{
    // No message, no line.
    throw ProgramExit{status, message != nullptr ? error_line(message) : ""};
}

// From now on an early end throws ProgramExit.
inline void end_runs_by_throwing()
{
    run_end_hook = throw_program_exit;
}
