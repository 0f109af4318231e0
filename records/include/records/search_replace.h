// The security level search and replace.
#pragma once
#include <cstdint>

#include "records/record_filter.h"
#include "records/replace_audit.h"
#include "records/replace_outcome.h"
#include "userfile/commit.h"
#include "userfile/user_record.h"

extern int16_t search_security;   // the level searched for
extern int16_t replace_security;  // the level written in its place
extern int16_t batch_run;         // 1 when both levels came on the command line
extern long teller;               // items processed in this run
extern long changed;              // records of this run whose level was replaced

// The last record shown on the form, as it stood when it passed. Its
// drawing may be put off (grid_put_off) until the grid is seen: the form
// then shows only the last of a run of records that leave no trace
// (shows_in_place), which is all that drawing each of them would leave,
// since the record number and the counters only ever grow wider. The
// counters need no copy: only a shown record moves them, and the next one
// settles what is owed before it does.
struct PassedRecord {
    UserRecord user{};  // its level as read, before any replace
    long number = 0;    // 0 while none was shown
    bool drawn = false;    // the form shows it
    bool cleared = false;  // clear_form came after it
};

// One replace's way through the user file, held by the replace for as
// long as it runs: which records it looks at, where it notes the levels it
// changes, and how the form stands.
struct ReplaceRun {
    ReplaceRun(const RecordFilter* filter, LevelChanges& noted) : narrowing(filter), changes(noted) {}
    ~ReplaceRun();
    ReplaceRun(const ReplaceRun&) = delete;
    ReplaceRun& operator=(const ReplaceRun&) = delete;

    const RecordFilter* narrowing;  // null when every record is looked at, as from the menu
    LevelChanges& changes;          // the levels changed, in record order, for the commit
    // Every record drawn the moment it passes, none put off: the
    // reference the put-off drawing is held to, cell for cell.
    bool draw_at_once = false;
    PassedRecord passed;
};

// For tests and benchmarks; the program leaves them as they are.
struct ReplaceHooks {
    // The scan of the user file in place of the program's own over blocks,
    // between the form drawn and the last record shown.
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
// Shows, compares, replaces and counts the record in TheUser, numbered
// record. A record that leaves no trace on the form may be drawn only once
// the grid is seen.
void replace_one(ReplaceRun& run);
// The same for any record, numbered number in the user file.
void replace_record(ReplaceRun& run, UserRecord& user, long number);

// The windows search_replace leaves open, and the caller's pause after
// closing each.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;

void search_replace_reset();
