// How a run ends before its normal end: the terminal given back, the one
// line on standard error, the status from the one list; and how a fatal
// signal ends it. Nothing below the shell ends the process.
#pragma once

#include "shell/exit_status.h"

// Ends the program now: the terminal given back in its normal modes, the
// message (if not null) as the one line on standard error, after a note
// (if not null) of what the run did before it ended, then status.
[[noreturn]] void end_run(ExitStatus status, const char* message, const char* note = nullptr);

// The console's hook for a fatal signal, called once the terminal is
// restored: removes what the run made that must not outlive it (saying so
// when the user file was replaced already) and ends with 128 plus the
// signal's number. A terminal that hangs up comes here as SIGHUP even
// when SIGHUP is ignored (under nohup): a run without its terminal cannot
// go on, and ends as a hang-up does. Async-signal-safe.
[[noreturn]] void end_on_signal(int signo);
