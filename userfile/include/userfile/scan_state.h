// What the two halves of the user-file module share: what the scan has
// learnt that the commit needs, the locks, and the work file's ownership.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "userfile/user_record.h"

extern bool user_file_ended;
// The bytes of a trailing partial record, found by the read that ended.
extern char partial_tail[RECORD_SIZE];
extern size_t partial_tail_size;
// errno of a failed read or write since the file was last opened; 0 if none.
extern int read_error;
extern int write_error;
// The user file as it stood when it was opened, to see it changed under us.
extern struct stat user_file_opened;
// Set once a commit has put the new file in place, so that a failure to
// open the files again says the replace is done.
extern bool replace_done;

// Opens a regular file for reading without ever waiting on it; -1 with
// the reason when it cannot, or when it is no regular file.
int open_plain_file(const char* name, struct stat& file, std::string& reason);
// Open InName into Infile with its buffer, or end the program with status 1.
void open_user_file();
// Ends the program the way the caller chose, taking this run's work file
// with it.
[[noreturn]] void end_with_file_failure(const std::string& message);

// The work file (work_file.cpp). The current directory is locked around
// every creation, removal and rename of the work file's name among runs.
void lock_directory();
void unlock_directory();
// Whether this run holds a directory's lock: the current directory's, or
// the user file's while a copy beside it is made.
bool directory_lock_held();
// Whether OutName still names the inode this run made; when not, errno is
// 0 if another file has the name, else why it could not be looked at.
bool work_file_is_ours();
// Throws away the work file (if its name is still ours) and makes a new
// empty one, under the directory lock; ends the program on failure.
void renew_work_file();
// For a fatal signal; async-signal-safe.
void remove_own_work_file();
// Tests: closes the directory and forgets the work file without removing it.
void forget_work_file();

// The user file's lock (user_lock.cpp), held from begin_replace to the end
// of the commit.
void release_user_file();
bool replace_locked();
// The real path of the user file and its directory, found by begin_replace.
extern char target[];
extern char target_dir[];
// The commit's last check before the rename, under the user file's lock:
// the name still names the file scanned, unchanged and with one name.
bool user_file_unchanged();
bool fail(const char* what, int error);  // sets commit_error; false
bool fail_because(const char* text);
