#include "shell/script_runs.h"

#include "records/replace_preview.h"
#include "records/user_listing.h"
#include "shell/options.h"
#include "shell/run_summary.h"
#include "userfile/commit_result.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"

int run_without_screen()
{
    if (list_users) {
        const ListFilter filter{list_name, list_level != nullptr, list_level != nullptr ? parse_level(list_level) : int16_t{0}};
        return list_user_file(InName, filter, list_format);
    }
    const int status = preview_replace(InName);
    if (status == 0 && verbose)
        report_summary(CommitResult{}, true);
    return status;
}
