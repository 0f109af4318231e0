// What the command line asks of a replace's commit: one value, the
// shell's, handed to each replace, from which the plan (1_plan/) settles
// the way taken and the backup made.
#pragma once
#include <string>

#include "userfile/file_lock.h"

// The way the command line asks for; the plan settles the way taken from
// it and the user file's own facts.
enum class CommitMode {
    in_place,        // the default
    in_place_asked,  // --in-place, the same way named
    rename,          // --rename
};

// The backup the command line asks for (--backup, -b, VERSION_CONTROL).
enum BackupKind { BACKUP_NONE, BACKUP_SIMPLE, BACKUP_NUMBERED, BACKUP_EXISTING };

struct CommitOptions {
    CommitMode mode = CommitMode::in_place;
    BackupKind backup = BACKUP_NONE;
    std::string backup_suffix = "~";             // of a simple backup
    LockPatience lock_patience = LOCK_PATIENCE;  // how long the user file's lock is tried (--wait)
};
