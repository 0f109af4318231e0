// The real zim_kor run without a terminal: standard input from /dev/null,
// standard output and error caught in files (or standard output into a
// given file or pipe), no controlling terminal, as from cron or a script.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct PlainRun {
    int status;       // exit status, or -1 when killed by a signal
    std::string out;  // empty when standard output went elsewhere
    std::string err;
};

struct PlainOptions {
    std::vector<std::string> words{};  // after the program's name
    std::string cwd{};
    std::vector<std::string> env{};    // "NAME=value", set on top of the caller's
    bool empty_env = false;            // as under env -i: env alone, nothing of the caller's
    int stdout_fd = -1;                // >= 0: standard output goes here
    // Set: standard output is a pipe, handed to this reader while the
    // program runs; the pipe is closed when the reader returns.
    std::function<void(int read_fd)> read_stdout{};
};

PlainRun run_plain(const PlainOptions& options);
