// The one way this program reads a file of 128-byte records: straight from
// its descriptor into a buffer, in large blocks at whole multiples of the
// block's size in the file, whole records handed out where they lie. The
// scan of the user file (Infile), the read-only scan of the listing and
// the preview, and the file a restore takes its levels from all read
// through it, so all keep one scan rule: the first read that yields no
// whole record ends the file, and a trailing partial record is no record.
#pragma once
#include <cstddef>

#include "userfile/user_record.h"

// Where in its buffer the reader reads each block: the room before it
// takes the piece of a record the block before ended in, so whole records
// always lie one after another in memory.
constexpr size_t READ_BLOCK_AT = RECORD_SIZE;

struct RecordReader {
    int fd = -1;  // -1 while it is not open
    // Its buffer, the caller's: READ_BLOCK_AT bytes of room, then the block.
    char* area = nullptr;
    size_t area_end = 0;            // the buffer's size
    size_t at = READ_BLOCK_AT;      // the next record's first byte in the buffer
    size_t end = READ_BLOCK_AT;     // the end of the bytes read into the buffer
    bool ended = false;             // a read found no whole record
    char tail[RECORD_SIZE]{};       // the trailing partial record the reader stopped at
    size_t tail_size = 0;
    int read_error = 0;  // errno of a failed read since it started
};

// The reader at the first byte of fd, reading into area (of area_size
// bytes, more than READ_BLOCK_AT + RECORD_SIZE).
void start_reading(RecordReader& reader, int fd, char* area, size_t area_size);
// The next run of whole records where they lie in the buffer, count of
// them; nullptr at the end of the file, at a trailing partial record and
// on a read error, and the reader is then ended. The records stay valid,
// and may be changed in place, until the next read.
UserRecord* read_records(RecordReader& reader, size_t& count);
// Until a whole record lies at reader.at; false, the reader then ended,
// when none will.
bool fill_reader(RecordReader& reader);
// The same as read_records, one record at a time; inline, since a scan
// that takes its records one by one calls it for each of them.
inline UserRecord* read_record(RecordReader& reader)
{
    if (reader.end - reader.at < RECORD_SIZE && !fill_reader(reader))
        return nullptr;
    auto* user = reinterpret_cast<UserRecord*>(reader.area + reader.at);
    reader.at += RECORD_SIZE;
    return user;
}
// No record more: the reader is ended, as its file is closed.
void stop_reading(RecordReader& reader);
