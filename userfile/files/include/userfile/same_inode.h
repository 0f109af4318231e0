// Whether two looks at files (stat, lstat or fstat, taken by the caller)
// are at one file: the test every check of a name against a descriptor
// this run holds comes down to.
#pragma once
#include <sys/stat.h>

inline bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
