// Other processes around a run: a child process that runs as the program
// does, the real program run to its end, and a whole replace as the
// program runs it.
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
#include "tests/support/child_process.h"
#include "userfile_fixture.h"

namespace userfile_test {

// A child process whose body runs as the program runs it: a file failure
// or an early end of the run is the child's exit status.
class Child : public ChildProcess {
public:
    explicit Child(const std::function<int(Child&)>& body)
    {
        start([this, body](ChildProcess&) {
            try {
                return as_the_program_ends([&] { return body(*this); });
            } catch (const ProgramExit& e) {
                return e.status;
            }
        });
    }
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
    ChildProcess program([&] {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        if (::chdir(dir.c_str()) != 0)
            return 126;
        if (give_up_seconds > 0)
            ::alarm(give_up_seconds);  // kept across the exec
        std::vector<char*> argv{const_cast<char*>(ZIM_KOR_BINARY)};
        for (const auto& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execv(ZIM_KOR_BINARY, argv.data());
        return 127;
    });
    ::close(err[1]);
    Ran ran{0, ""};
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        ran.err.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    ran.status = program.finish();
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
