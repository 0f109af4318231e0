#include "userfile/file_failure.h"

#include <exception>

#include "userfile/run_names.h"

namespace {

FileFailureEnd file_failure_end = nullptr;

}  // namespace

void end_file_failures_with(FileFailureEnd end)
{
    file_failure_end = end;
}

void end_with_file_failure(const std::string& message)
{
    // Comes before the ending, since nothing here runs after an ending that exits.
    remove_run_names();
    if (file_failure_end != nullptr)
        file_failure_end(message.c_str());
    // No ending was chosen, or it came back: a programming fault.
    std::terminate();
}
