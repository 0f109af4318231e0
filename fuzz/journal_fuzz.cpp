// The journal reader on bytes anyone who may write the user file's
// directory could have put under the journal's name. The user file it is
// read against is the one its header names, so a whole journal is read
// to its last change. Whatever the bytes, the reader returns, and a
// journal it calls complete holds exactly the changes its header counts,
// each inside the records of the size it names and none of a reserved
// old level.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "4_in_place/journal.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

namespace {

std::string scratch_file;

void remove_scratch_file()
{
    ::unlink(scratch_file.c_str());
}

// One file of this runner's alone, 0600, as the reader trusts no other.
int scratch_fd()
{
    const char* tmpdir = std::getenv("TMPDIR");
    scratch_file = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/journal_fuzz_XXXXXX";
    const int fd = ::mkstemp(scratch_file.data());
    if (fd < 0)
        std::abort();
    std::atexit(remove_scratch_file);
    return fd;
}

uint64_t u64_at(const uint8_t* data, size_t size, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8 && at + i < size; ++i)
        value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = scratch_fd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    struct stat user {};
    user.st_dev = static_cast<dev_t>(u64_at(data, size, 8));
    user.st_ino = static_cast<ino_t>(u64_at(data, size, 16));
    user.st_size = static_cast<off_t>(u64_at(data, size, 24));
    const Journal journal = read_journal(fd, user);
    if (journal.state != JournalState::complete)
        return 0;
    ChangeReader reader = read_changes(journal.changes.data(), journal.changes.size());
    uint64_t count = 0;
    LevelChange change;
    while (next_change(reader, change)) {
        if (change.record >= static_cast<uint64_t>(journal.size) / RECORD_SIZE || is_reserved_security(change.old_level))
            std::abort();
        ++count;
    }
    if (reader.damaged || count != journal.count)
        std::abort();
    return 0;
}
