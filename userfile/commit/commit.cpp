#include "userfile/commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "3_backup/backup.h"
#include "1_plan/commit_plan.h"
#include "4_rename/beside_copy.h"
#include "carry_over/file_copy.h"
#include "userfile/file_lock.h"
#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/old_user_file.h"
#include "2_checks/replace_checks.h"
#include "userfile/run_names.h"
#include "userfile/user_file_state.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"
#include "4_in_place/journal.h"
#include "4_in_place/in_place_commit.h"

namespace {

// The file about to be renamed over the user file.
struct Staged {
    int fd;
    const char* path;
    RunName name;
};

bool lock_taken(const ScopedLock& lock, LockPatience patience, CommitResult& result)
{
    if (lock.held())
        return true;
    if (lock.outcome() == LockOutcome::held_elsewhere)
        return refuse(result, "the user file is in use by another program (" +
                                  (patience == TRY_ONCE ? std::string("tried once, --wait=0")
                                                        : "waited " + patience_text(patience)) +
                                  ")");
    return refuse_error(result, "locking the user file", lock.error());
}

// The new file is in place whatever happens here; a directory that cannot
// be synced may lose the rename in a power cut, which would bring back
// the old file, and the operator is told so.
void sync_user_file_directory(CommitResult& result)
{
    if (!sync_directory(user_file_state().real_dir))
        result.warning = std::string("the directory was not synced: a power cut may undo the replace (") +
                         std::strerror(errno) + ")";
}

// The one rename over the user file. Afterwards its name must name the
// file renamed: in a directory others can write, another could have put
// its own file under the staged name, and that is no replace of ours.
bool rename_over_user_file(const Staged& staged, CommitResult& result)
{
    const UserFileState& state = user_file_state();
    {
        const SignalsHeld held;
        if (!io_rename(staged.path, state.real_path)) {
            const int error = errno;
            undo_backup();
            errno = error;
            return false;
        }
        forget_name(staged.name);
        if (!backup_committed(result)) {
            const int error = errno;
            if (backup_puts_old_file_back())
                return refuse_error(result, "backup", error);
            backup_left_pending(result, error);
        }
        note_user_file_replaced(InName);
    }
    struct stat renamed, named;
    if (!io_fstat(staged.fd, renamed) || !io_lstat(state.real_path, named)) {
        result.warning = std::string("the replace could not be checked (") + std::strerror(errno) + ")";
        return true;
    }
    return same_inode(renamed, named) ||
           refuse(result, std::string("another program put its own file in place of ") + InName +
                              " during the commit: check it");
}

// Everything slow comes first; the last check that nobody changed the
// user file comes just before the backup and the rename.
bool finish_staged(const Staged& staged, const struct stat& old, const CommitPlan& plan, CommitResult& result)
{
    struct stat work;
    // Locked as the user file is, the new file is no other replace's to
    // take until its name has been checked after the rename: a later run's
    // replace is then never taken for a swap.
    const ScopedLock new_file_lock(staged.fd, LockKind::exclusive_record);
    if (!new_file_lock.held())
        return refuse_error(result, "locking the copy", new_file_lock.error());
    if (!finish_copy(fileno(Infile), old, staged.fd, user_file_state().opened.st_size, "copy", result))
        return false;
    if (!io_fstat(staged.fd, work) || !user_file_unchanged(result) ||
        (plan.backup != BACKUP_NONE && !make_backup(old, work, result)))
        return result.error.empty() ? refuse_error(result, "work file", errno) : false;
    if (rename_over_user_file(staged, result))
        return true;
    return result.error.empty() ? refuse_error(result, "rename", errno) : false;
}

bool commit_by_copy(const struct stat& old, const CommitPlan& plan, CommitResult& result)
{
    // The copy keeps its lock until it has been renamed: until then no
    // clearing may take it for one a killed run left.
    ScopedLock copy_lock;
    const int copy = create_copy_beside(copy_lock);
    if (copy < 0)
        return refuse_error(result, "copy", errno);
    const bool done = fill_copy_beside(copy, result) &&
                      finish_staged({copy, noted_path(RunName::copy_beside), RunName::copy_beside}, old, plan, result);
    discard_copy_beside();
    copy_lock.release();
    ::close(copy);
    return done;
}

// The work file moves beside the user file first: only there, out of
// the current directory, does it take the user file's mode.
bool commit_by_rename(const struct stat& old, const CommitPlan& plan, CommitResult& result)
{
    // The records go to the disk first, under the work file's own name.
    if (!io_fsync(fileno(Outfile)))
        return refuse_error(result, "work file", errno);
    if (!move_work_file_beside()) {
        // One filesystem reached through two mounts: copy beside it instead.
        if (errno == EXDEV)
            return commit_by_copy(old, plan, result);
        return refuse_error(result, "work file", errno);
    }
    const bool done =
        finish_staged({fileno(Outfile), noted_path(RunName::copy_beside), RunName::copy_beside}, old, plan, result);
    discard_copy_beside();
    return done;
}

bool commit_scanned(int user_fd, const CommitPlan& plan, CommitResult& result)
{
    UserFileState& state = user_file_state();
    if (state.read_error != 0)
        return refuse_error(result, "reading the user file", state.read_error);
    result.in_place = plan.way == CommitWay::in_place;
    result.way = plan.why;
    result.unchanged = state.changes.count == 0;
    if (plan.way == CommitWay::in_place)
        return commit_by_writing_in_place(user_fd, plan, result);
    // No level changed: the user file keeps its bytes, its inode and its
    // time, and no backup is made.
    if (result.unchanged)
        return true;
    if (state.write_error != 0)
        return refuse_error(result, "work file", state.write_error);
    struct stat old;
    if (!io_fstat(fileno(Infile), old))
        return refuse_error(result, "user file", errno);
    // The partial record the scan stopped at goes over unchanged.
    if (state.tail_size > 0 && !io_fwrite(state.tail, state.tail_size, Outfile))
        return refuse_error(result, "work file", errno);
    if (!io_fflush(Outfile))
        return refuse_error(result, "work file", errno);
    return plan.way == CommitWay::rename_work_file ? commit_by_rename(old, plan, result)
                                                   : commit_by_copy(old, plan, result);
}

// Both files ready for the next run: the user file at its first record,
// and for --rename a new empty work file; a file failure when either
// cannot be had.
void files_ready_again()
{
    keep_old_user_file(Infile);
    Infile = nullptr;
    if (commit_mode == CommitMode::rename)
        renew_work_file();
    open_user_file();
    user_file_state().replace_done = false;
}

// The plan is made before the lock is tried, and the user file's lock is
// the last this run takes; nothing is waited for while it is held. An
// interrupted replace is finished before the checks, so they and the scan
// see the file it left.
void replace_under_lock(int lock_fd, const std::function<void()>& scan, LockPatience patience, CommitResult& result)
{
    CommitPlan plan;
    if (!make_commit_plan(lock_fd, patience, plan, result))
        return;
    const ScopedLock lock(lock_fd, LockKind::exclusive_record, plan.lock_patience);
    if (!lock_taken(lock, plan.lock_patience, result) || !finish_interrupted_replace(lock_fd, result))
        return;
    // Whatever this run's options, what a killed run left is settled
    // first, so the checks see the user file of one name it had.
    settle_left_backups(!result.recovered.empty());
    if (!replaceable(plan, result))
        return;
    scan();
    result.done = commit_scanned(lock_fd, plan, result);
    if (!result.done || result.unchanged)
        return;
    user_file_state().replace_done = true;
    // Written in place, no name changed: the journal's removal synced
    // what the directory had to keep.
    if (plan.way != CommitWay::in_place)
        sync_user_file_directory(result);
}

}  // namespace

CommitResult replace_user_file(const std::function<void()>& scan, LockPatience patience)
{
    CommitResult result;
    keep_work_file_named();
    clear_work_file_left();
    forget_user_file_replaced();
    user_file_state().changes = LevelChanges{};
    const int lock_fd = open_for_replace_lock(result);
    if (lock_fd >= 0) {
        replace_under_lock(lock_fd, scan, patience, result);
        ::close(lock_fd);
    }
    files_ready_again();
    return result;
}
