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
#include <functional>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "scripted/scripted_console.h"
#include "tests/support/commit_asked.h"
#include "tests/support/files.h"
#include "tests/support/program_exit.h"
#include "tests/support/machine.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "shell/program_reset.h"
#include "tools/usergen.h"
#include "userfile/commit.h"
#include "1_plan/commit_plan.h"
#include "userfile/io_faults.h"
#include "userfile/io_seam.h"
#include "userfile/work_file.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace userfile_test {

constexpr const char* WORK_FILE = "ZIM_KOR.OUT";

// Whole files compared, with a short report of where they part.
inline testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " expected, first difference at byte " << (at.first - actual.begin());
}

// count sample users followed by tail bytes of a partial record.
inline std::string user_file_bytes(long count, size_t tail = 0)
{
    std::string bytes = bytes_of(generate_users(count, 7));
    for (size_t i = 0; i < tail; ++i)
        bytes += static_cast<char>(0xC0 + i);
    return bytes;
}

// What the tests' scans hand the commit: the replace's value, which a
// test's scan fills as the program's does.
inline ScannedLevels test_scanned;

// The level replace as the program runs it: every whole record copied,
// the matching ones with the new level.
inline void copy_replacing(int16_t from, int16_t to)
{
    record = 0;
    while (read_user()) {
        if (replace_changes(TheUser.security, from)) {
            note_level_change(test_scanned.changes, static_cast<uint64_t>(record - 1), TheUser.security, to);
            TheUser.security = to;
        }
        write_user();
    }
}

// The last replace's outcome, as the tests read it.
inline CommitResult last_commit;

inline const char* commit_error()
{
    return last_commit.error.empty() ? nullptr : last_commit.error.c_str();
}

inline const char* commit_warning()
{
    return last_commit.warning.empty() ? nullptr : last_commit.warning.c_str();
}

// The replace around a scan the test gives; true when it committed.
inline bool replace_with(const std::function<void()>& scan, LockPatience patience = LOCK_PATIENCE)
{
    CommitOptions options = test_options;
    options.lock_patience = patience;
    last_commit = replace_user_file(scan, test_scanned, options);
    return last_commit.done;
}

// The commit of a copy the test has scanned already: the user file is
// locked and checked after the scan, as a replace that began late is.
// The changes that scan noted are the replace's.
inline bool commit_scanned_copy()
{
    const LevelChanges noted = test_scanned.changes;
    return replace_with([&] { test_scanned.changes = noted; });
}

// Closes and forgets everything, as a new run of the rename's scenarios.
inline void reset_for_rename()
{
    reset_test_userfile();
    test_options.mode = CommitMode::rename;
}

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_reset();
        script_reset();
        home = std::filesystem::current_path();
        scratch = std::make_unique<TempDir>();
        dir = scratch->path();
        std::filesystem::current_path(dir);
        // Most scenarios here are those of the rename and its work file;
        // the replace in place has fixtures of its own.
        test_options.mode = CommitMode::rename;
    }

    void TearDown() override
    {
        reset_test_userfile();
        last_commit = CommitResult{};
        std::filesystem::current_path(home);
        more_dirs.clear();
        scratch.reset();
    }

    // Another fresh directory under base, removed after the test.
    const std::string& another_dir(const std::string& base = temp_base())
    {
        return more_dirs.emplace_back(base).path();
    }

    // For a test that runs the commit as another user, who must reach its
    // files: the directory, with what it holds so far, moves where others
    // may pass through (base_others_reach).
    void move_where_others_reach()
    {
        const std::string base = base_others_reach();
        if (base == temp_base())
            return;
        auto moved = std::make_unique<TempDir>(base);
        std::filesystem::copy(dir, moved->path(), std::filesystem::copy_options::recursive |
                                                      std::filesystem::copy_options::copy_symlinks);
        std::filesystem::current_path(moved->path());
        dir = moved->path();
        scratch = std::move(moved);  // the old directory goes, with what it held
    }

    // Opens both files with the user file under this name.
    void open_as(const std::string& name)
    {
        user_name = name;
        InName = user_name.c_str();
        open_test_files();
    }

    std::filesystem::path home;
    std::unique_ptr<TempDir> scratch;  // the test's current directory
    std::string dir;  // its path
    std::list<TempDir> more_dirs;  // another_dir's
    std::string user_name;
};

// The level replace most scenarios make, and the bytes of a user file
// before it and after it.
constexpr int16_t FROM = 10;
constexpr int16_t TO = 42;

class ReplacedUserFiles : public UserFiles {
protected:
    // count sample users and tail bytes of a partial record.
    void make_bytes(long count, size_t tail)
    {
        old_bytes = user_file_bytes(count, tail);
        new_bytes = replaced(old_bytes, FROM, TO);
    }

    std::string old_bytes, new_bytes;
};

}  // namespace userfile_test
