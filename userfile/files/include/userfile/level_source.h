// The file a restore takes its levels from: any file of 128-byte user
// records (a numbered backup, a copy kept elsewhere). It is opened for
// reading only, never written, and read by the program's one reader
// (record_reader.h) in record order, one record beside each of the user
// file's.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "userfile/record_reader.h"
#include "userfile/user_record.h"

// The reader's read_error is the errno of a failed read, else 0.
struct LevelSource : RecordReader {
    struct stat file {};
    std::unique_ptr<char[]> buffer;
};

// Opens name as the source of a restore of the user file that stands as
// user_file. Refused, with the reason, as a user file is (absent,
// unreadable, a FIFO, a device, a directory), and where it is the user
// file itself or this run's work file.
bool open_level_source(LevelSource& source, const char* name, const struct stat& user_file, std::string& reason);
// The source's next whole record; nullptr at its end, at a trailing
// partial record and after a failed read (read_error then says why).
const UserRecord* next_source_record(LevelSource& source);
void close_level_source(LevelSource& source);
// Whether the name `path`, not followed, names the source's file.
bool level_source_named(const LevelSource& source, const char* path);
