#include "userfile/commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "1_plan/commit_plan.h"
#include "2_checks/replace_checks.h"
#include "3_backup/backup.h"
#include "4_in_place/in_place_commit.h"
#include "4_in_place/journal.h"
#include "4_rename/rename_commit.h"
#include "userfile/commit_options.h"
#include "userfile/file_failure.h"
#include "userfile/file_lock.h"
#include "userfile/run_names.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

namespace {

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
void sync_user_file_directory(const UserFilePlace& place, CommitResult& result)
{
    if (!sync_directory(place.dir))
        result.warning = std::string("the directory was not synced: a power cut may undo the replace (") +
                         std::strerror(errno) + ")";
}

bool commit_scanned(int user_fd, const CommitPlan& plan, const ScannedLevels& scanned, CommitResult& result)
{
    if (Infile.read_error != 0)
        return refuse_error(result, "reading the user file", Infile.read_error);
    if (scanned.source_error != 0)
        return refuse_error(result, "reading the levels' source", scanned.source_error);
    result.in_place = plan.way == CommitWay::in_place;
    result.way = plan.why;
    result.unchanged = scanned.changes.count == 0;
    if (plan.way == CommitWay::in_place)
        return commit_by_writing_in_place(user_fd, plan, scanned.changes, result);
    return commit_by_renaming(plan, result);
}

// Both files ready for the next run: the user file at its first record,
// and for --rename a new empty work file; a file failure when either
// cannot be had, which says so when the replace had committed.
void files_ready_again(const CommitOptions& options, bool replace_committed)
{
    put_user_file_aside();
    std::string why;
    if ((options.mode == CommitMode::rename && !try_renew_work_file(why)) || !try_reopen_user_file(why))
        end_with_user_file_failure(why, replace_committed);
}

// The user file's lock, tried for patience; a caller that shows the wait
// is told of it when a first try finds the lock held elsewhere.
ScopedLock user_file_lock(int lock_fd, LockPatience patience, const LockWaitShown& shown)
{
    if (!shown.begins || patience == TRY_ONCE)
        return ScopedLock(lock_fd, LockKind::user_file_exclusive, patience);
    ScopedLock first(lock_fd, LockKind::user_file_exclusive, TRY_ONCE);
    if (first.outcome() != LockOutcome::held_elsewhere)
        return first;
    shown.begins(patience);
    ScopedLock waited(lock_fd, LockKind::user_file_exclusive, patience);
    if (shown.ends)
        shown.ends();
    return waited;
}

// The plan is made before the lock is tried, and the user file's lock is
// the last this run takes; nothing is waited for while it is held. An
// interrupted replace is finished before the checks, so they and the scan
// see the file it left.
void replace_under_lock(int lock_fd, CommitPlan& plan, const std::function<void()>& scan, const ScannedLevels& scanned,
                        const CommitOptions& options, const LockWaitShown& shown, CommitResult& result)
{
    if (!make_commit_plan(lock_fd, options, plan, result))
        return;
    const ScopedLock lock = user_file_lock(lock_fd, plan.lock_patience, shown);
    if (!lock_taken(lock, plan.lock_patience, result) || !finish_interrupted_replace(lock_fd, plan.place, result))
        return;
    // Whatever this run's options, what a killed run left is settled
    // first, so the checks see the user file of one name it had.
    settle_left_backups(plan.place, !result.recovered.empty(), InName, result.notes);
    if (!replaceable(plan, result))
        return;
    scan();
    result.done = commit_scanned(lock_fd, plan, scanned, result);
    if (!result.done || result.unchanged)
        return;
    // Written in place, no name changed: the journal's removal synced
    // what the directory had to keep.
    if (plan.way != CommitWay::in_place)
        sync_user_file_directory(plan.place, result);
}

}  // namespace

CommitResult replace_user_file(const std::function<void()>& scan, ScannedLevels& scanned, const CommitOptions& options,
                               const LockWaitShown& shown)
{
    CommitResult result;
    keep_work_file_named();
    clear_work_file_left();
    forget_user_file_replaced();
    scanned = ScannedLevels{};
    CommitPlan plan;
    if (find_user_file_place(plan.place, result)) {
        result.user_file = plan.place.path;
        const int lock_fd = open_for_replace_lock(plan.place, result);
        if (lock_fd >= 0) {
            replace_under_lock(lock_fd, plan, scan, scanned, options, shown, result);
            ::close(lock_fd);
        }
    }
    files_ready_again(options, result.done && !result.unchanged);
    return result;
}
