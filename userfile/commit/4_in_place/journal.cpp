#include "4_in_place/journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/user_record.h"
#include "userfile/same_inode.h"

namespace {

constexpr uint8_t MAGIC[8] = {'Z', 'I', 'M', 'K', 'O', 'R', 'J', 1};
constexpr size_t HEADER_SIZE = 48;
constexpr size_t CHECKSUM_SIZE = 8;
// Far above what any list of changes of a real user file needs (a change
// takes 14 bytes at most), and small enough to read into memory.
constexpr uint64_t CHANGES_LIMIT = uint64_t{1} << 30;

struct Checksum {
    uint64_t value = 14695981039346656037ULL;
    void add(const uint8_t* bytes, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ULL;
    }
};

void put_u64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_u64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

Journal with_state(JournalState state, int error = 0)
{
    Journal journal;
    journal.state = state;
    journal.error = error;
    return journal;
}

// Reads exactly size bytes from offset; false with errno, EIO when short.
bool read_exactly(int fd, uint8_t* data, size_t size, off_t offset)
{
    size_t got = 0;
    while (got < size) {
        size_t now = 0;
        if (!io_pread(fd, data + got, size - got, offset + static_cast<off_t>(got), now))
            return false;
        if (now == 0) {
            errno = EIO;
            return false;
        }
        got += now;
    }
    return true;
}

// Every change as the scan would have made it: its record inside the file
// as the journal was made, its old level one the replace may change.
JournalState changes_state(const Journal& journal)
{
    ChangeReader reader = read_changes(journal.changes.data(), journal.changes.size());
    const uint64_t records = static_cast<uint64_t>(journal.size) / RECORD_SIZE;
    uint64_t count = 0;
    bool possible = true;
    LevelChange change;
    while (next_change(reader, change)) {
        possible = possible && change.record < records && !is_reserved_security(change.old_level);
        ++count;
    }
    if (reader.damaged || count != journal.count)
        return JournalState::damaged;
    return possible ? JournalState::complete : JournalState::impossible;
}

Journal check_contents(int fd, const struct stat& file, const struct stat& user)
{
    const auto length = static_cast<uint64_t>(file.st_size);
    uint8_t header[HEADER_SIZE];
    const size_t have = length < HEADER_SIZE ? static_cast<size_t>(length) : HEADER_SIZE;
    if (!read_exactly(fd, header, have, 0))
        return with_state(JournalState::unreadable, errno);
    if (std::memcmp(header, MAGIC, have < sizeof MAGIC ? have : sizeof MAGIC) != 0)
        return with_state(JournalState::damaged);
    if (have < HEADER_SIZE)
        return with_state(JournalState::incomplete);
    const uint64_t changes_size = get_u64(header + 40);
    if (changes_size > CHANGES_LIMIT)
        return with_state(JournalState::damaged);
    const uint64_t whole = HEADER_SIZE + changes_size + CHECKSUM_SIZE;
    if (length < whole)
        return with_state(JournalState::incomplete);
    if (length > whole)
        return with_state(JournalState::damaged);
    Journal journal;
    journal.device = get_u64(header + 8);
    journal.inode = get_u64(header + 16);
    journal.size = static_cast<int64_t>(get_u64(header + 24));
    journal.count = get_u64(header + 32);
    journal.changes.resize(static_cast<size_t>(changes_size));
    uint8_t stored[CHECKSUM_SIZE];
    if (!read_exactly(fd, journal.changes.data(), journal.changes.size(), HEADER_SIZE) ||
        !read_exactly(fd, stored, sizeof stored, static_cast<off_t>(HEADER_SIZE + changes_size)))
        return with_state(JournalState::unreadable, errno);
    Checksum sum;
    sum.add(header, sizeof header);
    sum.add(journal.changes.data(), journal.changes.size());
    if (sum.value != get_u64(stored))
        return with_state(JournalState::damaged);
    if (journal.device != static_cast<uint64_t>(user.st_dev) || journal.inode != static_cast<uint64_t>(user.st_ino))
        return with_state(JournalState::other_file);
    journal.state = changes_state(journal);
    return journal;
}

bool write_contents(int fd, const struct stat& user, const LevelChanges& changes)
{
    uint8_t header[HEADER_SIZE];
    std::memcpy(header, MAGIC, sizeof MAGIC);
    put_u64(header + 8, static_cast<uint64_t>(user.st_dev));
    put_u64(header + 16, static_cast<uint64_t>(user.st_ino));
    put_u64(header + 24, static_cast<uint64_t>(user.st_size));
    put_u64(header + 32, changes.count);
    put_u64(header + 40, changes.bytes.size());
    Checksum sum;
    sum.add(header, sizeof header);
    sum.add(changes.bytes.data(), changes.bytes.size());
    uint8_t trailer[CHECKSUM_SIZE];
    put_u64(trailer, sum.value);
    return io_write(fd, header, sizeof header) && io_write(fd, changes.bytes.data(), changes.bytes.size()) &&
           io_write(fd, trailer, sizeof trailer) && io_fsync(fd);
}

// Whether path names the file open as fd; false with errno ENOENT when
// the name is gone, EEXIST when it names another file.
bool names_file(const std::string& path, int fd)
{
    struct stat named, open;
    if (!io_lstat(path.c_str(), named) || !io_fstat(fd, open))
        return false;
    if (same_inode(named, open))
        return true;
    errno = EEXIST;
    return false;
}

}  // namespace

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string journal_path(const std::string& user_path)
{
    const size_t slash = user_path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return user_path.substr(0, base) + "." + user_path.substr(base) + JOURNAL_TAIL;
}

