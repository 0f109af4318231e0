// For tests only, never set by the program: how a test sees a run end
// early, in place of the process ending under it.
#pragma once

// Called by end_run once the terminal is given back, with the status and
// the message (null for none), in place of the line on standard error and
// the exit. It must not return: a test's hook throws.
using RunEndHook = void (*)(int status, const char* message);
extern RunEndHook run_end_hook;
