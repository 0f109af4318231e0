// What makes a user file one this run may replace, checked before its scan
// and again, unchanged, just before the commit's rename.
#pragma once
#include "1_plan/commit_plan.h"
#include "userfile/commit_result.h"

// Opens the user file at its place for writing, to hold the replace's
// lock by; -1, with the result saying why, when it may not be written or
// is no longer the file this run opened.
int open_for_replace_lock(const UserFilePlace& place, CommitResult& result);
// Under the user file's lock, before the scan: clears what killed runs left
// beside it, then checks it is writable and, where the plan renames, has
// one name; notes how it stands, for the commit's last check.
bool replaceable(const CommitPlan& plan, CommitResult& result);
// The commit's last check before the rename, under the user file's lock:
// the name still names the file scanned, unchanged and with one name.
bool user_file_unchanged(const UserFilePlace& place, CommitResult& result);
