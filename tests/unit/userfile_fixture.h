// The user file and the work file, each scenario in a fresh directory of
// its own that is also the current directory (the work file lies there).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/scripted_console.h"
#include "shell/zim_kor.h"
#include "tools/usergen.h"
#include "userfile/io_seam.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace userfile_test {

constexpr const char* WORK_FILE = "ZIM_KOR.OUT";

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whole files compared, with a short report of where they part.
inline testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " expected, first difference at byte " << (at.first - actual.begin());
}

inline std::string bytes_of(const std::vector<UserRecord>& users)
{
    return std::string(reinterpret_cast<const char*>(users.data()), users.size() * RECORD_SIZE);
}

// count sample users followed by tail bytes of a partial record.
inline std::string user_file_bytes(long count, size_t tail = 0)
{
    std::string bytes = bytes_of(generate_users(count, 7));
    for (size_t i = 0; i < tail; ++i)
        bytes += static_cast<char>(0xC0 + i);
    return bytes;
}

inline int16_t security_at(const std::string& bytes, size_t n)
{
    int16_t level;
    std::memcpy(&level, bytes.data() + n * RECORD_SIZE + 46, sizeof level);
    return level;
}

// What a replace of one level by another must make of a file's bytes.
inline std::string replaced(std::string bytes, int16_t from, int16_t to)
{
    for (size_t n = 0; n < bytes.size() / RECORD_SIZE; ++n)
        if (security_at(bytes, n) == from)
            std::memcpy(bytes.data() + n * RECORD_SIZE + 46, &to, sizeof to);
    return bytes;
}

// The level replace as the program runs it: every whole record copied,
// the matching ones with the new level.
inline void copy_replacing(int16_t from, int16_t to)
{
    record = 0;
    while (read_user()) {
        if (TheUser.security == from)
            TheUser.security = to;
        write_user();
    }
}

inline std::string make_temp_dir(const std::string& base)
{
    std::string path = base + "/zim_kor_test_XXXXXX";
    if (::mkdtemp(path.data()) == nullptr)
        ADD_FAILURE() << "cannot make a directory under " << base;
    return path;
}

inline std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_reset();
        userfile_reset();
        end_file_failures_with(end_on_file_failure);  // as the program chooses
        home = std::filesystem::current_path();
        dir = make_temp_dir("/tmp");
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        userfile_reset();
        std::filesystem::current_path(home);
        for (const auto& d : cleanup)
            std::filesystem::remove_all(d);
        std::filesystem::remove_all(dir);
    }

    // Opens both files with the user file under this name.
    void open_as(const std::string& name)
    {
        user_name = name;
        InName = user_name.c_str();
        open_files();
    }

    std::filesystem::path home;
    std::string dir;
    std::vector<std::string> cleanup;  // more directories to remove
    std::string user_name;
};

}  // namespace userfile_test
