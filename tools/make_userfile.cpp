// make_userfile PATH COUNT [SEED]: writes COUNT varied sample users.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/usergen.h"

namespace {

// A file of 16 GiB at most: a mistyped count must not fill the disk.
constexpr uint64_t MOST_USERS = (uint64_t{16} << 30) / sizeof(UserRecord);
static_assert(MOST_USERS == 134217728, "the usage text names this count");
constexpr uint64_t MOST_SEED = UINT32_MAX;
constexpr int EXIT_USAGE = 64;
constexpr char USAGE[] = "usage: make_userfile PATH COUNT [SEED]\n"
                         "  COUNT  users to write, 0 to 134217728 (a file of 16 GiB)\n"
                         "  SEED   0 to 4294967295, 1 when not given\n";

// Decimal digits alone, nothing before or after them, at most most.
bool whole_number(const char* word, uint64_t most, uint64_t& value)
{
    if (*word == '\0')
        return false;
    value = 0;
    for (const char* p = word; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (most - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool refused(const char* what, const char* word, uint64_t most)
{
    std::fprintf(stderr, "make_userfile: %s '%s' is not a whole number from 0 to %llu\n%s", what, word,
                 static_cast<unsigned long long>(most), USAGE);
    return false;
}

bool read_words(int argc, char** argv, uint64_t& count, uint32_t& seed)
{
    if (argc < 3 || argc > 4) {
        std::fputs(USAGE, stderr);
        return false;
    }
    if (!whole_number(argv[2], MOST_USERS, count))
        return refused("COUNT", argv[2], MOST_USERS);
    uint64_t seed_given = 1;
    if (argc == 4 && !whole_number(argv[3], MOST_SEED, seed_given))
        return refused("SEED", argv[3], MOST_SEED);
    seed = static_cast<uint32_t>(seed_given);
    return true;
}

int failed(const char* doing, const char* path, int error)
{
    std::fprintf(stderr, "make_userfile: %s %s: %s\n", doing, path, std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t count = 0;
    uint32_t seed = 1;
    if (!read_words(argc, argv, count, seed))
        return EXIT_USAGE;
    const char* path = argv[1];
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return failed("cannot create", path, errno);
    // Large files are written in slices so memory stays small.
    const uint64_t slice = 65536;
    for (uint64_t done = 0; done < count; done += slice) {
        const uint64_t n = count - done < slice ? count - done : slice;
        auto users = generate_users(static_cast<long>(n), seed + static_cast<uint32_t>(done / slice));
        if (std::fwrite(users.data(), sizeof(UserRecord), users.size(), f) != users.size()) {
            const int error = errno;
            std::fclose(f);
            return failed("cannot write", path, error);
        }
    }
    if (std::fclose(f) != 0)
        return failed("cannot write", path, errno);
    return 0;
}
