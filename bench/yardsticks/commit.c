/* The least a safe replace can do: read the user file in 1 MiB blocks,
   patch the level of every whole record, write a new file beside it,
   fsync it, rename it over the old one and fsync the directory.
   commit USERFILE FROM TO */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "record_rule.h"

static unsigned char block[BLOCK];

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int16_t from = (int16_t)atoi(argv[2]), to = (int16_t)atoi(argv[3]);
    char fresh[4096], directory[4096];
    snprintf(fresh, sizeof fresh, "%s.new", argv[1]);
    snprintf(directory, sizeof directory, "%s", argv[1]);
    const int in = open(argv[1], O_RDONLY);
    const int out = open(fresh, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0)
        return 1;
    size_t kept = 0;
    for (;;) {
        const long got = fill(in, block + kept, sizeof block - kept);
        if (got < 0)
            return 1;
        const size_t filled = kept + (size_t)got;
        const size_t whole = filled - filled % RECORD;
        for (size_t at = 0; at < whole; at += RECORD) {
            const int16_t level = level_of(block + at);
            if (!reserved(level) && level == from)
                memcpy(block + at + LEVEL_AT, &to, sizeof to);
        }
        if (write(out, block, got == 0 ? filled : whole) < 0)
            return 1;
        if (got == 0)
            break;
        kept = filled - whole;
        memmove(block, block + whole, kept);
    }
    if (fsync(out) != 0 || close(out) != 0 || rename(fresh, argv[1]) != 0)
        return 1;
    close(in);
    const int dir = open(dirname(directory), O_RDONLY | O_DIRECTORY);
    return dir < 0 || fsync(dir) != 0;
}
