#include "4_in_place/in_place_commit.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "3_backup/backup.h"
#include "1_plan/commit_plan.h"
#include "userfile/file_failure.h"
#include "4_in_place/in_place.h"
#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/user_files.h"
#include "userfile/same_inode.h"

namespace {

const char* unfinished_step(InPlaceStep step)
{
    switch (step) {
    case InPlaceStep::levels: return "not every level could be written";
    case InPlaceStep::sync: return "the user file could not be synced";
    default: return "its journal could not be removed";
    }
}

// The lock's descriptor must still be the file under the user file's
// name: a level written into a file renamed away would be lost.
bool still_named(int user_fd, const UserFilePlace& place, struct stat& old, CommitResult& result)
{
    struct stat named;
    if (!io_fstat(user_fd, old) || !io_lstat(place.path, named))
        return refuse_error(result, "user file", errno);
    return same_inode(named, old) ||
           refuse(result, "the user file changed during the replace");
}

std::string counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What an interrupted replace's finishing wrote, and what it found gone
// or changed since. A record that holds its new level already was written
// by the interrupted run; only one that holds neither level was changed
// since.
std::string levels_written(const LevelWrites& writes)
{
    std::string text = counted(writes.written + writes.already, "level", "levels") + " written";
    if (writes.already > 0)
        text += ", " + std::to_string(writes.already) + " of them by the interrupted run";
    if (writes.left > 0)
        text += ", " + counted(writes.left, "record", "records") + " left as changed since";
    if (writes.gone > 0)
        text += ", " + counted(writes.gone, "record", "records") + " gone";
    return text;
}

std::string records_gone(uint64_t count)
{
    return counted(count, "record it was to change was", "records it was to change were") +
           " gone: another program cut the file short during the replace";
}

}  // namespace

bool commit_by_writing_in_place(int user_fd, const CommitPlan& plan, const LevelChanges& changes, CommitResult& result)
{
    // Nothing to change: no journal, no backup, not a byte written.
    if (changes.count == 0)
        return true;
    struct stat old;
    Backup backup{plan.backup, plan.backup_suffix, {}};
    if (!still_named(user_fd, plan.place, old, result) ||
        (backup.kind != BACKUP_NONE && !make_backup_copy(plan.place, backup, user_fd, old, result)))
        return false;
    // The backup takes its name once the journal is whole, before the
    // first level is written: from the journal on, the replace is done.
    bool backup_named = true;
    const InPlaceResult written = commit_in_place(user_fd, plan.place.path, changes, [&] {
        backup_named = backup_committed(backup, result);
        return backup_named;
    });
    if (written.failed != InPlaceStep::done && !written.user_file_touched) {
        undo_backup();
        result.warning.clear();
        return refuse_error(result, backup_named ? "journal" : "backup", written.error);
    }
    {
        const SignalsHeld held;
        note_user_file_replaced(InName);
    }
    // The journal is whole and synced: the replace is committed, and the
    // next run finishes what this one could not.
    if (written.failed != InPlaceStep::done)
        result.warning = std::string(unfinished_step(written.failed)) + " (" + std::strerror(written.error) +
                         "): its journal stays, and the next replace of it finishes the replace";
    else if (written.writes.gone > 0)
        result.warning = records_gone(written.writes.gone);
    return true;
}

bool finish_interrupted_replace(int user_fd, const UserFilePlace& place, CommitResult& result)
{
    const std::string path = place.path;
    const RecoveryResult recovery = recover_in_place(user_fd, path);
    switch (recovery.outcome) {
    case Recovery::nothing_pending:
        return true;
    case Recovery::incomplete_removed:
        result.notes.push_back(std::string(InName) + ": removed " + journal_path(path) +
                               ", the journal of a replace killed while writing it, before it wrote a level");
        return true;
    case Recovery::rolled_forward:
        result.recovered = std::string(InName) + ": an interrupted replace was finished first (" +
                           levels_written(recovery.writes) + ")";
        return true;
    case Recovery::held:
        return refuse(result, recovery_reason(recovery, path));
    case Recovery::refused:
        end_with_file_failure(std::string(InName) + ": " + recovery_reason(recovery, path));
    case Recovery::failed:
        // Nothing written yet: the file is as it was, and the replace is
        // refused as any failed commit is.
        if (recovery.writes.written == 0)
            return refuse(result, recovery_reason(recovery, path) + ": " + std::strerror(recovery.error));
        break;
    }
    end_with_file_failure(std::string(InName) + ": " + recovery_reason(recovery, path) + ": " +
                          std::strerror(recovery.error));
}
