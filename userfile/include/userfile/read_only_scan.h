// The user file read without the work file, for the listing and the
// replace preview: opened for reading only, so a read-only file in a
// read-only directory will do, and read in large blocks of whole records.
// The scan rule is the replace's own: the first read that yields no whole
// record ends it, and a trailing partial record is no record.
#pragma once

#include "userfile/user_record.h"

// Opens the user file; false with scan_error_reason set when it cannot.
bool open_scan(const char* name);
// The next whole record, or nullptr at the end or on a read error
// (scan_error_reason then says which).
const UserRecord* next_scanned_user();
void close_scan();
extern const char* scan_error_reason;  // nullptr while nothing failed
