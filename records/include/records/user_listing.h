// The users of the user file written to standard output, for a script or a
// spreadsheet: read only, no work file, no screen.
#pragma once
#include <cstdint>

#include "records/text_out.h"

enum ListFormat {
    LIST_TABLE,  // aligned columns for a reader, in the locale's characters
    LIST_CSV,    // RFC 4180, UTF-8
    LIST_JSON,   // one JSON array of the users, UTF-8
    LIST_JSONL,  // one JSON object a line, UTF-8
};

// Which users: those the name search would stop at for name_text (unless
// null), and those the level search would stop at for level (unless
// by_level is false). Both given, a user must pass both.
struct ListFilter {
    const char* name_text;
    bool by_level;
    int16_t level;
};

// Lists the users of user_file.
OutputEnd list_user_file(const char* user_file, ListFilter filter, ListFormat format);
