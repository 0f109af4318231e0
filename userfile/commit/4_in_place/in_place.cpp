#include "4_in_place/in_place.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "4_in_place/level_writes.h"
#include "userfile/io_seam.h"

namespace {

InPlaceResult failed_at(InPlaceResult result, InPlaceStep step)
{
    result.failed = step;
    result.error = errno;
    return result;
}

// The levels written and the user file synced; where either fails, both
// once more at once from the start, the levels written again also where
// a record holds the new one already (a failed sync may have dropped its
// page's write), so the file is whole when this run ends. The writes
// tell what the last pass found: every level that now holds its new
// value as written, or already there before this run.
bool levels_synced(int fd, const uint8_t* bytes, size_t size, bool again, LevelWrites& writes, InPlaceStep& failed)
{
    failed = InPlaceStep::done;
    LevelWrites first;
    if (put_levels(fd, bytes, size, again, first) && io_fsync(fd)) {
        writes = first;
        return true;
    }
    LevelWrites second;
    failed = put_levels(fd, bytes, size, true, second) ? InPlaceStep::sync : InPlaceStep::levels;
    if (failed == InPlaceStep::sync && io_fsync(fd))
        failed = InPlaceStep::done;
    // What the first pass wrote, the second finds there already; the rest
    // of what it finds there was there before this run, also past where a
    // failed first pass stopped.
    const int error = errno;
    writes = second;
    const uint64_t written_first = std::min(first.written, second.already);
    writes.written += written_first;
    writes.already -= written_first;
    errno = error;
    return failed == InPlaceStep::done;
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
    case JournalState::complete: {
        // The interrupted run may have written any of the levels, and its
        // last sync may have failed: each is written again where it holds
        // the new level already.
        InPlaceStep failed;
        if (levels_synced(user_fd, journal.changes.data(), journal.changes.size(), true, result.writes, failed) &&
            remove_journal(user_path, journal_fd))
            return recovery_ends(result, Recovery::rolled_forward);
        return recovery_ends(result, Recovery::failed, errno);
    }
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
    InPlaceStep failed;
    if (!levels_synced(user_fd, changes.bytes.data(), changes.bytes.size(), false, result.writes, failed))
        result = failed_at(result, failed);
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
