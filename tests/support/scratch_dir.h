// Fresh directories for tests, under TMPDIR when it is set (else /tmp),
// or under a base a test names (another filesystem, say).
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

inline std::string temp_base()
{
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && base[0] != '\0' ? base : "/tmp";
}

// Whether others (a user neither owner nor in the group) may pass through
// every directory from the root down to path.
inline bool others_pass_through(const std::string& path)
{
    std::filesystem::path at = std::filesystem::absolute(path);
    for (;;) {
        struct stat entry;
        if (::stat(at.c_str(), &entry) != 0 || (entry.st_mode & S_IXOTH) == 0)
            return false;
        if (at == at.root_path())
            return true;
        at = at.parent_path();
    }
}

// The base for the files of a test that runs a commit as another user,
// who must reach them: temp_base() where others may pass through it, else
// /tmp (a TMPDIR of mode 0700, say). The test's own directory there is
// made as ever, opened to that user by the test and removed after it.
inline std::string base_others_reach()
{
    return others_pass_through(temp_base()) ? temp_base() : "/tmp";
}

constexpr char SHM[] = "/dev/shm";

// Where directories on another filesystem than temp_base() can be made,
// to put files across a filesystem boundary: /dev/shm when it is such a
// writable directory, else empty.
inline std::string other_filesystem_base()
{
    struct stat shm, tmp;
    const std::string base = temp_base();
    if (::stat(SHM, &shm) != 0 || ::stat(base.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access(SHM, W_OK) != 0)
        return "";
    return SHM;
}

// The base a test names: empty for temp_base(), SHM for the other
// filesystem (empty again when there is none).
inline std::string scratch_base(const std::string& named)
{
    return named.empty() ? temp_base() : named == SHM ? other_filesystem_base() : named;
}

constexpr char NO_OTHER_FILESYSTEM[] = "no writable /dev/shm on another filesystem than the temporary directory";

// The tests' one temporary directory: a fresh directory under base,
// removed with everything in it when this goes. Entered, it is the
// current directory from the start, and the one before it is current
// again when this goes: the work file always lies in the current
// directory, so every scenario of a replace needs one of its own.
class TempDir {
public:
    enum Entered { entered };

    explicit TempDir(const std::string& base = temp_base(), const std::string& prefix = "zim_kor_test")
        : path_(make_scratch_dir(base, prefix))
    {
    }
    TempDir(Entered, const std::string& prefix) : TempDir(temp_base(), prefix)
    {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!home_.empty())
            std::filesystem::current_path(home_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    // A new directory under base; throws std::runtime_error when none can
    // be made.
    static std::string make_scratch_dir(const std::string& base, const std::string& prefix)
    {
        std::string pattern = base + "/" + prefix + "_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a directory under " + base + ": " + std::strerror(errno));
        return pattern;
    }

    std::string path_;
    std::filesystem::path home_;  // the directory to go back to, when entered
};
