// What the module learnt of the user file that the program's file globals do
// not hold: one value, owned here, that the scan fills and the replace and
// its commit read.
#pragma once
#include <climits>
#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "userfile/level_changes.h"
#include "userfile/user_record.h"

// How it stood when opened, where it really is, how its scan ended.
struct UserFileState {
    struct stat opened {};        // as it stood when opened, or locked before the scan
    char real_path[PATH_MAX]{};   // links resolved, found when a replace begins
    char real_dir[PATH_MAX]{};
    bool ended = false;           // a read found no whole record
    char tail[RECORD_SIZE]{};     // the trailing partial record the scan stopped at
    size_t tail_size = 0;
    int read_error = 0;           // errno of a failed read since the file was opened
    int write_error = 0;          // errno of a failed write since the work file was made
    bool replace_done = false;    // a commit put the new file in place just now
    LevelChanges changes;         // the levels this replace's scan changed, in its order
};
UserFileState& user_file_state();

// From the real path found when a replace begins: the user file's own
// name, and the path of another name in its directory.
const char* user_file_base();
std::string in_user_file_dir(const std::string& name);

