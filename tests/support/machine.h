// What a test needs of the machine it runs on, so that a test this
// machine cannot set up skips with the reason instead of failing.
#pragma once
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// Whether a program of this name can be run from PATH.
inline bool on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The exit status a child gives when the kernel refuses it another user
// (setuid or setgid refused, as in a container without root's powers).
constexpr int USER_CHANGE_REFUSED = 77;

// The exit status a child that became another user gives when it cannot
// find the path of its own current directory, as a replace must: a
// directory above it is closed to that user (a TMPDIR of mode 0700).
constexpr int PATH_CLOSED_TO_USER = 78;
inline bool current_path_reachable()
{
    char path[PATH_MAX];
    struct stat here;
    // The kernel gives the path whatever the directories above allow; a
    // look along it needs them all open.
    return ::getcwd(path, sizeof path) != nullptr && ::stat(path, &here) == 0;
}
constexpr const char* PATH_CLOSED_REASON =
    "uid 65534 cannot find the test directory's path: a directory above it is closed to others";
