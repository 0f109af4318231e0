/*
 * Ends the program in two ways: end_run closes the console before it reports and exits,
 * end_on_signal removes unfinished files first.
 */
#include "shell/run_end.h"

#include <cstdlib>
#include <unistd.h>

#include "screen/console.h"
#include "screen/error_line.h"
#include "shell/end_seam.h"
#include "userfile/user_files.h"

RunEndHook run_end_hook = nullptr;

void end_run(ExitStatus status, const char* message, const char* note)
{
    console_close();
    if (run_end_hook != nullptr)
        run_end_hook(status, message);
    if (note != nullptr)
        report_line(note);
    if (message != nullptr)
        report_line(message);
    std::exit(status);
}

void end_on_signal(int signo)
{
    remove_unfinished_files(signo);
    // Unlike std::exit, _exit runs no exit handlers, which a signal handler must not do.
    _exit(EXIT_SIGNAL_BASE + signo);
}
