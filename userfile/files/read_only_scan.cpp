#include "userfile/read_only_scan.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "userfile/user_files.h"

namespace {

constexpr size_t BLOCK_BYTES = 8192 * RECORD_SIZE;  // 1 MiB a read

}  // namespace

ReadOnlyScan::~ReadOnlyScan()
{
    close_scan(*this);
}

bool open_scan(ReadOnlyScan& scan, const char* name)
{
    close_scan(scan);
    scan.reader = RecordReader{};
    scan.open_error.clear();
    struct stat file;
    const int fd = open_plain_file(name, file, scan.open_error);
    if (fd < 0) {
        scan.reader.ended = true;
        return false;
    }
    // A replace waits for the scan as for a search; a scan never waits.
    lock_shared_if_free(fd);
    if (!scan.buffer)
        scan.buffer = std::make_unique_for_overwrite<char[]>(READ_BLOCK_AT + BLOCK_BYTES);
    start_reading(scan.reader, fd, scan.buffer.get(), READ_BLOCK_AT + BLOCK_BYTES);
    return true;
}

const UserRecord* next_scanned_block(ReadOnlyScan& scan, size_t& count)
{
    return read_records(scan.reader, count);
}

void close_scan(ReadOnlyScan& scan)
{
    if (scan.reader.fd >= 0)
        ::close(scan.reader.fd);
    scan.reader.fd = -1;
    stop_reading(scan.reader);
}

const char* scan_error_reason(const ReadOnlyScan& scan)
{
    if (!scan.open_error.empty())
        return scan.open_error.c_str();
    return scan.reader.read_error != 0 ? std::strerror(scan.reader.read_error) : nullptr;
}
