// How a run ends before its normal end: the terminal given back, what the
// run did said first, then the one line on standard error and the status
// from the one list; and how a fatal signal ends it. Nothing below the
// shell ends the process, and within the shell an early end unwinds to
// the program's main, which writes its line and returns its status.
#pragma once
#include <string>

#include "shell/exit_status.h"
#include "shell/run_report.h"
#include "userfile/file_failure.h"

// An early end on its way to the program's main.
struct RunEnd {
    ExitStatus status;
    std::string message;  // the line for standard error; empty for none
};

// Ends the run now: the terminal given back in its normal modes, then
// RunEnd thrown with the status and the message.
[[noreturn]] void end_run(ExitStatus status, const std::string& message);

// A file that cannot be opened, made or read ends the run with status 1:
// what the session changed before it failed, then why it ended.
[[noreturn]] void end_on_file_failure(const FileFailure& failure, RunReport& report);

// A batch replace or a restore that left the user file as it was: the
// files closed and the work file removed as at a normal end, the report's
// notes (an interrupted replace this one finished first changed the file
// all the same), then "USERFILE not changed: why" with status.
[[noreturn]] void end_not_changed(ExitStatus status, const std::string& why, RunReport& report);

// The console's hook for a fatal signal, called once the terminal is
// restored: removes what the run made that must not outlive it (saying so
// when the user file was replaced already) and ends with 128 plus the
// signal's number at once, from the handler. A terminal that hangs up
// comes here as SIGHUP even when SIGHUP is ignored (under nohup): a run
// without its terminal cannot go on, and ends as a hang-up does.
// Async-signal-safe.
[[noreturn]] void end_on_signal(int signo);
