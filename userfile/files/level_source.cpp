#include "userfile/level_source.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

namespace {

constexpr size_t BLOCK_BYTES = 1 << 20;

// Keeps the piece of a record left at the block's end, then reads on until
// the block is full or the file ends.
bool refill(LevelSource& source)
{
    const size_t left = source.bytes - source.at;
    std::memmove(source.block.get(), source.block.get() + source.at, left);
    source.at = 0;
    source.bytes = left;
    while (source.bytes < BLOCK_BYTES && !source.ended) {
        size_t got = 0;
        if (!io_read(source.fd, source.block.get() + source.bytes, BLOCK_BYTES - source.bytes, got)) {
            source.read_error = errno != 0 ? errno : EIO;
            source.ended = true;
        } else if (got == 0) {
            source.ended = true;
        } else {
            source.bytes += got;
        }
    }
    return source.read_error == 0 && source.bytes >= RECORD_SIZE;
}

}  // namespace

bool open_level_source(LevelSource& source, const char* name, const struct stat& user_file, std::string& reason)
{
    source = LevelSource{};
    source.fd = open_plain_file(name, source.file, reason);
    if (source.fd < 0)
        return false;
    if (same_inode(source.file, user_file))
        reason = "it is the user file itself";
    else if (is_this_runs_work_file(source.file))
        reason = "it is this run's own work file";
    else {
        source.block = std::make_unique<char[]>(BLOCK_BYTES);
        return true;
    }
    close_level_source(source);
    return false;
}

const UserRecord* next_source_record(LevelSource& source)
{
    if (source.bytes - source.at < RECORD_SIZE && (source.ended || !refill(source)))
        return nullptr;
    const auto* user = reinterpret_cast<const UserRecord*>(source.block.get() + source.at);
    source.at += RECORD_SIZE;
    return user;
}

void close_level_source(LevelSource& source)
{
    if (source.fd >= 0)
        ::close(source.fd);
    source.fd = -1;
}

bool level_source_named(const LevelSource& source, const char* path)
{
    struct stat named;
    return ::lstat(path, &named) == 0 && same_inode(named, source.file);
}
