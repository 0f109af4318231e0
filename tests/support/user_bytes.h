// User files as bytes, and what a replace of one level by another must
// make of them: the reference the tests hold the program's replace to.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "userfile/level_changes.h"
#include "userfile/user_record.h"

inline std::string bytes_of(const std::vector<UserRecord>& users)
{
    return std::string(reinterpret_cast<const char*>(users.data()), users.size() * sizeof(UserRecord));
}

// Whether a replace of level from by another changes a user of this
// level: a reserved level stays, whatever from is.
inline bool replace_changes(int16_t level, int16_t from)
{
    return !is_reserved_security(level) && level == from;
}

// Every user of level from at level to; the reserved levels stay.
inline std::vector<UserRecord> replaced(std::vector<UserRecord> users, int16_t from, int16_t to)
{
    for (UserRecord& u : users)
        if (replace_changes(u.security, from))
            u.security = to;
    return users;
}

constexpr size_t SECURITY_OFFSET = 46;  // of the level in a record

inline int16_t security_at(const std::string& bytes, size_t n)
{
    int16_t level;
    std::memcpy(&level, bytes.data() + n * RECORD_SIZE + SECURITY_OFFSET, sizeof level);
    return level;
}

inline void set_level(std::string& bytes, size_t n, int16_t level)
{
    std::memcpy(bytes.data() + n * RECORD_SIZE + SECURITY_OFFSET, &level, sizeof level);
}

// The changes that replace makes of a file's bytes, whole records only,
// in record order: the list its scan hands to the commit.
inline LevelChanges changes_of(const std::string& bytes, int16_t from, int16_t to)
{
    LevelChanges changes;
    for (size_t n = 0; n < bytes.size() / RECORD_SIZE; ++n)
        if (replace_changes(security_at(bytes, n), from))
            add_change(changes, {n, from, to});
    return changes;
}

// The same replace made on a file's bytes: a partial record at the end
// stays as it is.
inline std::string replaced(std::string bytes, int16_t from, int16_t to)
{
    for (size_t n = 0; n < bytes.size() / RECORD_SIZE; ++n)
        if (replace_changes(security_at(bytes, n), from))
            set_level(bytes, n, to);
    return bytes;
}
