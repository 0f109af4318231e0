// What putting a new file in the user file's place would lose that
// writing in place keeps, decided from the open user file and this
// process's powers alone, without making a file to try.
#pragma once
#include <sys/stat.h>

struct RenameLosses {
    bool more_names = false;  // a second hard link would keep the old records
    bool owner = false;       // a new file could not be given the owner
    bool group = false;       // nor the group
    bool attributes = false;  // some extended attribute could not be set on it
    bool any() const { return more_names || owner || group || attributes; }
};

// user_fd open on the user file, user its fstat.
RenameLosses what_renaming_loses(int user_fd, const struct stat& user);
