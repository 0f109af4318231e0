// Varied sample users, for the demo and for test fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "userfile/user_record.h"

// count users, the same for the same seed.
std::vector<UserRecord> generate_users(long count, uint32_t seed);

// Writes records to path as a user file; false on failure.
bool write_user_file(const std::string& path, const std::vector<UserRecord>& users);
