#include "userfile/file_failure.h"

#include "userfile/file_globals.h"
#include "userfile/run_names.h"

void end_with_file_failure(const std::string& message, bool replace_committed)
{
    remove_run_names();
    throw FileFailure{message, replace_committed};
}

void end_with_user_file_failure(std::string message, bool replace_committed)
{
    if (replace_committed)
        message = std::string(InName) + " was replaced, but then " + message;
    // The ending finds both files closed.
    close_files();
    end_with_file_failure(message, replace_committed);
}
