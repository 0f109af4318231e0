// The outcome a replace or a restore starts once it is under way: its
// levels were given (or its backup opened) and the user file is about to
// be locked. From here on the system log gets its line, whatever happens.
#pragma once
#include <cstdint>

#include "records/record_filter.h"
#include "report/replace_outcome.h"

// The outcome of the replace of from by to, naming the filters of a
// narrowed one.
ReplaceOutcome replace_begun(int16_t from, int16_t to, const RecordFilter& narrowing = {});
// The same for a restore of the levels of the backup source, named by its
// real path when it has one.
ReplaceOutcome restore_begun(const char* source, const RecordFilter& narrowing = {});
