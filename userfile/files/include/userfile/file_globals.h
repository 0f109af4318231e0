// The program's named file globals: the two files, their names, their
// buffers and the count of records read. Each open file is one value that
// holds what an open stream holds, its descriptor, its place and how its
// reads or writes went: the scan (user_files.h) reads through Infile, the
// work file (work_file.h) makes Outfile, and every ending closes them.
#pragma once
#include <cstddef>
#include <cstdio>
#include <sys/stat.h>

#include "userfile/file_lock.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

// Blocks between the files and the page cache: a megabyte costs a
// thousandth of the system calls of a few kilobytes. Not a whole number of
// records, so records still straddle the blocks.
constexpr size_t FILE_BUFFER_SIZE = (1 << 20) + 4;
static_assert(FILE_BUFFER_SIZE % 128 != 0);

// Where in InBUFFER each block is read: the room before it takes the piece
// of a record the block before ended in.
constexpr size_t IN_BLOCK_AT = READ_BLOCK_AT;

// The user file, open for reading: its descriptor, read by the scan alone
// through InBUFFER, and the scan's place in it.
struct UserFileInput : RecordReader {
    struct stat opened {};  // as it stood when opened, or locked before the scan
    // The user file a replace just put aside, kept open: its last close
    // frees its blocks, which on a filesystem that discards them as they
    // are freed can take a tenth of a second, so a screen closes it while
    // it pauses anyway (release_replaced_user_file, user_files.h).
    int replaced_fd = -1;

    bool is_open() const { return fd >= 0; }
};

// The work file, this run's own for as long as it holds the lock on it,
// and what the scan wrote.
struct WorkFileOutput {
    FILE* stream = nullptr;  // writes through OutBUFFER; nullptr while the run has no work file open
    // The descriptor that holds the lock, for as long as the name is this
    // run's; the stream writes through a duplicate of it, so closing the
    // stream never drops the lock.
    int held_fd = -1;
    ScopedLock held_lock;
    struct stat held_file {};
    int write_error = 0;        // errno of a failed write since the stream was opened
    size_t unsynced_bytes = 0;  // written since the disk was last set going

    bool is_open() const { return stream != nullptr; }
};

extern const char* InName;  // the user file: the command line's word itself
extern const char* OutName;  // the work file, "ZIM_KOR.OUT" in the current directory
extern UserFileInput Infile;
extern WorkFileOutput Outfile;
// Read in blocks at whole multiples of FILE_BUFFER_SIZE in the file, each
// at IN_BLOCK_AT; a record cut by a block's end is carried to just before
// it, so whole records always lie one after another in memory.
extern char InBUFFER[IN_BLOCK_AT + FILE_BUFFER_SIZE];
extern char OutBUFFER[FILE_BUFFER_SIZE];
// Whole records read since it was last set to 0: after a successful
// read_user, the 1-based number of the record in TheUser.
extern long record;

// Shut-down and every ending: closes the work file's stream, then the
// user file and the one put aside. The work file stays this run's,
// locked, until remove_work_file (work_file.h).
void close_files();
// Closes the user file, if it is open.
void close_user_file();
// Closes the user file put aside, if any.
void release_replaced_user_file();
