// The level replace's frame around its scan, and the commit that puts the
// scanned copy in the user file's place. The user file is only ever
// replaced by one rename of a complete, synced copy over it, so whatever
// fails, and whenever the process dies, it holds either its old contents
// or the whole new ones.
#pragma once
#include <functional>

#include "userfile/commit_result.h"

// Locks the user file (waiting a bounded time for another holder), checks
// it may be replaced, runs the scan that fills the work file, commits, and
// leaves both files ready for another run, at the user file's first
// record with an empty work file. Refused before the scan, the scan does
// not run.
CommitResult replace_user_file(const std::function<void()>& scan);

// The ways a scanned copy can take the user file's place. One is chosen
// per commit, by choose_commit_way; each ends in the same checks and the
// one rename over the user file.
enum class CommitWay {
    rename_work_file,  // moved beside the user file: one filesystem, a current directory only this runner can change
    copy_beside,       // anywhere else: copied through this run's descriptor into a file beside the user file
};
CommitWay choose_commit_way();
