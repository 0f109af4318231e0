// What a test needs of the machine it runs on, so that a test this
// machine cannot set up skips with the reason instead of failing.
#pragma once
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
