// What the scan of the user file has learnt that the commit needs, shared
// by the two halves of the user-file module only.
#pragma once
#include <cstddef>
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

// Open InName / OutName into Infile / Outfile with their buffers, or end
// the program with status 1.
void open_user_file();
void open_work_file();
