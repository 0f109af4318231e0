// The old user file kept under a backup name in its own directory at every
// commit, as cp, mv and install keep the files they write over. The backup
// is made just before the rename that commits and undone if that rename
// fails, so the old records are never without a name.
#pragma once
#include <string>
#include <sys/stat.h>

#include "userfile/commit_result.h"

enum BackupKind { BACKUP_NONE, BACKUP_SIMPLE, BACKUP_NUMBERED, BACKUP_EXISTING };

extern BackupKind backup_kind;
extern const char* backup_suffix;  // of a simple backup

// Under the user file's lock, after its last check: gives the old file
// its backup name. False, with the result saying why, when no backup
// could be made; nothing was changed then. `work` is the file about to be
// renamed over the user file, which the backup must never be.
bool make_backup(const struct stat& old, const struct stat& work, CommitResult& result);
// The commit in place, under the lock before its first level is written:
// a copy of the user file (open as user_fd) takes the backup name, by the
// same rules. False, with the result saying why, when none could be made;
// nothing was changed then.
bool make_backup_copy(int user_fd, const struct stat& old, CommitResult& result);
// The rename that commits failed: the backup goes, an earlier one comes back.
void undo_backup();
// The rename that commits was done: the backup stands, in the result.
void backup_committed(CommitResult& result);

// The simple backup's file name ("USERS.DAT~"), or empty when none is kept.
std::string simple_backup_name();
// The user file's second name is the backup a killed run made before its
// commit: that name goes, and true. False for any other second name.
bool remove_backup_left_on_user_file(const struct stat& user);

// Tests and a second run in one process.
void backup_reset();
