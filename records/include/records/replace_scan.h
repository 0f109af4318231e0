// The replace's way through the user file: each record shown, compared,
// replaced and counted as the design has it, and the strategy that makes
// that cheap, stretches of records that no one sees passed through the
// block pass with only the last of them drawn. What the form shows is,
// wherever the grid is seen, what drawing every record would have left.
#pragma once

#include "records/passed_drawing.h"
#include "records/record_filter.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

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

// Shows, compares, replaces and counts the record in TheUser, numbered
// record. A record that leaves no trace on the form may be drawn only once
// the grid is seen.
void replace_one(ReplaceRun& run);
// The same for any record, numbered number in the user file.
void replace_record(ReplaceRun& run, UserRecord& user, long number);

// The scan of the replace: every record of the user file from the first
// replaced where it lies (or by scan, a test's, when it is given), the
// blocks written to the work file when there is one, and the form left
// showing the last record shown.
void scan_user_file(ReplaceRun& run, void (*scan)(ReplaceRun& run) = nullptr);
