#include "tools/usergen.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

const char* const FIRST[] = {"JOHN", "Mary", "PETER", "linda", "Kees", "ANNE", "Jan", "WILLEM",
                             "Sysop", "BOB", "alice", "Henk", "FRED", "Greta", "MIKE", "Tom"};
const char* const LAST[] = {"SMITH", "de Vries", "JANSEN", "Bakker", "o'brien", "MULDER",
                            "Visser", "JONES", "van Dijk", "MEIJER", "Brown", "DE BOER"};
const char* const CITIES[] = {"AMSTERDAM, NH", "Utrecht, UT", "ROTTERDAM", "Austin, TX",
                              "Boston, MA", "DEN HAAG, ZH", "Leeds, UK", "Ghent, BE"};
// Repeats act as weights: 10 fills three of the twelve places, so it is picked a quarter of the
// time.
const int16_t LEVELS[] = {5, 10, 10, 10, 20, 20, 30, 50, 80, 99, 100, 255};

// Text of N or more characters is cut and leaves no zero byte at the end.
template <size_t N>
void put_text(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

template <typename T, size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N])
{
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

UserRecord make_user(std::mt19937& rng)
{
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    auto number = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // One draw after the other, in a stated order: the operands of a + or
    // the arguments of a call are drawn in whatever order the compiler
    // likes, and the same seed must give the same users from g++ and clang.
    const char* const last = pick(rng, LAST);
    const char* const first = pick(rng, FIRST);
    put_text(u.username, std::string(first) + " " + last);
    if (number(0, 40) == 0)  // a name that fills its field, with no zero byte
        std::memset(u.username, 'X', sizeof u.username);
    put_text(u.password, "PW" + std::to_string(number(1000, 999999)));
    const int kind = number(0, 49);
    u.security = kind == 0 ? SECURITY_RESERVED_A : kind == 1 ? SECURITY_RESERVED_B : pick(rng, LEVELS);
    u.times_on = static_cast<int16_t>(number(0, 32767));
    for (auto& b : u.opaque_1)
        b = static_cast<uint8_t>(number(0, 255));
    put_text(u.city_state, pick(rng, CITIES));
    for (auto& b : u.opaque_2)
        b = static_cast<uint8_t>(number(0, 255));
    const int month = number(1, 12), day = number(1, 28), year = number(85, 99);
    const int minute = number(0, 59), hour = number(0, 23);
    char last_on[16];
    std::snprintf(last_on, sizeof last_on, "%02d-%02d-%02d %02d:%02d", month, day, year, hour, minute);
    put_text(u.last_on, last_on);
    u.last_dir[0] = static_cast<int8_t>(year);
    u.last_dir[1] = static_cast<int8_t>(month);
    u.last_dir[2] = static_cast<int8_t>(day);
    u.downloads = static_cast<int16_t>(number(0, 5000));
    u.uploads = static_cast<int16_t>(number(0, 800));
    u.time_used = static_cast<int16_t>(number(0, 600));
    return u;
}

}  // namespace

std::vector<UserRecord> generate_users(long count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<UserRecord> users;
    // count must not be negative: the cast would turn it into a huge size.
    users.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        users.push_back(make_user(rng));
    return users;
}

bool write_user_file(const std::string& path, const std::vector<UserRecord>& users)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(users.data(), sizeof(UserRecord), users.size(), f) == users.size();
    // fclose comes first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && written;
}
