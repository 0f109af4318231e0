// The commit in place as the replace takes it, and the finishing of an
// interrupted one before a replace begins, both under the user file's
// lock, through the lock's own descriptor (open for writing).
#pragma once
#include "1_plan/commit_plan.h"
#include "userfile/commit_result.h"
#include "userfile/level_changes.h"

// A backup copy when the plan has one, then the journal and the changed
// levels the scan noted; with no level to change, nothing at all. Refused (the user file
// untouched) until the journal is whole; from then on the replace is
// committed, and a failure leaves the journal for the next run to finish,
// with a warning that says so.
bool commit_by_writing_in_place(int user_fd, const CommitPlan& plan, const LevelChanges& changes, CommitResult& result);

// Finishes an interrupted replace of the user file, noting so in the
// result. False when the replace may not go on: refused in the result for
// a journal another run holds or one that could not be read or acted on
// before anything was written; a journal that cannot be trusted, or one
// whose finishing failed after it wrote, ends the program as a file
// failure.
bool finish_interrupted_replace(int user_fd, const UserFilePlace& place, CommitResult& result);
