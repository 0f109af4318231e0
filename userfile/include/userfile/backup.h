// The old user file kept under a backup name in its own directory at every
// commit, as cp, mv and install keep the files they write over.
#pragma once
#include <string>
#include <sys/stat.h>

enum BackupKind { BACKUP_NONE, BACKUP_SIMPLE, BACKUP_NUMBERED, BACKUP_EXISTING };

extern BackupKind backup_kind;
extern const char* backup_suffix;  // of a simple backup
// After a commit that succeeded: the path of the backup it made, or empty.
extern std::string backup_made;

// Under the user file's lock, after its last check: gives the old file
// its backup name. False, with commit_error saying why, when no backup
// could be made; nothing was changed then.
bool make_backup(const struct stat& old);
// The commit's one rename of a finished file over the user file, the
// backup made just before it; false with errno when the rename failed,
// and the backup is gone again, so the user file keeps its one name.
bool rename_over_user_file(const char* from);
// For a fatal signal between the backup and the rename; async-signal-safe.
void remove_backup_on_signal();

// Tests and a second run in one process.
void backup_reset();
