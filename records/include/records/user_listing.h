// The users of the user file written to standard output, for a script or a
// spreadsheet: read only, no work file, no screen.
#pragma once
#include <cstdint>

#include "records/record_filter.h"
#include "report/text_out.h"

enum ListFormat {
    LIST_TABLE,  // aligned columns for a reader, in the locale's characters
    LIST_CSV,    // RFC 4180, UTF-8
    LIST_JSON,   // one JSON array of the users, UTF-8
    LIST_JSONL,  // one JSON object a line, UTF-8
};

// Which users: those that pass the narrowing (the name search's test, the
// record numbers), and those the level search would stop at for level
// (unless by_level is false). A user must pass every filter given.
struct ListFilter {
    const RecordFilter& narrowing;
    bool by_level;
    int16_t level;
};

// Lists the users of user_file.
OutputEnd list_user_file(const char* user_file, ListFilter filter, ListFormat format);
