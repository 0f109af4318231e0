// The program's ending of a file failure, which the user file's layer
// calls by this name: every program that links that layer links this
// object (the program target in the top CMakeLists.txt).
#include "userfile/file_failure.h"

#include "records/replace_audit.h"
#include "screen/console.h"
#include "shell/exit_status.h"
#include "shell/run_end.h"
#include "shell/zim_kor.h"

void end_on_file_failure(const char* message, bool replace_committed)
{
    audit_failed_replace(message, replace_committed);
    // What the session changed before it failed, after the terminal is
    // handed back and before why it ended.
    console_close();
    report_session_replaces();
    end_run(EXIT_FILE_FAILURE, message);
}
