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

// Opens the user file for reading and creates or empties the work file;
// ends the program with status 1 when either cannot be opened.
void open_files();
// Back to the user file's first record; status 1 when it cannot reopen.
void reopen_user_file();
// Reads the next whole record into TheUser. False at the end of the file,
// at a trailing partial record and on a read error: the user file is then
// ended until it is opened again.
bool read_user();
// Appends TheUser to the work file, unless the user file has ended.
void write_user();
// Puts the finished work file in the user file's place, atomically, and
// leaves both files ready for another run. False when the user file was
// left exactly as it was; commit_error then says why in a few words.
bool commit_work_file();
extern const char* commit_error;

// Shut-down: closes the work file, then the user file.
void close_files();
// For a fatal signal: removes the work file and any half-written copy.
// Async-signal-safe.
void remove_unfinished_files(int signo);

// Tests: closes whatever is open and forgets all state.
void userfile_reset();
