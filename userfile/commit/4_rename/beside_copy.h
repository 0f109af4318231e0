// The copies a commit makes beside the user file, named ".NAME.zim_kor-"
// and six random characters, and the clearing of those a killed run left
// (a pending backup, backup.h, has a longer tail). A copy
// holds every password of the user file: it is made readable by its owner
// alone and locked while this run uses it.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "1_plan/user_file_place.h"
#include "userfile/commit_result.h"
#include "userfile/file_lock.h"

// A fresh name beside the user file for `base` (the user file's or a
// backup's name), in `path`.
void name_beside(const UserFilePlace& place, const char* base, char* path, size_t size);

// A new empty copy beside the user file, noted as this run's and locked
// by `copy_lock`, the caller's, for as long as it uses the copy; -1 with errno
// when it cannot be made.
int create_copy_beside(const UserFilePlace& place, ScopedLock& copy_lock);
// Fills the copy with the bytes of this run's own work file descriptor,
// whatever its name names by now.
bool fill_copy_beside(int copy, CommitResult& result);
// The work file itself moved beside the user file under a copy's name, in
// one rename, to stand in for a copy; false with errno when it cannot be.
// Only where nobody but this runner can change the work file's name.
bool move_work_file_beside(const UserFilePlace& place);
// Removes the copy's name if this run still has one.
void discard_copy_beside();

// Before any check of the user file, under its lock: the copies killed
// runs left beside it go.
void clear_left_beside(const UserFilePlace& place);
