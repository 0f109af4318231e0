/* The searches' yardstick: the user file read in 1 MiB blocks and every
   whole record tested where it lies, by name text (letters a-z without
   case, within the name up to its zero byte) or by level.
   reader USERFILE name TEXT | reader USERFILE level N
   Writes the number of matches. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "record_rule.h"

static unsigned char block[BLOCK];

static int upper(int ch)
{
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

/* As the program tests a name: the rest compared only where the first
   letter matches and the text still fits. */
static int name_holds(const unsigned char* name, const char* text, size_t text_length)
{
    const size_t length = strnlen((const char*)name, 31);
    if (text_length == 0)
        return length > 0;
    const int first = upper((unsigned char)text[0]);
    for (size_t start = 0; start + text_length <= length; ++start) {
        if (upper(name[start]) != first)
            continue;
        size_t i = 1;
        while (i < text_length && upper(name[start + i]) == upper((unsigned char)text[i]))
            ++i;
        if (i == text_length)
            return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int by_name = strcmp(argv[2], "name") == 0;
    const int16_t level = (int16_t)atoi(argv[3]);
    const size_t text_length = strlen(argv[3]);
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0)
        return 1;
    long matches = 0;
    size_t kept = 0;
    for (;;) {
        const long got = fill(fd, block + kept, sizeof block - kept);
        if (got <= 0)
            break;
        const size_t filled = kept + (size_t)got;
        const size_t whole = filled - filled % RECORD;
        for (size_t at = 0; at < whole; at += RECORD)
            matches += by_name ? name_holds(block + at, argv[3], text_length) : level_of(block + at) == level;
        kept = filled - whole;
        memmove(block, block + whole, kept);
    }
    printf("%ld\n", matches);
    return 0;
}
