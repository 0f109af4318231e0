#include "tests/pty/plain_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/child_process.h"

namespace {

[[noreturn]] void exec_zim_kor(const PlainOptions& options, const std::string& out_path, const std::string& err_path)
{
    setsid();
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
        _exit(126);
    if (options.empty_env)
        clearenv();
    // putenv keeps the pointer, not a copy, so the strings must live until execv; options outlives
    // this call.
    for (const std::string& setting : options.env)
        putenv(const_cast<char*>(setting.c_str()));
    const int in = open("/dev/null", O_RDONLY);
    const int out = options.stdout_fd >= 0 ? options.stdout_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<std::string> args = options.words;
    args.insert(args.begin(), zim_kor_binary());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

PlainRun run_plain(const PlainOptions& options)
{
    TempDir capture;
    const std::string out_path = capture.file("out"), err_path = capture.file("err");
    PlainOptions child = options;
    int pipe_ends[2] = {-1, -1};
    if (options.read_stdout && pipe(pipe_ends) == 0)
        child.stdout_fd = pipe_ends[1];
    ChildProcess program([&]() -> int {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        exec_zim_kor(child, out_path, err_path);
    });
    if (pipe_ends[0] >= 0) {
        close(pipe_ends[1]);
        options.read_stdout(pipe_ends[0]);
        close(pipe_ends[0]);
    }
    const int status = program.finish_wait_status();
    return PlainRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    child.stdout_fd >= 0 ? std::string() : read_file(out_path), read_file(err_path)};
}
