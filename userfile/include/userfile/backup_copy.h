// The old user file copied for a backup when the commit writes in place:
// the user file keeps its inode, so its backup cannot be a second name of
// it, and is a copy made under the replace's lock before the first level
// is written. Where the filesystem shares blocks between files the copy
// is a clone that costs no data; elsewhere the bytes are copied. Either
// way it takes the owner, group, mode and extended attributes the user
// file has, as far as this process may give them, and is synced.
#pragma once
#include <sys/stat.h>

enum class CopyStep { done, data, owner, mode, attributes, sync };

struct CopyResult {
    CopyStep failed = CopyStep::done;  // done, or the step that failed
    int error = 0;
    bool cloned = false;  // the filesystem shares the blocks
};

// Fills to, a new empty file open for writing that the caller made and
// names, with the whole of from (the user file, open for reading; user
// its fstat). The caller removes to when the copy failed.
CopyResult copy_for_backup(int from, const struct stat& user, int to);
