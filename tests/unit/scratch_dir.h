// A fresh directory that a test works in, entered on construction and
// removed on destruction: the work file always lies in the current
// directory, so every scenario needs one of its own.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

struct ScratchDir {
    std::filesystem::path home;  // the directory to go back to
    std::filesystem::path path;  // the scratch directory itself

    explicit ScratchDir(const std::string& prefix)
        : home(std::filesystem::current_path())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        path = pattern;
        std::filesystem::current_path(path);
    }

    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(home, ignored);
        std::filesystem::remove_all(path, ignored);
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};
