#include "4_in_place/in_place.h"

#include <cerrno>
#include <cstddef>
#include <algorithm>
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
// Changes are taken a block at a time. Where a block holds many, it is
// read, patched and written back whole, as a copy would write it: a
// system call for each level would cost the kernel several times more.
// Where it holds few, each level is read with its neighbours and written
// on its own, so a lone change writes two bytes.
constexpr off_t BLOCK = 1 << 20;
constexpr size_t GATHERED_FROM = 64;  // changes within one block
constexpr off_t READ_SPAN = 64 * 1024;

off_t level_offset(uint64_t record)
{
    return static_cast<off_t>(record * RECORD_SIZE) + LEVEL_OFFSET;
}

// Writes the levels of the changes a block at a time, each only where its
// record still holds the old level, and never past the file's end: the
// size is looked at just before every write, so a file another process
// cut short is never grown again. Nothing here maps the file.
class LevelWriter {
public:
    LevelWriter(int fd, LevelWrites& writes) : fd_(fd), writes_(writes), buffer_(static_cast<size_t>(BLOCK)) {}

    // The changes of one block: every one within BLOCK of the first.
    bool write(const std::vector<LevelChange>& block)
    {
        return block.size() >= GATHERED_FROM ? write_gathered(block, 0, block.size())
                                              : write_one_by_one(block);
    }

private:
    // Bytes from `at` into the buffer, as many as the file still has.
    bool read_span(off_t at, off_t length)
    {
        start_ = at;
        have_ = 0;
        while (have_ < static_cast<size_t>(length)) {
            size_t got = 0;
            if (!io_pread(fd_, buffer_.data() + have_, static_cast<size_t>(length) - have_,
                          at + static_cast<off_t>(have_), got))
                return false;
            if (got == 0)
                break;
            have_ += got;
        }
        return true;
    }

    // The end of what may be written now: what was read, as far as the
    // file still reaches.
    bool usable_end(off_t& end) const
    {
        struct stat now;
        if (!io_fstat(fd_, now))
            return false;
        end = std::min(start_ + static_cast<off_t>(have_), static_cast<off_t>(now.st_size));
        return true;
    }

    // Whether the change's record, as read, still holds the old level; a
    // record past end is counted gone.
    bool still_old(const LevelChange& change, off_t end)
    {
        const off_t at = level_offset(change.record);
        if (at + LEVEL_SIZE > end) {
            ++writes_.gone;
            return false;
        }
        if (level_from_bytes(buffer_.data() + (at - start_)) != change.old_level) {
            ++writes_.left;  // changed since the scan
            return false;
        }
        return true;
    }

    // Changes [from, to) of the block read together, patched in the
    // buffer and written back from the first level patched to the last.
    bool write_gathered(const std::vector<LevelChange>& block, size_t from, size_t to)
    {
        const off_t first = level_offset(block[from].record);
        off_t end = 0;
        if (!read_span(first, level_offset(block[to - 1].record) + LEVEL_SIZE - first) || !usable_end(end))
            return false;
        off_t patched_from = -1, patched_to = -1;
        for (size_t i = from; i < to; ++i) {
            if (!still_old(block[i], end))
                continue;
            const off_t at = level_offset(block[i].record);
            level_to_bytes(block[i].new_level, buffer_.data() + (at - start_));
            patched_from = patched_from < 0 ? at : patched_from;
            patched_to = at + LEVEL_SIZE;
            ++writes_.written;
        }
        if (patched_from < 0)
            return true;
        if (!io_pwrite(fd_, buffer_.data() + (patched_from - start_), static_cast<size_t>(patched_to - patched_from),
                       patched_from))
            return false;
        // The disk starts on the block while the next is read and patched,
        // so the sync at the end waits only for the last of them.
        ::sync_file_range(fd_, patched_from, patched_to - patched_from, SYNC_FILE_RANGE_WRITE);
        return true;
    }

    bool write_one_by_one(const std::vector<LevelChange>& block)
    {
        size_t i = 0;
        while (i < block.size()) {
            const off_t first = level_offset(block[i].record);
            size_t to = i + 1;
            while (to < block.size() && level_offset(block[to].record) + LEVEL_SIZE - first <= READ_SPAN)
                ++to;
            const off_t length = level_offset(block[to - 1].record) + LEVEL_SIZE - first;
            if (!read_span(first, length))
                return false;
            for (; i < to; ++i) {
                off_t end = 0;
                if (!usable_end(end))
                    return false;
                if (!still_old(block[i], end))
                    continue;
                uint8_t bytes[LEVEL_SIZE];
                level_to_bytes(block[i].new_level, bytes);
                if (!io_pwrite(fd_, bytes, sizeof bytes, level_offset(block[i].record)))
                    return false;
                ++writes_.written;
            }
        }
        return true;
    }

    int fd_;
    LevelWrites& writes_;
    std::vector<uint8_t> buffer_;
    off_t start_ = 0;  // the file offset of buffer_[0]
    size_t have_ = 0;  // bytes read into it
};

// Writes each level where its record still holds the old one; the user
// file is not synced here.
bool put_levels(int fd, const uint8_t* bytes, size_t size, LevelWrites& writes)
{
    LevelWriter writer(fd, writes);
    ChangeReader reader = read_changes(bytes, size);
    std::vector<LevelChange> block;
    LevelChange change;
    bool more = next_change(reader, change);
    while (more) {
        block.clear();
        const off_t first = level_offset(change.record);
        do {
            block.push_back(change);
            more = next_change(reader, change);
        } while (more && level_offset(change.record) + LEVEL_SIZE - first <= BLOCK);
        if (!writer.write(block))
            return false;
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
    result.found = journal.found;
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
    RecoveryResult result;
    Journal refused;
    const int fd = open_journal(user_path, refused);
    if (fd < 0) {
        result.journal_state = refused.state;
        result.found = refused.found;
        if (refused.state == JournalState::absent)
            return result;
        return recovery_ends(result, journal_untrusted(refused.state) ? Recovery::refused : Recovery::failed,
                             refused.error);
    }
    if (!io_flock(fd, LOCK_EX | LOCK_NB))
        result = recovery_ends(result, errno == EWOULDBLOCK ? Recovery::held : Recovery::failed, errno);
    else
        result = finish_journal(user_fd, user_path, fd);
    ::close(fd);
    return result;
}

std::string recovery_reason(const RecoveryResult& result, const std::string& user_path)
{
    switch (result.outcome) {
    case Recovery::held:
        return "another run is finishing an interrupted replace of it";
    case Recovery::failed:
        return "an interrupted replace of it cannot be finished";
    case Recovery::refused: {
        Journal journal;
        journal.state = result.journal_state;
        journal.found = result.found;
        return journal_refusal(journal_path(user_path), journal);
    }
    default:
        return "";
    }
}
