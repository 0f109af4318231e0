#include "userfile/in_place.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "userfile/io_seam.h"
#include "userfile/user_record.h"

namespace {

constexpr off_t LEVEL_OFFSET = offsetof(UserRecord, security);
constexpr off_t LEVEL_SIZE = 2;
// Levels that lie close together are read in one call: at one change in
// eight records a read serves some sixty changes, while a lone change
// reads its own two bytes. Where many lie within a megabyte they are
// written through a mapping of the file: a system call for each level
// costs the kernel several times what the stores and page faults cost.
constexpr off_t READ_SPAN = 64 * 1024;
constexpr off_t MAP_SPAN = 1 << 20;
constexpr uint64_t MAPPED_FROM = 16;  // changes within one MAP_SPAN

off_t level_offset(uint64_t record)
{
    return static_cast<off_t>(record * RECORD_SIZE) + LEVEL_OFFSET;
}

// The bytes the level at first and the levels of the changes ahead
// within span of it take, and how many of them there are.
struct Span {
    off_t end;
    uint64_t changes;
};

Span span_from(ChangeReader ahead, off_t first, off_t span)
{
    Span found{first + LEVEL_SIZE, 1};
    LevelChange change;
    while (next_change(ahead, change) && level_offset(change.record) + LEVEL_SIZE - first <= span) {
        found.end = level_offset(change.record) + LEVEL_SIZE;
        ++found.changes;
    }
    return found;
}

// The part of the user file the levels are checked in, read into a
// buffer; the levels are written one by one, or where many lie close
// through a mapping of the whole file, made once. The mapping is only
// ever written, never read, and never cut at a page cache folio: the
// first store to a folio that is not yet mapped maps all of it at once,
// while a store to a page already mapped for reading, or at the edge of
// a smaller mapping, faults once for each page.
class Window {
public:
    Window(int fd, off_t file_size) : fd_(fd), file_size_(file_size), buffer_(static_cast<size_t>(MAP_SPAN)) {}
    ~Window() { unmap(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool holds(off_t at) const { return at >= start_ && at + LEVEL_SIZE <= start_ + static_cast<off_t>(have_); }

    // A window from at, for the changes ahead of reader.
    bool move_to(off_t at, const ChangeReader& ahead)
    {
        start_ = at;
        const Span dense = span_from(ahead, at, MAP_SPAN);
        const bool map = dense.changes >= MAPPED_FROM && dense.end <= file_size_;
        const off_t end = map ? dense.end : span_from(ahead, at, READ_SPAN).end;
        mapped_ = false;
        if (!io_pread(fd_, buffer_.data(), static_cast<size_t>(end - at), at, have_))
            return false;
        mapped_ = map && map_file();
        return true;
    }

    int16_t level(off_t at) const { return level_from_bytes(buffer_.data() + (at - start_)); }

    bool write(off_t at, int16_t level)
    {
        uint8_t bytes[LEVEL_SIZE];
        level_to_bytes(level, bytes);
        if (!mapped_)
            return io_pwrite(fd_, bytes, sizeof bytes, at);
        std::memcpy(mapping_ + at, bytes, sizeof bytes);
        return true;
    }

    bool unmap()
    {
        mapped_ = false;
        if (mapping_ == nullptr)
            return true;
        uint8_t* const mapping = mapping_;
        mapping_ = nullptr;
        return io_munmap(mapping, static_cast<size_t>(file_size_));
    }

private:
    // Where the file cannot be mapped, its levels are written one by one.
    bool map_file()
    {
        if (mapping_ == nullptr && !map_failed_) {
            mapping_ = static_cast<uint8_t*>(io_mmap(fd_, 0, static_cast<size_t>(file_size_)));
            map_failed_ = mapping_ == nullptr;
        }
        return mapping_ != nullptr;
    }

    int fd_;
    off_t file_size_;
    std::vector<uint8_t> buffer_;
    off_t start_ = 0;
    size_t have_ = 0;
    uint8_t* mapping_ = nullptr;
    bool mapped_ = false;  // this window's levels go through the mapping
    bool map_failed_ = false;
};

// Writes each level where its record still holds the old one; the user
// file is not synced here.
bool put_levels(int fd, const uint8_t* bytes, size_t size, LevelWrites& writes)
{
    struct stat file;
    if (!io_fstat(fd, file))
        return false;
    Window window(fd, file.st_size);
    ChangeReader reader = read_changes(bytes, size);
    LevelChange change;
    while (next_change(reader, change)) {
        const off_t at = level_offset(change.record);
        if (!window.holds(at) && !window.move_to(at, reader))
            return false;
        if (!window.holds(at) || window.level(at) != change.old_level) {
            ++writes.left;  // gone, or changed since the scan
            continue;
        }
        if (change.new_level != change.old_level && !window.write(at, change.new_level))
            return false;
        ++writes.written;
    }
    if (reader.damaged) {
        errno = EINVAL;
        return false;
    }
    return window.unmap();
}

InPlaceResult failed_at(InPlaceResult result, InPlaceStep step)
{
    result.failed = step;
    result.error = errno;
    return result;
}

RecoveryResult recovery_ends(RecoveryResult result, Recovery outcome, int error = 0)
{
    result.outcome = outcome;
    result.error = error;
    return result;
}

// The journal open and locked as journal_fd, read and acted on.
RecoveryResult finish_journal(int user_fd, const std::string& user_path, int journal_fd)
{
    RecoveryResult result;
    struct stat user;
    if (!io_fstat(user_fd, user))
        return recovery_ends(result, Recovery::failed, errno);
    const Journal journal = read_journal(journal_fd, user);
    result.journal_state = journal.state;
    switch (journal.state) {
    case JournalState::incomplete:
        return remove_journal(user_path, journal_fd) ? recovery_ends(result, Recovery::incomplete_removed)
                                                     : recovery_ends(result, Recovery::failed, errno);
    case JournalState::complete:
        if (put_levels(user_fd, journal.changes.data(), journal.changes.size(), result.writes) &&
            io_fsync(user_fd) && remove_journal(user_path, journal_fd))
            return recovery_ends(result, Recovery::rolled_forward);
        return recovery_ends(result, Recovery::failed, errno);
    case JournalState::unreadable:
        return recovery_ends(result, Recovery::failed, journal.error);
    case JournalState::absent:
        return recovery_ends(result, Recovery::nothing_pending);
    default:
        return recovery_ends(result, Recovery::refused);
    }
}

}  // namespace

InPlaceResult commit_in_place(int user_fd, const std::string& user_path, const LevelChanges& changes,
                              const std::function<bool()>& journaled)
{
    InPlaceResult result;
    if (changes.count == 0)
        return result;
    struct stat user;
    if (!io_fstat(user_fd, user))
        return failed_at(result, InPlaceStep::journal);
    const int journal = write_journal(user_path, user, changes, journaled);
    if (journal < 0)
        return failed_at(result, InPlaceStep::journal);
    result.user_file_touched = true;
    if (!put_levels(user_fd, changes.bytes.data(), changes.bytes.size(), result.writes))
        result = failed_at(result, InPlaceStep::levels);
    else if (!io_fsync(user_fd))
        result = failed_at(result, InPlaceStep::sync);
    else if (!remove_journal(user_path, journal))
        result = failed_at(result, InPlaceStep::journal_removal);
    ::close(journal);  // and its lock, only once it is gone or must stay
    return result;
}

RecoveryResult recover_in_place(int user_fd, const std::string& user_path)
{
    const int fd = io_open(journal_path(user_path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    RecoveryResult result;
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        if (errno != ELOOP)
            return recovery_ends(result, Recovery::failed, errno);
        result.journal_state = JournalState::not_ours;
        return recovery_ends(result, Recovery::refused);
    }
    if (!io_flock(fd, LOCK_EX | LOCK_NB))
        result = recovery_ends(result, errno == EWOULDBLOCK ? Recovery::held : Recovery::failed, errno);
    else
        result = finish_journal(user_fd, user_path, fd);
    ::close(fd);
    return result;
}

const char* recovery_reason(const RecoveryResult& result)
{
    switch (result.outcome) {
    case Recovery::held:
        return "another run is finishing an interrupted replace of it";
    case Recovery::failed:
        return "an interrupted replace of it cannot be finished";
    case Recovery::refused:
        break;
    default:
        return "";
    }
    switch (result.journal_state) {
    case JournalState::other_file:
        return "the journal of an interrupted replace beside it is for another file or size";
    case JournalState::not_ours:
        return "the journal of an interrupted replace beside it is not this user's own";
    default:
        return "the journal of an interrupted replace beside it is damaged";
    }
}
