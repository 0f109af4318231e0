// The users of the user file written to standard output, for a script or a
// spreadsheet: read only, no work file, no screen.
#pragma once
#include <cstdint>

enum ListFormat { LIST_TABLE, LIST_CSV, LIST_JSON };

// Which users: those the name search would stop at for name_text (unless
// null), and those the level search would stop at for level (unless
// by_level is false). Both given, a user must pass both.
struct ListFilter {
    const char* name_text;
    bool by_level;
    int16_t level;
};

// Lists the users of user_file; the result is the exit status.
int list_user_file(const char* user_file, ListFilter filter, ListFormat format);
