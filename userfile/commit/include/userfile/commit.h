// The level replace's frame around its scan, and the commit that puts the
// scanned records in the user file's place: what the program's other layers
// call, and the options they set. The user file is replaced by one rename
// of a complete, synced copy over it, or has its changed levels written
// into it behind a synced journal that the next run finishes; so whatever
// fails, and whenever the process dies, it holds either its old contents
// or the whole new ones, once an interrupted replace is finished.
//
// Written in place is the way unless --rename is asked for: the user file
// keeps its inode, so its names, owner, group, mode, ACLs and attributes,
// and every write of a process that has it open or waits for its lock,
// stay with the file that holds the replace. --rename puts a new file in
// the user file's place: the old file or the whole new one and nothing
// between, but a process that has the old file open writes into a file
// that no longer has the name.
//
// Its steps and states, and where each exit status comes from, stand on
// one page in docs/commit.md.
#pragma once
#include <functional>
#include <string>

#include "userfile/commit_options.h"
#include "userfile/commit_result.h"
#include "userfile/file_lock.h"
#include "userfile/level_changes.h"

// Opens the user file for reading (a regular file only) unless it is open;
// a file failure when it cannot be had. A run that renames its replaces
// into place (--rename) claims its work file first (userfile/work_file.h).
void open_files();

// What a replace's scan hands its commit, as one value the replace owns:
// the levels it changed, in its order (what a commit in place writes, and
// what tells every commit whether anything changed), and a failed read of
// the other file a scan may read beside the user file (a restore's
// backup), which no commit may follow. The user file's own read error is
// the user file's (Infile.read_error).
struct ScannedLevels {
    LevelChanges changes;
    int source_error = 0;  // errno of the failed read, else 0
};

// Settles how the replace will be committed (1_plan/commit_plan.h),
// locks the user file (trying again for patience while another holds it),
// checks it may be replaced, runs the scan (which notes the changed levels
// in scanned and, for --rename, fills the work file), commits, and leaves
// the files ready for another run, at the user file's first record (and
// with an empty work file for --rename). Refused before the scan, the scan
// does not run. scanned is emptied first.
// What a caller shows while the replace waits for the user file's lock:
// begins, with the patience, once a first try finds another program
// holding it; ends when the wait does, the lock taken or not. Without
// begins, nothing is tried apart and nothing shown.
struct LockWaitShown {
    std::function<void(LockPatience patience)> begins;
    std::function<void()> ends;
};
CommitResult replace_user_file(const std::function<void()>& scan, ScannedLevels& scanned,
                               const CommitOptions& options = CommitOptions{}, const LockWaitShown& shown = LockWaitShown{});

// The line the listing and the dry run give when an interrupted replace of
// the user file named is pending beside it; empty when none is.
std::string interrupted_replace_note(const char* user_file);

// Tests: closes whatever is open and forgets all state.
void userfile_reset();
