// The commit by a rename, the way of --rename, under the user file's lock
// after the scan filled the work file.
#pragma once
#include "1_plan/commit_plan.h"
#include "userfile/commit_result.h"

// No level changed: nothing is written and the user file keeps its inode.
// Otherwise the work file, with the trailing partial record the scan
// stopped at, is moved (rename_work_file) or copied (copy_beside) beside
// the user file, given its owner, group, mode and attributes, synced,
// checked against the file scanned, backed up if the plan says so, and
// renamed over it. Refused, the user file untouched, at any failure
// before the rename.
bool commit_by_renaming(const CommitPlan& plan, CommitResult& result);
