#include "shell/run_end.h"

#include <unistd.h>

#include "screen/console.h"
#include "userfile/file_globals.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

void end_run(ExitStatus status, const std::string& message)
{
    console_close();
    throw RunEnd{status, message};
}

void end_on_file_failure(const FileFailure& failure, RunReport& report)
{
    // The replace or restore under way wrote its line to the system log
    // as the failure passed it. What the session changed before it
    // failed, after the terminal is handed back and before why it ended.
    console_close();
    report_session_replaces(report);
    report_notes(report);
    end_run(EXIT_FILE_FAILURE, failure.message);
}

void end_not_changed(ExitStatus status, const std::string& why, RunReport& report)
{
    close_files();
    remove_work_file();
    console_close();
    report_notes(report);
    end_run(status, std::string(InName) + " not changed: " + why);
}

void end_on_signal(int signo)
{
    remove_unfinished_files(signo);
    // Unlike std::exit, _exit runs no exit handlers, which a signal handler must not do.
    _exit(EXIT_SIGNAL_BASE + signo);
}
