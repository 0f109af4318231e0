// The old user file kept under a backup name in its own directory at every
// commit that changes it, as cp, mv and install keep the files they write
// over. The backup waits under a pending name beside the user file, never
// a backup's, until the replace commits, and takes the backup name only
// then, in one rename over an earlier backup: a backup is never a second
// name of the user file, and whenever a run dies the backups stand as if
// it had never started (it had not committed) or had finished (it had),
// once the next replace has settled what it left.
#pragma once
#include <string>
#include <vector>
#include <sys/stat.h>

#include "1_plan/user_file_place.h"
#include "userfile/commit_options.h"
#include "userfile/commit_result.h"

// Under the user file's lock, after its last check, before the rename of
// `work` over the user file: a second name of the old file, or a copy of
// it where the filesystem has no hard links, under the pending name. False,
// with the result saying why, when none could be made; nothing is left then.
// The backup of one commit: its kind, from the plan, and the name it takes
// once the commit is done, chosen by make_backup or make_backup_copy.
struct Backup {
    BackupKind kind = BACKUP_NONE;
    std::string suffix;  // a simple backup's
    std::string name;
    // A copy (not a second name of the old file) stays this runner's alone
    // until it has its name, so the next run can tell it from one another
    // user put under a pending name; it then takes the owner, group, ACLs,
    // attributes and mode of the file it was copied from, open as from_fd
    // (the caller's) as it stood.
    bool copied = false;
    int from_fd = -1;
    struct stat from {};
};

bool make_backup(const UserFilePlace& place, Backup& backup, const struct stat& old, const struct stat& work,
                 CommitResult& result);
// The commit in place, under the lock before its journal is written: a
// copy of the user file (open as user_fd) under the pending name. False,
// with the result saying why, when none could be made; nothing is left then.
bool make_backup_copy(const UserFilePlace& place, Backup& backup, int user_fd, const struct stat& old,
                      CommitResult& result);
// The commit did not happen: the pending backup goes.
void undo_backup();
// The commit happened: the pending backup takes the backup name, and the
// result says where; a copy then takes the old file's owner, mode and the
// rest, and where it cannot, the result's warning says so (it stays
// readable by this runner alone). False with errno when that rename
// failed; the backup is still pending then.
bool backup_committed(const Backup& backup, CommitResult& result);
// After a rename's commit whose backup could not take its name: the old
// file, under the pending name, goes back under the user file's, so no
// replace stands without its backup. False with errno when it cannot.
bool backup_puts_old_file_back(const UserFilePlace& place);
// Neither could be done: the pending backup stays for the next replace to
// settle, and the result's warning says where the old records are.
void backup_left_pending(CommitResult& result, int error);

// Under the user file's lock, before its checks, whatever this run's
// options: every pending backup a killed run of this runner left beside
// the user file takes its backup name where that run committed, and goes
// where it did not. in_place_finished says this run has just finished an
// interrupted replace in place, which is the commit of a pending backup
// of that way. Only what such a run could have made is settled: a
// regular file of this runner's with one name, either a copy readable by
// it alone or, for a rename that committed, the old file with the user
// file's owner, group and mode; or a second name of the user file itself,
// which goes. Anything else under a pending name is left alone, and
// user_file_shown's line for each such name is added to notes.
void settle_left_backups(const UserFilePlace& place, bool in_place_finished, const char* user_file_shown,
                         std::vector<std::string>& notes);
