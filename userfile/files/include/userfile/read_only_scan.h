// The user file read without the work file, for the listing and the
// replace preview: opened for reading only, so a read-only file in a
// read-only directory will do, and read in large blocks of whole records.
// The scan rule is the replace's own: the first read that yields no whole
// record ends it, and a trailing partial record is no record.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "userfile/user_record.h"

// One scan's descriptor, block and place in it: the caller's, from
// open_scan to close_scan (or its end).
struct ReadOnlyScan {
    int fd = -1;
    std::unique_ptr<UserRecord[]> block;
    size_t block_bytes = 0;    // bytes read into the block
    size_t block_records = 0;  // whole records among them
    size_t next_record = 0;
    bool ended = false;
    bool failed = false;  // the open or a read failed: error says why
    std::string error;

    ReadOnlyScan() = default;
    ReadOnlyScan(const ReadOnlyScan&) = delete;
    ReadOnlyScan& operator=(const ReadOnlyScan&) = delete;
    ~ReadOnlyScan();
};

// Opens the user file; false with the scan's error set when it cannot.
bool open_scan(ReadOnlyScan& scan, const char* name);
// The next run of whole records, where they lie in the block just read,
// count of them; nullptr at the end or on a read error (scan_error_reason
// then says which).
const UserRecord* next_scanned_block(ReadOnlyScan& scan, size_t& count);
// Visits every whole record in place, in order, until visit returns false.
template <typename Visit>
void scan_records(ReadOnlyScan& scan, Visit visit)
{
    size_t count = 0;
    for (const UserRecord* users; (users = next_scanned_block(scan, count)) != nullptr;)
        for (const UserRecord* user = users; user != users + count; ++user)
            if (!visit(*user))
                return;
}
void close_scan(ReadOnlyScan& scan);
// Why the scan could not open or read the file; nullptr while nothing failed.
const char* scan_error_reason(const ReadOnlyScan& scan);
