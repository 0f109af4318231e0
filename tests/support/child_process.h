// The tests' one way to another process: a forked child that runs a body
// and exits with its result, for what must happen in another process (a
// lock holder, a run killed at a chosen call, another uid, the real
// program run by exec). Parent and child are ordered by two pipes, never
// by time: the child tells the parent it reached a point and waits there
// until the parent lets it go on.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

// A wait status as the tests read it: the exit status, or 128 plus the
// signal that ended the process, as a shell gives it.
inline int exit_status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

class ChildProcess {
public:
    using Body = std::function<int(ChildProcess&)>;

    // Forks; the child runs body and exits with its result (99 when it
    // throws). The pipes close on an exec, so a program the body execs
    // holds none of them.
    explicit ChildProcess(const Body& body) { start(body); }
    explicit ChildProcess(const std::function<int()>& body) : ChildProcess(Body([body](ChildProcess&) { return body(); }))
    {
    }
    ~ChildProcess() { finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // In the child: tells the parent, then waits for it.
    void reached()
    {
        tell();
        if (!wait_go() && errno != 0)
            ::_exit(97);
    }
    // In the child: one word to the parent.
    void tell() { tell('r'); }
    // In the child: one byte of its own to the parent (wait_told).
    void tell(char byte)
    {
        if (::write(up_[1], &byte, 1) != 1)
            ::_exit(98);
    }
    // In the child: true when the parent let it go once (let_go), false
    // when the parent is done with it (finish) or gone.
    bool wait_go()
    {
        char go;
        errno = 0;
        return ::read(down_[0], &go, 1) == 1;
    }

    // In the parent: true when the child told it (tell, reached), false
    // when the child ended first.
    bool wait_reached() { return wait_told().has_value(); }
    // In the parent: the byte the child told, none when it ended first.
    std::optional<char> wait_told()
    {
        char byte;
        if (::read(up_[0], &byte, 1) != 1)
            return std::nullopt;
        return byte;
    }
    // In the parent: lets a child waiting in wait_go go on once.
    bool let_go()
    {
        const char go = 'g';
        return ::write(down_[1], &go, 1) == 1;
    }
    // In the parent: true once the child has stopped (SIGSTOP), false when
    // it ended first.
    bool wait_stopped()
    {
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_)
            return false;
        if (WIFSTOPPED(status))
            return true;
        ended_ = status;
        return false;
    }
    // In the parent: whether it has ended, without waiting for it.
    bool has_ended()
    {
        int status = 0;
        if (!ended_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            ended_ = status;
        return ended_.has_value();
    }
    // In the parent: lets it go on for good (at the end of the pipe, and
    // from a stop), waits for its end and gives its wait status.
    int finish_wait_status()
    {
        if (reaped_ || pid_ < 0)
            return ended_.value_or(0);
        ::close(down_[1]);
        int status = ended_.value_or(0);
        if (!ended_) {
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, &status, 0);
        }
        ::close(up_[0]);
        ended_ = status;
        reaped_ = true;
        return status;
    }
    // The same, as an exit status (exit_status_of).
    int finish() { return exit_status_of(finish_wait_status()); }

protected:
    // For a kind of child that wraps every body: it starts once built.
    ChildProcess() = default;
    void start(const Body& body)
    {
        if (::pipe2(up_, O_CLOEXEC) != 0 || ::pipe2(down_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(up_[0]);
            ::close(down_[1]);
            int status = 99;
            try {
                status = body(*this);
            } catch (...) {
            }
            ::_exit(status);
        }
        ::close(up_[1]);
        ::close(down_[0]);
    }

private:
    int up_[2] = {-1, -1}, down_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::optional<int> ended_;  // the wait status, once the end was seen
};

// The child's exit status, or 128 plus the signal that ended it.
inline int in_child_process(const std::function<int()>& body)
{
    return ChildProcess(body).finish();
}
