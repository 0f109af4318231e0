// How a replace will be committed, settled once before its scan from the
// way the command line asks (userfile/commit.h) and the user file's own
// facts, and read by everything after: the lock, the scan, the commit, -v.
#pragma once
#include <string>

#include "1_plan/user_file_place.h"
#include "userfile/commit_options.h"
#include "userfile/commit_result.h"
#include "userfile/file_lock.h"

// The ways a replace is committed. The two ways of a copy end in the same
// checks and the one rename over the user file.
enum class CommitWay {
    in_place,          // the changed levels written into the user file itself, behind a journal
    rename_work_file,  // moved beside the user file: one filesystem, a current directory only this runner can change
    copy_beside,       // anywhere else: copied through this run's descriptor into a file beside the user file
};

struct CommitPlan {
    UserFilePlace place;  // found first, before the lock: where the user file really is
    CommitWay way = CommitWay::in_place;
    std::string why;                  // for -v: what decided the way, in a few words
    BackupKind backup = BACKUP_NONE;  // the backup the commit makes
    std::string backup_suffix = "~";  // a simple backup's
    LockPatience lock_patience = LOCK_PATIENCE;  // how long the user file's lock is tried while another holds it
};

// The plan for the user file open as user_fd, its place already found
// and kept. False, the result refused with one line naming the cause,
// where the way cannot be taken safely; nothing has been changed then.
bool make_commit_plan(int user_fd, const CommitOptions& options, CommitPlan& plan, CommitResult& result);

