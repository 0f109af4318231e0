// Sample users with the names and levels a scenario needs.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/usergen.h"
#include "userfile/user_record.h"

struct Named {
    const char* name;
    int16_t security;
};

// Sample users (seeded as make_userfile's) bearing these names and levels.
template <size_t N>
std::vector<UserRecord> named_users(const Named (&people)[N], uint32_t seed)
{
    std::vector<UserRecord> users = generate_users(static_cast<long>(N), seed);
    for (size_t i = 0; i < N; ++i) {
        std::memset(users[i].username, 0, sizeof users[i].username);
        std::memcpy(users[i].username, people[i].name, std::strlen(people[i].name));
        users[i].security = people[i].security;
    }
    return users;
}
