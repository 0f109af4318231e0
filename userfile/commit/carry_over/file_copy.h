// Every copy this program makes of the user file's records (a backup made
// by copying, the copy beside the user file, the rename's work file) gets
// its bytes and what goes with them here, by one rule. It takes the user
// file's owner, group, ACLs, extended attributes and mode; where this
// runner cannot give it the owner or the group, and the copy would then
// let anyone read or change it who could not do that to the user file,
// or take from the old owner or group what they could do, the copy is
// refused before its mode gives it to anyone but this runner.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include "userfile/commit_result.h"

// How the bytes of a copy were made: the filesystem's shared blocks, the
// kernel's own copy, or a read and a write.
enum class CopyPath { clone, kernel, read_write };

// The whole of from, from its start, into to, a new empty file: a clone
// where the filesystem offers one, else copy_file_range, else read and
// write, each falling to the next only where the kernel or the filesystem
// cannot (path says which did it). False with errno otherwise.
bool copy_file_bytes(int from, int to, CopyPath& path);
// Gives `to`, a new file of this runner's that only it may read, the
// owner, group, ACLs, extended attributes and mode of the user file, open
// as user_fd, as `user` stood; refused with one line naming what could not
// be kept. `what` names the copy in a failure.
bool carry_file_facts(int user_fd, const struct stat& user, int to, const char* what, CommitResult& result);
// The facts carried, the copy synced and `size` bytes long: ready to take
// a name that must hold the whole of it.
bool finish_copy(int user_fd, const struct stat& user, int to, off_t size, const char* what, CommitResult& result);
// For a copy that takes the facts only once it has its name (a backup):
// whether this runner will be able to give it the user file's owner and
// group as carry_file_facts does, or would have to refuse, by the rules
// the kernel gives a runner of its rights; refused with the same line.
bool facts_can_be_kept(const struct stat& user, CommitResult& result);
// Synced and `size` bytes long, its facts still this runner's alone.
bool sync_whole_copy(int to, off_t size, const char* what, CommitResult& result);
