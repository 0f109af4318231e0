// The security level search and replace.
#pragma once
#include <cstdint>

#include "records/record_filter.h"
#include "userfile/commit.h"
#include "userfile/user_record.h"

extern int16_t search_security;   // the level searched for
extern int16_t replace_security;  // the level written in its place
extern int16_t batch_run;         // 1 when both levels came on the command line
extern long teller;               // items processed in this run
extern long changed;              // records of this run whose level was replaced

// How a search and replace ended.
enum class ReplaceEnd {
    cancelled,  // Esc at a level prompt: nothing read or written, no window left
    refused,    // the user file was not changed; the commit's error says why
    replaced,
    replaced_with_warning,  // the commit's warning says what the operator must know
};

struct ReplaceOutcome {
    ReplaceEnd end;
    CommitResult commit;  // how the commit ended; empty when cancelled
};

// Copies every record into the work file with the level replaced, commits
// it, and returns with nine windows open for the caller to close, unless
// it was cancelled. From the menu a refusal or a warning is shown in a box
// first; a batch run leaves telling them to its caller. The user file's
// lock is tried again for the options' patience while another holds it;
// the options settle the way and the backup. A record the filter leaves out
// is passed over as a reserved one is: not shown, compared or counted, and
// left as it is.
ReplaceOutcome search_replace(const CommitOptions& options = CommitOptions{}, const RecordFilter& filter = {});
// Shows, compares, replaces and counts the record in TheUser. A record
// that leaves no trace on the form may be drawn only once the grid is seen.
void replace_one();
// The same for any record, numbered number in the user file.
void replace_record(UserRecord& user, long number);

// The windows search_replace leaves open, and the caller's pause after
// closing each.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;

void search_replace_reset();
