// The user file read without the work file, for the listing and the
// replace preview: opened for reading only, so a read-only file in a
// read-only directory will do, and read in large blocks of whole records.
// The scan rule is the replace's own: the first read that yields no whole
// record ends it, and a trailing partial record is no record.
#pragma once
#include <cstddef>

#include "userfile/user_record.h"

// Opens the user file; false with scan_error_reason set when it cannot.
bool open_scan(const char* name);
// The next run of whole records, where they lie in the block just read,
// count of them; nullptr at the end or on a read error (scan_error_reason
// then says which).
const UserRecord* next_scanned_block(size_t& count);
// Visits every whole record in place, in order, until visit returns false.
template <typename Visit>
void scan_records(Visit visit)
{
    size_t count = 0;
    for (const UserRecord* users; (users = next_scanned_block(count)) != nullptr;)
        for (const UserRecord* user = users; user != users + count; ++user)
            if (!visit(*user))
                return;
}
void close_scan();
extern const char* scan_error_reason;  // nullptr while nothing failed
