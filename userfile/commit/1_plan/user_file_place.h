// Where the user file really is, its links resolved: found once when a
// replace begins, before its lock, and read by every step after it that
// names a file beside the user file or the user file itself.
#pragma once
#include <climits>
#include <string>

#include "userfile/commit_result.h"

struct UserFilePlace {
    char path[PATH_MAX]{};  // the user file's real path
    char dir[PATH_MAX]{};   // the directory it lies in

    // The user file's own name, the last part of path.
    const char* base() const;
    // The path of another name in its directory.
    std::string beside(const std::string& name) const;
};

// Resolves InName; false with the result saying why when it cannot.
bool find_user_file_place(UserFilePlace& place, CommitResult& result);
