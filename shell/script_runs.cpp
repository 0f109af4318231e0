#include "shell/script_runs.h"

#include "records/replace_preview.h"
#include "records/search_replace.h"
#include "records/user_listing.h"
#include "shell/exit_status.h"
#include "shell/options.h"
#include "shell/run_summary.h"
#include "screen/error_line.h"
#include "userfile/commit.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"

namespace {

ExitStatus status_of(OutputEnd end)
{
    switch (end) {
    case OutputEnd::written: return EXIT_DONE;
    case OutputEnd::unwritable: return EXIT_NO_OUTPUT;
    case OutputEnd::unreadable: return EXIT_FILE_FAILURE;
    }
    return EXIT_FILE_FAILURE;
}

}  // namespace

int run_without_screen(const Options& options)
{
    // Only reading, they leave an interrupted replace to the next replace.
    const std::string pending = interrupted_replace_note(InName);
    if (!pending.empty())
        report_line(pending.c_str());
    ExitStatus status;
    const RecordFilter narrowing = record_filter(options);
    if (options.list_users) {
        const char* level = options.list_level;
        const ListFilter filter{narrowing, level != nullptr, level != nullptr ? parse_level(level) : int16_t{0}};
        status = status_of(list_user_file(InName, filter, options.list_format));
    } else {
        const ReplacePreview preview = preview_replace(InName, search_security, replace_security, narrowing);
        status = status_of(preview.end);
        if (status == EXIT_DONE && options.verbose)
            report_summary(preview.replace, true, narrowing);
    }
    if (status == EXIT_DONE)
        report_trailing_bytes();
    return status;
}
