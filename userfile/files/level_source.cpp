#include "userfile/level_source.h"

#include <unistd.h>

#include "userfile/same_inode.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

namespace {

constexpr size_t BLOCK_BYTES = 1 << 20;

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
        source.buffer = std::make_unique_for_overwrite<char[]>(READ_BLOCK_AT + BLOCK_BYTES);
        start_reading(source, source.fd, source.buffer.get(), READ_BLOCK_AT + BLOCK_BYTES);
        return true;
    }
    close_level_source(source);
    return false;
}

const UserRecord* next_source_record(LevelSource& source)
{
    return read_record(source);
}

void close_level_source(LevelSource& source)
{
    if (source.fd >= 0)
        ::close(source.fd);
    source.fd = -1;
    stop_reading(source);
}

bool level_source_named(const LevelSource& source, const char* path)
{
    struct stat named;
    return ::lstat(path, &named) == 0 && same_inode(named, source.file);
}
