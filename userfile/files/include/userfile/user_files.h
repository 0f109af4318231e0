// The scan of the user file and what it writes. The user file is read
// from its first record in blocks of a megabyte into InBUFFER and its
// whole records handed out where they lie, a block at a time (or one
// record at a time into TheUser); a replace that renames a copy into place
// (--rename) appends the same records to the work file, and every replace
// notes the levels it changes in the list its commit writes from. Both
// files stay open from start-up to shut-down.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "userfile/file_globals.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

// Back to the user file's first record; a file failure when it cannot.
void reopen_user_file();
// The same, false with why when it cannot: after a replace, whose commit
// ends the run its own way.
bool try_reopen_user_file(std::string& why);
// Reads the next whole record into TheUser. False at the end of the file,
// at a trailing partial record and on a read error: the user file is then
// ended until it is opened again.
bool read_user();
// Appends TheUser to the work file, unless the user file has ended or
// this run has no work file (its replaces are written in place).
void write_user();
// The next run of whole records where they lie in the user file's buffer,
// count of them (record grows by count); nullptr where read_user would
// return false, and the user file is then ended just as read_user leaves
// it. The records stay valid, and may be changed in place, until the next
// read.
UserRecord* read_user_block(size_t& count);
// Appends count records, the last block read, to the work file unless the
// user file has ended; what write_user wrote before goes first.
void write_user_block(const UserRecord* users, size_t count);
// Notes in changes, the scan's list, that it changed the level of the
// record of 0-based number `index` from old_level to new_level (a level
// put over itself is no change): a commit that writes only the changed
// levels reads them back, and every commit skips a replace that changed
// none.
void note_level_change(LevelChanges& changes, uint64_t index, int16_t old_level, int16_t new_level);
// Shared locks of both kinds a BBS may take (fcntl and flock) for a
// search's scan, each if it can be had; never waits.
void lock_for_search();
void unlock_after_search();
// The same on any descriptor of the user file; its last close lets them go.
void lock_shared_if_free(int fd);

// For a fatal signal: removes what this run made that must not outlive
// it, and says so when the user file was replaced. Async-signal-safe.
void remove_unfinished_files(int signo);

// Opens a regular file for reading without ever waiting on it; -1 with
// the reason when it cannot, or when it is no regular file.
int open_plain_file(const char* name, struct stat& file, std::string& reason);
// Opens InName into Infile, at its first record; false with why when it
// cannot.
bool try_open_user_file(std::string& why);
// The same; a file failure when it cannot.
void open_user_file();
// After a replace: the user file just replaced is put aside, still open
// (Infile.replaced_fd), and Infile is closed.
void put_user_file_aside();

// Tests: closes whatever is open and forgets the files' state
// (userfile_reset, userfile/commit.h).
void files_reset();
