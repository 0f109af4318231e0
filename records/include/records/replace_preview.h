// The replace shown before it is made: what an unattended replace would
// change, written to standard output, with the user file only read.
#pragma once

#include <cstdint>

#include "records/record_filter.h"
#include "records/text_out.h"
#include "userfile/user_record.h"

// Writes one line per record the replace of search_security by
// replace_security would change, then "N of M records would change".
// Counts into teller and changed as the replace itself does, the records
// the narrowing leaves out passed over as reserved ones.
OutputEnd preview_replace(const char* user_file, const RecordFilter& narrowing = {});
// One line of a preview: the record's number, its name, its level and
// the level it would get.
void out_level_change(long number, const UserRecord& user, int16_t new_level);
