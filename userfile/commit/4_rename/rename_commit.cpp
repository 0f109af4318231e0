// The commit by a rename (--rename): the scanned records, whole and synced,
// under a name beside the user file, then one rename over it.
#include "4_rename/rename_commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "2_checks/replace_checks.h"
#include "3_backup/backup.h"
#include "4_rename/beside_copy.h"
#include "carry_over/file_copy.h"
#include "userfile/file_lock.h"
#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/same_inode.h"
#include "userfile/user_files.h"

namespace {

// The file about to be renamed over the user file.
struct Staged {
    int fd;
    const char* path;
    RunName name;
};

// The one rename over the user file. Afterwards its name must name the
// file renamed: in a directory others can write, another could have put
// its own file under the staged name, and that is no replace of ours.
bool rename_over_user_file(const Staged& staged, const UserFilePlace& place, const Backup& backup, CommitResult& result)
{
    {
        const SignalsHeld held;
        if (!io_rename(staged.path, place.path)) {
            const int error = errno;
            undo_backup();
            errno = error;
            return false;
        }
        forget_name(staged.name);
        if (!backup_committed(backup, result)) {
            const int error = errno;
            if (backup_puts_old_file_back(place))
                return refuse_error(result, "backup", error);
            backup_left_pending(result, error);
        }
        note_user_file_replaced(InName);
    }
    struct stat renamed, named;
    if (!io_fstat(staged.fd, renamed) || !io_lstat(place.path, named)) {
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
    Backup backup{plan.backup, plan.backup_suffix, {}};
    // Locked as the user file is, the new file is no other replace's to
    // take until its name has been checked after the rename: a later run's
    // replace is then never taken for a swap.
    const ScopedLock new_file_lock(staged.fd, LockKind::exclusive_record);
    if (!new_file_lock.held())
        return refuse_error(result, "locking the copy", new_file_lock.error());
    if (!finish_copy(Infile.fd, old, staged.fd, Infile.opened.st_size, "copy", result))
        return false;
    if (!io_fstat(staged.fd, work) || !user_file_unchanged(plan.place, result) ||
        (backup.kind != BACKUP_NONE && !make_backup(plan.place, backup, old, work, result)))
        return result.error.empty() ? refuse_error(result, "work file", errno) : false;
    if (rename_over_user_file(staged, plan.place, backup, result))
        return true;
    return result.error.empty() ? refuse_error(result, "rename", errno) : false;
}

bool commit_by_copy(const struct stat& old, const CommitPlan& plan, CommitResult& result)
{
    // The copy keeps its lock until it has been renamed: until then no
    // clearing may take it for one a killed run left.
    ScopedLock copy_lock;
    const int copy = create_copy_beside(plan.place, copy_lock);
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
    if (!io_fsync(fileno(Outfile.stream)))
        return refuse_error(result, "work file", errno);
    if (!move_work_file_beside(plan.place)) {
        // One filesystem reached through two mounts: copy beside it instead.
        if (errno == EXDEV)
            return commit_by_copy(old, plan, result);
        return refuse_error(result, "work file", errno);
    }
    const bool done =
        finish_staged({fileno(Outfile.stream), noted_path(RunName::copy_beside), RunName::copy_beside}, old, plan, result);
    discard_copy_beside();
    return done;
}

}  // namespace

bool commit_by_renaming(const CommitPlan& plan, CommitResult& result)
{
    // No level changed: the user file keeps its bytes, its inode and its
    // time, and no backup is made.
    if (result.unchanged)
        return true;
    if (Outfile.write_error != 0)
        return refuse_error(result, "work file", Outfile.write_error);
    struct stat old;
    if (!io_fstat(Infile.fd, old))
        return refuse_error(result, "user file", errno);
    // The partial record the scan stopped at goes over unchanged.
    if (Infile.tail_size > 0 && !io_fwrite(Infile.tail, Infile.tail_size, Outfile.stream))
        return refuse_error(result, "work file", errno);
    if (!io_fflush(Outfile.stream))
        return refuse_error(result, "work file", errno);
    return plan.way == CommitWay::rename_work_file ? commit_by_rename(old, plan, result)
                                                   : commit_by_copy(old, plan, result);
}
