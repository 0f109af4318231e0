#include "userfile/read_only_scan.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "userfile/io_seam.h"
#include "userfile/user_files.h"

namespace {

constexpr size_t BLOCK_RECORDS = 8192;  // 1 MiB a read
constexpr size_t BLOCK_BYTES = BLOCK_RECORDS * RECORD_SIZE;

char* block_start(ReadOnlyScan& scan)
{
    return reinterpret_cast<char*>(scan.block.get());
}

// Keeps a partial record left at the block's end, then reads on until the
// block is full or the file ends.
bool refill(ReadOnlyScan& scan)
{
    const size_t used = scan.block_records * RECORD_SIZE;
    std::memmove(block_start(scan), block_start(scan) + used, scan.block_bytes - used);
    scan.block_bytes -= used;
    while (scan.block_bytes < BLOCK_BYTES && !scan.ended) {
        size_t got = 0;
        if (!io_read(scan.fd, block_start(scan) + scan.block_bytes, BLOCK_BYTES - scan.block_bytes, got)) {
            scan.error = std::strerror(errno);
            scan.failed = scan.ended = true;
        } else if (got == 0) {
            scan.ended = true;
        } else {
            scan.block_bytes += got;
        }
    }
    scan.block_records = scan.failed ? 0 : scan.block_bytes / RECORD_SIZE;
    scan.next_record = 0;
    return scan.block_records > 0;
}

}  // namespace

ReadOnlyScan::~ReadOnlyScan()
{
    close_scan(*this);
}

bool open_scan(ReadOnlyScan& scan, const char* name)
{
    close_scan(scan);
    scan.block_bytes = scan.block_records = scan.next_record = 0;
    scan.ended = scan.failed = false;
    scan.error.clear();
    struct stat file;
    scan.fd = open_plain_file(name, file, scan.error);
    if (scan.fd < 0) {
        scan.failed = true;
        return false;
    }
    // A replace waits for the scan as for a search; a scan never waits.
    lock_shared_if_free(scan.fd);
    if (!scan.block)
        scan.block = std::make_unique_for_overwrite<UserRecord[]>(BLOCK_RECORDS);
    return true;
}

const UserRecord* next_scanned_block(ReadOnlyScan& scan, size_t& count)
{
    count = 0;
    if (scan.fd < 0 || (scan.next_record == scan.block_records && !refill(scan)))
        return nullptr;
    count = scan.block_records - scan.next_record;
    scan.next_record = scan.block_records;
    return &scan.block[scan.block_records - count];
}

void close_scan(ReadOnlyScan& scan)
{
    if (scan.fd >= 0)
        ::close(scan.fd);
    scan.fd = -1;
}

const char* scan_error_reason(const ReadOnlyScan& scan)
{
    return scan.failed ? scan.error.c_str() : nullptr;
}