bool journal_untrusted(JournalState state)
{
    switch (state) {
    case JournalState::other_file:
    case JournalState::damaged:
    case JournalState::impossible:
    case JournalState::link:
    case JournalState::not_regular:
    case JournalState::more_names:
    case JournalState::other_owner:
    case JournalState::open_to_others:
        return true;
    default:
        return false;
    }
}

namespace {

// What the name's own facts say of a journal, before a byte is read:
// absent while nothing speaks against it.
JournalState judged_by_name(const struct stat& file)
{
    if (S_ISLNK(file.st_mode))
        return JournalState::link;
    if (!S_ISREG(file.st_mode))
        return JournalState::not_regular;
    if (file.st_nlink != 1)
        return JournalState::more_names;
    if (file.st_uid != ::geteuid())
        return JournalState::other_owner;
    if ((file.st_mode & 077) != 0)
        return JournalState::open_to_others;
    return JournalState::absent;
}

}  // namespace

Journal read_journal(int fd, const struct stat& user)
{
    struct stat file;
    if (!io_fstat(fd, file))
        return with_state(JournalState::unreadable, errno);
    Journal journal = with_state(judged_by_name(file));
    if (journal.state == JournalState::absent)
        journal = check_contents(fd, file, user);
    journal.found = file;
    return journal;
}

int open_journal(const std::string& user_path, Journal& refused)
{
    const std::string path = journal_path(user_path);
    refused = with_state(JournalState::absent);
    struct stat named;
    if (!io_lstat(path.c_str(), named)) {
        // A user file whose name leaves no room for a journal's never had one.
        if (errno != ENOENT && errno != ENAMETOOLONG)
            refused = with_state(JournalState::unreadable, errno);
        return -1;
    }
    // A FIFO, a device, a link or another user's file under that name is
    // described, never opened.
    refused.found = named;
    refused.state = judged_by_name(named);
    if (refused.state != JournalState::absent)
        return -1;
    const int fd = io_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT)
        return -1;
    refused.state = errno == ELOOP ? JournalState::link : JournalState::unreadable;
    refused.error = errno;
    return -1;
}

Journal look_at_journal(const std::string& user_path, const struct stat& user)
{
    Journal journal;
    const int fd = open_journal(user_path, journal);
    if (fd < 0)
        return journal;
    journal = read_journal(fd, user);
    ::close(fd);
    return journal;
}

int write_journal(const std::string& user_path, const struct stat& user, const LevelChanges& changes,
                  const std::function<bool()>& whole)
{
    const std::string path = journal_path(user_path);
    int fd;
    {
        // Until it is complete a signal's clean-up removes it; from then
        // on it is the record of a commit, for the next run to finish.
        const SignalsHeld held;
        fd = io_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        struct stat made;
        if (fd < 0)
            return -1;
        if (::fstat(fd, &made) == 0)
            note_name(RunName::journal, path.c_str(), made);
    }
    if (io_flock(fd, LOCK_EX | LOCK_NB) && write_contents(fd, user, changes) &&
        sync_directory(directory_of(user_path))) {
        const SignalsHeld held;
        if (!whole || whole()) {
            forget_name(RunName::journal);
            return fd;
        }
    }
    const int error = errno;
    clear_noted(RunName::journal);
    ::unlink(path.c_str());
    ::close(fd);
    errno = error;
    return -1;
}

bool remove_journal(const std::string& user_path, int fd)
{
    const std::string path = journal_path(user_path);
    if (!names_file(path, fd))
        return errno == ENOENT;
    if (!io_unlink(path.c_str()))
        return false;
    // A power cut before the directory reaches the disk may bring the
    // journal back; its levels are then in the file, synced, and the next
    // run finishing it writes none.
    sync_directory(directory_of(user_path));
    return true;
}

bool sync_directory(const std::string& dir)
{
    const int fd = io_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = io_fsync(fd);
    const int error = errno;
    io_close(fd);
    errno = error;
    return synced;
}
