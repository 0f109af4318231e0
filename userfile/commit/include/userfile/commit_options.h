// What the command line asks of a replace's commit, set once before the
// first replace and read by the plan and the backup.
#pragma once

// The way the command line asks for; the plan (1_plan/) settles the way
// taken from it and the user file's own facts.
enum class CommitMode {
    in_place,        // the default
    in_place_asked,  // --in-place, the same way named
    rename,          // --rename
};
extern CommitMode commit_mode;

// The backup the command line asks for (--backup, -b, VERSION_CONTROL).
enum BackupKind { BACKUP_NONE, BACKUP_SIMPLE, BACKUP_NUMBERED, BACKUP_EXISTING };
extern BackupKind backup_kind;
extern const char* backup_suffix;  // of a simple backup
