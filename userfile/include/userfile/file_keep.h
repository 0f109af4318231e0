// What a new file must carry over from the user file it stands in for, and
// the plain copy both a copy beside the user file and a backup copy make.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include "userfile/commit_result.h"

// Gives the file at fd the user file's owner and group where this runner
// may, its extended attributes and its mode. Refuses where the mode cannot
// be kept, or where an owner or group that cannot be kept would lose an
// access it had ("cannot keep the owner of NAME").
bool keep_owner_and_mode(int fd, const struct stat& old, CommitResult& result);
// The last safety net: never put a file of another size in its place.
bool size_matches(int fd, off_t size, CommitResult& result);
// Copies from the start of `from` to `to`'s position, `size` bytes at most
// (all of it when negative); a failure is told as `from_what` or `to_what`.
bool copy_bytes(int from, int to, off_t size, const char* from_what, const char* to_what, CommitResult& result);
