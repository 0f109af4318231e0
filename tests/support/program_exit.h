// A run that ends early, as the tests see it: the shell's ending throws
// ProgramExit in place of ending the test's own process.
#pragma once
#include <string>

#include "screen/error_line.h"
#include "shell/end_seam.h"
#include "shell/zim_kor.h"
#include "userfile/file_failure.h"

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

// The user file's layer reached below the program's main, as the program
// runs it: a file failure ends through the program's own ending, which
// throws ProgramExit once end_runs_by_throwing has been called.
template <typename Body>
decltype(auto) as_the_program_ends(Body&& body)
{
    try {
        return body();
    } catch (const FileFailure& failure) {
        end_on_file_failure(failure);
    }
}
