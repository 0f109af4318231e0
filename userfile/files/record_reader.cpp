#include "userfile/record_reader.h"

#include <cerrno>
#include <cstring>

#include "userfile/io_seam.h"

// At the end of the file the piece left is its tail, on a read error it
// is dropped. A block is read only once the one before is used up to its
// last whole record.
bool fill_reader(RecordReader& reader)
{
    if (reader.ended)
        return false;
    if (reader.area == nullptr) {  // never started: there is no file to read
        reader.ended = true;
        reader.read_error = EBADF;
        return false;
    }
    for (;;) {
        const size_t left = reader.end - reader.at;
        if (left >= RECORD_SIZE)
            return true;
        if (reader.end == reader.area_end) {
            std::memcpy(reader.area + READ_BLOCK_AT - left, reader.area + reader.at, left);
            reader.at = READ_BLOCK_AT - left;
            reader.end = READ_BLOCK_AT;
        }
        size_t got = 0;
        if (!io_read(reader.fd, reader.area + reader.end, reader.area_end - reader.end, got)) {
            reader.ended = true;
            reader.read_error = errno != 0 ? errno : EIO;
            return false;
        }
        if (got == 0) {
            reader.ended = true;
            std::memcpy(reader.tail, reader.area + reader.at, left);
            reader.tail_size = left;
            return false;
        }
        reader.end += got;
    }
}

void start_reading(RecordReader& reader, int fd, char* area, size_t area_size)
{
    reader.fd = fd;
    reader.area = area;
    reader.area_end = area_size;
    reader.at = reader.end = READ_BLOCK_AT;
    reader.ended = false;
    reader.tail_size = 0;
    reader.read_error = 0;
}

UserRecord* read_records(RecordReader& reader, size_t& count)
{
    count = 0;
    if (!fill_reader(reader))
        return nullptr;
    count = (reader.end - reader.at) / RECORD_SIZE;
    auto* users = reinterpret_cast<UserRecord*>(reader.area + reader.at);
    reader.at += count * RECORD_SIZE;
    return users;
}

void stop_reading(RecordReader& reader)
{
    reader.ended = true;
    reader.at = reader.end;
}
