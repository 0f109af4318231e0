// A test's body run in a child process, for what must happen in another
// process (a lock holder, a run killed at a chosen call, another uid).
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// The child's exit status, or 128 plus the signal that ended it.
inline int in_child_process(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
