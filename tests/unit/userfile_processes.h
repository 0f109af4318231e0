// Other processes around a run: a forked child ordered by pipes, the real
// program run to its end, and a whole replace as the program runs it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scripted/scripted_console.h"
#include "userfile_fixture.h"

namespace userfile_test {

// A forked child that runs body and exits with its result; it can tell
// the parent it reached a point and wait there for leave to go on.
class Child {
public:
    explicit Child(const std::function<int(Child&)>& body)
    {
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            int status = 99;
            try {
                status = as_the_program_ends([&] { return body(*this); });
            } catch (const ProgramExit& e) {
                status = e.status;
            } catch (...) {
            }
            ::_exit(status);
        }
        ::close(up[1]);
        ::close(down[0]);
    }
    ~Child()
    {
        if (!reaped)
            finish();
    }
    // In the child: tell the parent, then wait for it.
    void reached()
    {
        const char byte = 'r';
        if (::write(up[1], &byte, 1) != 1)
            ::_exit(98);
        char go;
        if (::read(down[0], &go, 1) < 0)  // the end of the pipe says go
            ::_exit(97);
    }
    // In the parent: true when the child stopped at reached(), false when
    // it ended first.
    bool wait_reached()
    {
        char byte;
        return ::read(up[0], &byte, 1) == 1;
    }
    // In the parent: true once the child has stopped (SIGSTOP), false when
    // it ended first.
    bool wait_stopped()
    {
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid)
            return false;
        if (WIFSTOPPED(status))
            return true;
        ended = status;
        return false;
    }
    // In the parent: lets it go on (at the end of the pipe, and from a
    // stop) and gives its exit status.
    int finish()
    {
        ::close(down[1]);
        int status = ended.value_or(0);
        if (!ended) {
            ::kill(pid, SIGCONT);
            ::waitpid(pid, &status, 0);
        }
        ::close(up[0]);
        reaped = true;
        return exit_status(status);
    }

private:
    static int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

    int up[2], down[2];
    pid_t pid;
    bool reaped = false;
    std::optional<int> ended;  // the wait status, once wait_stopped saw the end
};

struct Ran {
    int status;
    std::string err;
};

// The real program in dir with these words, no terminal, standard error
// read. With give_up_seconds, a run that hangs is ended by SIGALRM then
// (status 142) instead of hanging the test.
inline Ran run_program(const std::string& dir, const std::vector<std::string>& words, unsigned give_up_seconds = 0)
{
    int err[2];
    if (::pipe(err) != 0)
        return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        if (give_up_seconds > 0)
            ::alarm(give_up_seconds);  // kept across the exec
        std::vector<char*> argv{const_cast<char*>(ZIM_KOR_BINARY)};
        for (const auto& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execv(ZIM_KOR_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    Ran ran{0, ""};
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        ran.err.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Error lines begin with the program's name where the console adds it.
inline std::string without_program_name(const std::string& line)
{
    const std::string name = "zim_kor: ";
    return line.compare(0, name.size(), name) == 0 ? line.substr(name.size()) : line;
}

// A file last written well before the run, as a user file usually is: a
// write during the run then always gives it another time.
inline void write_old_file(const std::string& path, const std::string& bytes)
{
    write_bytes(path, bytes);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
}

// A whole replace as the program runs it; true when it committed.
inline bool replace_run(const std::string& name, int16_t from, int16_t to)
{
    InName = name.c_str();
    open_test_files();
    const bool done = replace_with([&] { copy_replacing(from, to); });
    close_files();
    remove_work_file();
    return done;
}

}  // namespace userfile_test
