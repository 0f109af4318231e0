// The security level search and replace, as the menu and a batch run
// call it: the screen, and the hooks a test hands it.
#pragma once
#include <cstdint>

#include "records/record_filter.h"
#include "records/replace_levels.h"
#include "records/replace_scan.h"
#include "report/replace_audit.h"
#include "report/replace_outcome.h"
#include "userfile/commit.h"
#include "userfile/user_record.h"


// For tests and benchmarks; the program leaves them as they are.
struct ReplaceHooks {
    // The scan of the user file in place of the program's own over blocks
    // (scan_user_file, replace_scan.h).
    void (*scan)(ReplaceRun& run) = nullptr;
    AuditWriter audit = write_to_system_log;  // where the system log's line goes
};

// Copies every record into the work file with the level replaced, commits
// it, and returns with nine windows open for the caller to close, unless
// it was cancelled. From the menu a refusal or a warning is shown in a box
// first; a batch run leaves telling them to its caller. The user file's
// lock is tried again for the options' patience while another holds it;
// the options settle the way and the backup. A record the filter leaves out
// is passed over as a reserved one is: not shown, compared or counted, and
// left as it is. The outcome holds the levels, the counts, the changes and
// how the commit ended; the system log has its line before it returns,
// and also when a file failure ends the program under it.
ReplaceOutcome search_replace(const CommitOptions& options = CommitOptions{}, const RecordFilter& filter = {},
                              const ReplaceHooks& hooks = {});
// The windows search_replace leaves open, and the caller's pause after
// closing each.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;

