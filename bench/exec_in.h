// For the benchmarks that run the real programs.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// In a forked child: runs argv (argv[0] the program's path) in dir.
[[noreturn]] inline void exec_in(const std::vector<std::string>& argv, const std::string& dir)
{
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs argv in dir with standard output into out_path (or left alone);
// the seconds it took, or a negative number when it failed. With detached,
// as from cron: no controlling terminal, standard input from /dev/null.
inline double timed_run(const std::vector<std::string>& argv, const std::string& dir,
                        const std::string& out_path = "", bool detached = false)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!out_path.empty()) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
        }
        if (detached) {
            setsid();
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
        }
        exec_in(argv, dir);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// A fresh directory under parent holding USERS.DAT, a user file of `users`
// records, read once into the page cache; removed with everything in it.
struct UserFileDir {
    std::string dir, users;
    UserFileDir(const std::string& parent, long count)
    {
        std::string pattern = parent + "/zim_bench_XXXXXX";
        dir = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        users = dir + "/USERS.DAT";
        timed_run({ZIM_MAKE_USERFILE, users, std::to_string(count)}, dir, "/dev/null");
        timed_run({"/bin/cp", users, dir + "/WARM.DAT"}, dir);
        std::filesystem::remove(dir + "/WARM.DAT");
    }
    ~UserFileDir()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    UserFileDir(const UserFileDir&) = delete;
    UserFileDir& operator=(const UserFileDir&) = delete;
};
