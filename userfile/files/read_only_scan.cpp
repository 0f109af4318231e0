#include "userfile/read_only_scan.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "userfile/io_seam.h"
#include "userfile/user_files.h"

const char* scan_error_reason = nullptr;

namespace {

constexpr size_t BLOCK_RECORDS = 8192;  // 1 MiB a read

UserRecord block[BLOCK_RECORDS];
std::string error_text;  // why the file could not be opened
int scan_fd = -1;
size_t block_bytes = 0;   // bytes read into the block
size_t block_records = 0; // whole records among them
size_t next_record = 0;
bool scan_ended = false;

char* block_start()
{
    return reinterpret_cast<char*>(block);
}

// Keeps a partial record left at the block's end, then reads on until the
// block is full or the file ends.
bool refill()
{
    const size_t used = block_records * RECORD_SIZE;
    std::memmove(block_start(), block_start() + used, block_bytes - used);
    block_bytes -= used;
    while (block_bytes < sizeof block && !scan_ended) {
        size_t got = 0;
        if (!io_read(scan_fd, block_start() + block_bytes, sizeof block - block_bytes, got)) {
            scan_error_reason = std::strerror(errno);
            scan_ended = true;
        } else if (got == 0) {
            scan_ended = true;
        } else {
            block_bytes += got;
        }
    }
    block_records = scan_error_reason != nullptr ? 0 : block_bytes / RECORD_SIZE;
    next_record = 0;
    return block_records > 0;
}

}  // namespace

bool open_scan(const char* name)
{
    scan_error_reason = nullptr;
    block_bytes = block_records = next_record = 0;
    scan_ended = false;
    struct stat file;
    scan_fd = open_plain_file(name, file, error_text);
    if (scan_fd < 0) {
        scan_error_reason = error_text.c_str();
        return false;
    }
    return true;
}

const UserRecord* next_scanned_block(size_t& count)
{
    count = 0;
    if (next_record == block_records && !refill())
        return nullptr;
    count = block_records - next_record;
    next_record = block_records;
    return &block[block_records - count];
}

void close_scan()
{
    if (scan_fd >= 0)
        ::close(scan_fd);
    scan_fd = -1;
}
