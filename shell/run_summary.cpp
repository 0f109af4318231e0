#include "shell/run_summary.h"

#include <string>

#include "records/search_replace.h"
#include "screen/error_line.h"
#include "userfile/backup.h"
#include "userfile/user_files.h"

void report_summary(bool preview)
{
    const std::string line = std::string(InName) + ": " + std::to_string(changed) + " of " + std::to_string(teller) +
                             " records " + (preview ? "would change" : "changed") + ", level " +
                             std::to_string(search_security) + " to " + std::to_string(replace_security) +
                             (backup_made.empty() ? "" : ", backup " + backup_made);
    report_line(line.c_str());
}
