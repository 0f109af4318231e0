// The level replace's frame around its scan, and the commit that puts the
// scanned records in the user file's place. The user file is replaced by
// one rename of a complete, synced copy over it, or has its changed levels
// written into it behind a synced journal that the next run finishes; so
// whatever fails, and whenever the process dies, it holds either its old
// contents or the whole new ones, once an interrupted replace is finished.
#pragma once
#include <functional>

#include "userfile/commit_result.h"
#include "userfile/file_lock.h"

// Settles how the replace will be committed (userfile/commit_plan.h),
// locks the user file (trying again for patience while another holds it),
// checks it may be replaced, runs the scan (which notes the changed levels
// and, for --rename, fills the work file), commits, and leaves the files
// ready for another run, at the user file's first record (and with an
// empty work file for --rename). Refused before the scan, the scan does
// not run.
CommitResult replace_user_file(const std::function<void()>& scan, LockPatience patience = LOCK_PATIENCE);
