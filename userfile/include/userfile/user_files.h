// The user file and the work file: open from start-up to shut-down, read
// and written one record at a time through two program-owned buffers.
#pragma once
#include <cstddef>
#include <cstdio>

// Blocks between the files and the page cache: a megabyte costs a
// thousandth of the system calls of a few kilobytes. Not a whole number of
// records, so records still straddle the blocks.
constexpr size_t FILE_BUFFER_SIZE = (1 << 20) + 4;
static_assert(FILE_BUFFER_SIZE % 128 != 0);

extern const char* InName;   // the user file: the command line's word itself
extern const char* OutName;  // the work file, "ZIM_KOR.OUT" in the current directory
extern FILE* Infile;
extern FILE* Outfile;
extern char InBUFFER[FILE_BUFFER_SIZE];
extern char OutBUFFER[FILE_BUFFER_SIZE];
// Whole records read since it was last set to 0: after a successful
// read_user, the 1-based number of the record in TheUser.
extern long record;

// How the program ends when a file cannot be opened, made or opened again
// (the message says which and why): the caller's choice, made before the
// files are first opened. It is called with both files closed and this
// run's work file gone, and does not return.
using FileFailureEnd = void (*)(const char* message);
void end_file_failures_with(FileFailureEnd end);

// Makes this run's own new work file and locks it for the run's whole
// life, removing one left by a run that died; a file failure when the work
// file is held by another run or cannot be made. Done before anything is
// drawn; open_files does it if it was not done yet.
void claim_work_file();
// Opens the user file for reading (a regular file only) and the claimed
// work file; a file failure when either cannot be opened. A write beyond
// a file size limit is a failed write only where SIGXFSZ is ignored.
void open_files();
// Back to the user file's first record; a file failure when it cannot.
void reopen_user_file();
// Reads the next whole record into TheUser. False at the end of the file,
// at a trailing partial record and on a read error: the user file is then
// ended until it is opened again.
bool read_user();
// Appends TheUser to the work file, unless the user file has ended.
void write_user();
// Locks the user file against other writers for a replace, before its
// scan. False, with commit_error saying why, when the file may not be
// replaced: read-only, locked by another program, more than one name.
bool begin_replace();
// A shared lock for a search's scan, if it can be had; never waits.
void lock_for_search();
void unlock_after_search();
// Puts the finished work file in the user file's place, atomically, and
// leaves both files ready for another run. False when the user file was
// left exactly as it was; commit_error then says why in a few words.
bool commit_work_file();
extern const char* commit_error;
// After a commit that succeeded: non-null when the new file is in place but
// its directory could not be synced, so it may not survive a power cut.
extern const char* commit_warning;

// Shut-down: closes the work file, then the user file.
void close_files();
// Removes this run's work file, if its name is still this run's; false
// with errno set when the removal failed.
bool remove_work_file();
// For a fatal signal: removes the work file and any half-written copy.
// Async-signal-safe.
void remove_unfinished_files(int signo);

// Tests: closes whatever is open and forgets all state.
void userfile_reset();
