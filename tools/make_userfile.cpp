// make_userfile PATH COUNT [SEED]: writes COUNT varied sample users.
#include <cstdio>
#include <cstdlib>

#include "tools/usergen.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_userfile PATH COUNT [SEED]\n");
        return 2;
    }
    // Text without leading digits counts as 0, which leaves an empty file.
    const long count = std::strtol(argv[2], nullptr, 10);
    const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1;
    // Large files are written in slices so memory stays small.
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || count < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long slice = 65536;
    for (long done = 0; done < count; done += slice) {
        // The last slice takes the remainder: 70000 users go out as 65536 and then 4464.
        const long n = count - done < slice ? count - done : slice;
        // Each slice has its own seed, so with seed 1 the second slice uses 2 instead of repeating
        // the first slice's users.
        auto users = generate_users(n, seed + static_cast<uint32_t>(done / slice));
        if (std::fwrite(users.data(), sizeof(UserRecord), users.size(), f) != users.size()) {
            std::perror(argv[1]);
            return 1;
        }
    }
    // Buffered bytes may be written only here, so a full disk can first show now.
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
