#include "userfile/in_place.h"

#include <cerrno>
#include <cstddef>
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
// reads its own two bytes.
constexpr off_t WINDOW = 64 * 1024;

off_t level_offset(uint64_t record)
{
    return static_cast<off_t>(record * RECORD_SIZE) + LEVEL_OFFSET;
}

int16_t level_at(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

// From the level at first to the end of the last level of the changes
// ahead that fit in one window with it.
size_t span_from(ChangeReader ahead, off_t first)
{
    off_t last = first;
    LevelChange change;
    while (next_change(ahead, change) && level_offset(change.record) + LEVEL_SIZE - first <= WINDOW)
        last = level_offset(change.record);
    return static_cast<size_t>(last + LEVEL_SIZE - first);
}

// Writes each level where its record still holds the old one; the user
// file is not synced here.
bool put_levels(int fd, const uint8_t* bytes, size_t size, LevelWrites& writes)
{
    std::vector<uint8_t> window(static_cast<size_t>(WINDOW));
    off_t window_start = 0;
    size_t window_have = 0;
    ChangeReader reader = read_changes(bytes, size);
    LevelChange change;
    while (next_change(reader, change)) {
        const off_t at = level_offset(change.record);
        if (at < window_start || at + LEVEL_SIZE > window_start + static_cast<off_t>(window_have)) {
            window_start = at;
            if (!io_pread(fd, window.data(), span_from(reader, at), at, window_have))
                return false;
        }
        if (at + LEVEL_SIZE > window_start + static_cast<off_t>(window_have) ||
            level_at(window.data() + (at - window_start)) != change.old_level) {
            ++writes.left;
            continue;
        }
        const auto bits = static_cast<uint16_t>(change.new_level);
        const uint8_t level[LEVEL_SIZE] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
        if (change.new_level != change.old_level && !io_pwrite(fd, level, sizeof level, at))
            return false;
        ++writes.written;
    }
    if (reader.damaged) {
        errno = EINVAL;
        return false;
    }
    return true;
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

InPlaceResult commit_in_place(int user_fd, const std::string& user_path, const LevelChanges& changes)
{
    InPlaceResult result;
    if (changes.count == 0)
        return result;
    struct stat user;
    if (!io_fstat(user_fd, user))
        return failed_at(result, InPlaceStep::journal);
    const int journal = write_journal(user_path, user, changes);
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
