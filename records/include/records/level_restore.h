// Levels written back from a backup: every record that the user file and
// the backup both hold gets the backup's level where the two differ, but
// only when its user name is the same bytes in both, so a backup of
// another file, or one from before the users were sorted anew, can never
// give a level to the wrong user. A record whose level in the user file is
// reserved is the BBS's and stays as it is; a reserved level in the backup
// comes back like any other. Records past the end of either file stay too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/record_filter.h"
#include "report/replace_audit.h"
#include "report/replace_outcome.h"
#include "report/text_out.h"
#include "userfile/commit.h"
#include "userfile/level_source.h"
#include "userfile/user_record.h"

enum class RestoreStep {
    reserved,     // reserved in the user file, or left out by the narrowing: not compared
    other_name,   // the names differ: left alone, and counted
    same_level,   // nothing to write back
    write_back,   // the backup's level goes into the record
};

// now is the user file's record numbered number (from 1), kept the
// backup's of that number.
RestoreStep restore_step(const UserRecord& now, const UserRecord& kept, long number, const RecordFilter& narrowing);

// The records listed by number among those left for their names.
constexpr size_t LISTED_OTHER_NAMES = 5;

struct RestoreTally {
    long compared = 0;     // records both files hold, reserved ones not
    long written = 0;      // levels written back, or that would be
    long other_names = 0;  // compared, and left alone for their names
    std::vector<long> first_other_names;  // their first few record numbers
};

void count_step(RestoreTally& tally, RestoreStep step, long number);

// The scan of a restore's commit: each whole record of the user file
// beside the source's record of the same number, every level to write
// back noted as a level change in scanned; a record the narrowing leaves
// out is passed over as a reserved one. A failed read of the source fails
// the scan (scanned.source_error), so nothing is committed.
void restore_scan(LevelSource& source, const RecordFilter& narrowing, RestoreTally& tally, ScannedLevels& scanned);

// The restore begun (restore_begun) with the source source_name, open as
// source: its scan under the commit of the options. The outcome counts the
// records compared as teller and the levels written back as changed; a
// failed read of the source is its error ("cannot read SOURCE: why"). The
// system log has its line before it returns, and also when a file failure
// ends the program under it.
ReplaceOutcome restore_levels(ReplaceOutcome begun, LevelSource& source, const char* source_name,
                              const RecordFilter& narrowing, const CommitOptions& options, RestoreTally& tally,
                              AuditWriter audit = write_to_system_log);

// -n: each record the restore would change, in the dry run's lines, then
// "N of M records would change"; both files only read.
OutputEnd preview_restore(const char* user_file, const char* source_name, const RecordFilter& narrowing,
                          RestoreTally& tally);
