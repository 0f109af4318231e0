// The user file read without the work file, for the listing and the
// replace preview: opened for reading only, so a read-only file in a
// read-only directory will do, and read in large blocks of whole records
// by the program's one reader (record_reader.h), with its scan rule.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "userfile/record_reader.h"
#include "userfile/user_record.h"

// One scan's reader and its buffer: the caller's, from open_scan to
// close_scan (or its end).
struct ReadOnlyScan {
    RecordReader reader;
    std::unique_ptr<char[]> buffer;
    std::string open_error;  // why the open failed, empty while it did not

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
