// The program's named file globals: the two files, their names, their
// buffers and the count of records read. The scan (user_files.h) reads
// through them, the work file (work_file.h) makes Outfile, and every
// ending closes them.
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
extern FILE* Infile;  // its descriptor is read by this module alone, into InBUFFER
extern FILE* Outfile;
// Read in blocks at whole multiples of its size in the file; a record cut
// by the block's end is carried to just before it, so whole records always
// lie one after another in memory.
extern char (&InBUFFER)[FILE_BUFFER_SIZE];
// Defined by the scan (user_files.cpp), which keeps that room before it.
extern char OutBUFFER[FILE_BUFFER_SIZE];
// Whole records read since it was last set to 0: after a successful
// read_user, the 1-based number of the record in TheUser.
extern long record;

