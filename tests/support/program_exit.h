// A run that ends early, as the tests see it: the shell's ending unwinds
// as a RunEnd, which the tests take as ProgramExit, its message as
// standard error would get it.
#pragma once
#include <string>

#include "screen/error_line.h"
#include "shell/run_end.h"
#include "shell/run_report.h"
#include "userfile/file_failure.h"

struct ProgramExit {
    int status;
    std::string message;  // the line standard error would get, without its line break
};

inline ProgramExit program_exit_of(const RunEnd& end)
{
    // No message, no line.
    return {end.status, end.message.empty() ? "" : error_line(end.message.c_str())};
}

// The user file's layer reached below the program's main, as the program
// runs it: a file failure ends through the program's own ending, which
// throws ProgramExit here.
template <typename Body>
decltype(auto) as_the_program_ends(Body&& body)
{
    try {
        try {
            return body();
        } catch (const FileFailure& failure) {
            RunReport nothing_yet;
            end_on_file_failure(failure, nothing_yet);
        }
    } catch (const RunEnd& end) {
        throw program_exit_of(end);
    }
}
