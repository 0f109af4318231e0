// A user file in a fresh directory with levels laid out for a replace in
// place, the scan that lists its changes, and the file as a replace must
// leave it.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"
#include "userfile/io_faults.h"
#include "userfile/io_seam.h"
#include "4_in_place/journal.h"
#include "userfile/level_changes.h"

namespace in_place_test {

constexpr int16_t FROM = 10;
constexpr int16_t TO = 20;

// count records, FROM at every record whose number is in at (and a
// reserved level beside them), the sample users' levels elsewhere kept
// away from FROM.
inline std::string levels_file(long count, const std::vector<size_t>& at)
{
    std::string bytes = bytes_of(generate_users(count, 11));
    for (size_t n = 0; n < static_cast<size_t>(count); ++n)
        if (security_at(bytes, n) == FROM)
            set_level(bytes, n, FROM + 1);
    for (size_t n : at)
        set_level(bytes, n, FROM);
    if (count > 2)
        set_level(bytes, 1, SECURITY_RESERVED_B);
    return bytes;
}

using ::changes_of;
// What the scan of a replace of FROM by TO lists, record by record.
inline LevelChanges changes_of(const std::string& bytes)
{
    return changes_of(bytes, FROM, TO);
}

inline void write_whole(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Puts bytes back into the file without giving it a new inode.
inline void overwrite(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

inline struct stat stat_of(int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    return status;
}

class InPlace : public ::testing::Test {
protected:
    void SetUp() override { io_seam_reset(); }
    void TearDown() override
    {
        io_seam_reset();
        if (fd >= 0)
            ::close(fd);
    }

    // The user file made of bytes, and opened as the commit has it.
    void make_user_file(const std::string& bytes)
    {
        write_whole(path, bytes);
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }

    TempDir dir;
    std::string path = dir.file("USERS.DAT");
    std::string journal = journal_path(path);
    int fd = -1;
};

}  // namespace in_place_test
