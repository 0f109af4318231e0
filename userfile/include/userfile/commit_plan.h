// How a replace will be committed, settled once before its scan from the
// command line and the user file's own facts, and read by everything
// after: the lock, the scan, the commit, -v.
//
// Written in place is the way unless --rename is asked for: the user file
// keeps its inode, so its names, owner, group, mode, ACLs and attributes,
// and every write of a process that has it open or waits for its lock,
// stay with the file that holds the replace. --rename puts a new file in
// the user file's place: the old file or the whole new one and nothing
// between, but a process that has the old file open writes into a file
// that no longer has the name.
#pragma once
#include <string>

#include "userfile/backup.h"
#include "userfile/commit_result.h"
#include "userfile/file_lock.h"

enum class CommitMode {
    in_place,        // the default
    in_place_asked,  // --in-place, the same way named
    rename,          // --rename
};
extern CommitMode commit_mode;  // as the command line asked

// The ways a replace is committed. The two ways of a copy end in the same
// checks and the one rename over the user file.
enum class CommitWay {
    in_place,          // the changed levels written into the user file itself, behind a journal
    rename_work_file,  // moved beside the user file: one filesystem, a current directory only this runner can change
    copy_beside,       // anywhere else: copied through this run's descriptor into a file beside the user file
};

struct CommitPlan {
    CommitWay way = CommitWay::in_place;
    std::string why;                  // for -v: what decided the way, in a few words
    BackupKind backup = BACKUP_NONE;  // the backup the commit makes
    LockPatience lock_patience = LOCK_PATIENCE;  // how long the user file's lock is tried while another holds it
};

// The plan for the user file open as user_fd, its real path found. False,
// the result refused with one line naming the cause, where the way cannot
// be taken safely; nothing has been changed then.
// patience is how long the lock is tried (--wait).
bool make_commit_plan(int user_fd, LockPatience patience, CommitPlan& plan, CommitResult& result);

// The line the listing and the dry run give when an interrupted replace of
// the user file named is pending beside it; empty when none is.
std::string interrupted_replace_note(const char* user_file);
