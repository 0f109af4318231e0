// One user of the bulletin-board system: a 128-byte record of its user
// file, held byte for byte as it lies in the file.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t RECORD_SIZE = 128;

// Every number is little-endian two's complement, which is also this
// machine's own order, so a record moves between file and memory as one
// block without conversion.
static_assert(std::endian::native == std::endian::little, "user records are little-endian");

struct UserRecord {
    char username[31];    // text, ends at its first zero byte if any
    char password[15];    // text; never shown
    int16_t security;     // the level the searches and the replace work on
    int16_t times_on;
    uint8_t opaque_1[12]; // the bulletin-board system's own bytes
    char city_state[24];
    uint8_t opaque_2[19];
    char last_on[14];
    int8_t last_dir[3];   // shown in the order [1], [2], [0]
    int16_t downloads;
    int16_t uploads;
    int16_t time_used;
};

static_assert(sizeof(UserRecord) == RECORD_SIZE);
static_assert(offsetof(UserRecord, username) == 0);
static_assert(offsetof(UserRecord, password) == 31);
static_assert(offsetof(UserRecord, security) == 46);
static_assert(offsetof(UserRecord, times_on) == 48);
static_assert(offsetof(UserRecord, opaque_1) == 50);
static_assert(offsetof(UserRecord, city_state) == 62);
static_assert(offsetof(UserRecord, opaque_2) == 86);
static_assert(offsetof(UserRecord, last_on) == 105);
static_assert(offsetof(UserRecord, last_dir) == 119);
static_assert(offsetof(UserRecord, downloads) == 122);
static_assert(offsetof(UserRecord, uploads) == 124);
static_assert(offsetof(UserRecord, time_used) == 126);

// A level as the two bytes a file holds it in, little-endian as a record.
inline int16_t level_from_bytes(const uint8_t* at)
{
    int16_t level;
    std::memcpy(&level, at, sizeof level);
    return level;
}

inline void level_to_bytes(int16_t level, uint8_t* at)
{
    std::memcpy(at, &level, sizeof level);
}

// Security values that mark records the level replace passes over.
constexpr int16_t SECURITY_RESERVED_A = -32000;
constexpr int16_t SECURITY_RESERVED_B = -1;

inline bool is_reserved_security(int16_t level)
{
    return level == SECURITY_RESERVED_A || level == SECURITY_RESERVED_B;
}

// The one record buffer: the record last read from the user file.
extern UserRecord TheUser;
