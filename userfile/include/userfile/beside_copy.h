// The commit across filesystems: a copy made beside the user file, then
// renamed over it. The copy holds every password of the user file, so it
// is locked while it exists and a later run removes one left by a kill.
#pragma once
#include <sys/stat.h>

bool commit_by_copy(const struct stat& old);
// Removes the copies beside the user file that no live run holds.
void remove_copies_left_beside();
// Removes the copy if one is still there.
void discard_copy();
// Whether the user file's directory is locked for the copy's creation.
bool copy_directory_locked();
// For a fatal signal; async-signal-safe.
void remove_copy_on_signal();

// Shared by both ways of committing (work_commit.cpp).
bool keep_owner_and_mode(int fd, const struct stat& old);
bool size_matches(int fd, off_t size);
// Copies from the start of `from` to `to`'s position, `size` bytes at most
// (all of it when negative); a failure is told as `from_what` or `to_what`.
bool copy_bytes(int from, int to, off_t size, const char* from_what, const char* to_what);
