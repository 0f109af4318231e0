// For the benchmarks that run the real programs.
#pragma once
#include <string>
#include <unistd.h>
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
