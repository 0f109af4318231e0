// What one replace of levels did, as one value its caller owns: a level
// replace from the menu or the command line, a restore of a backup's
// levels, or the preview of either. The system log's line, the summary and
// the run's ending are all made from it.
#pragma once
#include <cstdint>
#include <string>

#include "userfile/commit.h"

// How a search and replace ended.
enum class ReplaceEnd {
    cancelled,  // Esc at a level prompt: nothing read or written, no window left
    refused,    // the user file was not changed; the commit's error says why
    replaced,
    replaced_with_warning,  // the commit's warning says what the operator must know
};

struct ReplaceOutcome {
    ReplaceEnd end = ReplaceEnd::refused;
    int16_t from = 0;  // a replace's levels: the one searched for
    int16_t to = 0;    // and the one written in its place
    // A restore's backup, by its real path when it has one; empty for a
    // replace of one level by another.
    std::string levels_from;
    // The filters that narrowed it, as typed; null for none.
    const char* name_typed = nullptr;
    const char* records_typed = nullptr;
    long teller = 0;   // records compared: all but the reserved and the filtered out
    long changed = 0;  // records whose level was (or would be) replaced
    int read_error = 0;  // errno of a failed read of the user file or of the backup, else 0
    ScannedLevels scanned;  // what the scan handed the commit: the changes, in record order
    CommitResult commit;    // the way, the backup and the outcome; empty when cancelled or only previewed
};

// The end a commit makes of a replace that was not cancelled.
inline ReplaceEnd end_of(const CommitResult& commit)
{
    return !commit.done ? ReplaceEnd::refused
           : !commit.warning.empty() ? ReplaceEnd::replaced_with_warning
                                     : ReplaceEnd::replaced;
}
