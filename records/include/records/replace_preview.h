// The replace shown before it is made: what an unattended replace would
// change, written to standard output, with the user file only read.
#pragma once

#include <cstdint>

#include "records/record_filter.h"
#include "report/replace_outcome.h"
#include "report/text_out.h"
#include "userfile/user_record.h"

// What a preview did: how its output ended, and the replace it shows, with
// its levels and its counts, as the replace itself would count; no commit.
struct ReplacePreview {
    OutputEnd end;
    ReplaceOutcome replace;
};

// Writes one line per record the replace of from by to would change, then
// "N of M records would change", the records the narrowing leaves out
// passed over as reserved ones.
ReplacePreview preview_replace(const char* user_file, int16_t from, int16_t to, const RecordFilter& narrowing = {});
// One line of a preview: the record's number, its name, its level and
// the level it would get.
void out_level_change(TextOut& out, long number, const UserRecord& user, int16_t new_level);
