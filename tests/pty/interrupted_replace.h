// What a replace in place of one level by another, killed once its journal
// was whole and before it wrote a level, leaves beside the user file.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "4_in_place/journal.h"
#include "tests/support/user_bytes.h"
#include "userfile/level_changes.h"

// The journal of that replace beside the user file at path, whose records
// are bytes; a fixture that cannot be made, or in which no record holds
// from, fails the test.
inline void leave_interrupted_replace(const std::string& path, const std::string& bytes, int16_t from, int16_t to)
{
    const LevelChanges changes = changes_of(bytes, from, to);
    ASSERT_GT(changes.count, 0u);
    struct stat user {};
    ASSERT_EQ(::stat(path.c_str(), &user), 0);
    const int journal = write_journal(path, user, changes);
    ASSERT_GE(journal, 0);
    ::close(journal);
}
