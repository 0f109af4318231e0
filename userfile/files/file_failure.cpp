#include "userfile/file_failure.h"

#include <cstdio>
#include <exception>

#include "userfile/old_user_file.h"
#include "userfile/run_names.h"
#include "userfile/user_file_state.h"
#include "userfile/file_globals.h"

namespace {

FileFailureEnd file_failure_end = nullptr;

}  // namespace

void end_file_failures_with(FileFailureEnd end)
{
    file_failure_end = end;
}

void end_with_file_failure(const std::string& message)
{
    remove_run_names();
    if (file_failure_end != nullptr)
        file_failure_end(message.c_str());
    // No ending was chosen, or it came back: a programming fault.
    std::terminate();
}

void end_with_user_file_failure(std::string message)
{
    if (user_file_state().replace_done)
        message = std::string(InName) + " was replaced, but then " + message;
    // The ending finds both files closed.
    for (FILE** stream : {&Outfile, &Infile})
        if (*stream != nullptr) {
            std::fclose(*stream);
            *stream = nullptr;
        }
    release_old_user_file();
    end_with_file_failure(message);
}
