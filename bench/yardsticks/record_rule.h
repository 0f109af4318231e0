/* What every yardstick shares with the program: the record and the
   replace's rule, written as plainly as C allows. */
#ifndef RECORD_RULE_H
#define RECORD_RULE_H

#include <stdint.h>
#include <string.h>

enum { RECORD = 128, LEVEL_AT = 46, BLOCK = 1 << 20 };

static inline int16_t level_of(const unsigned char* record)
{
    int16_t level;
    memcpy(&level, record + LEVEL_AT, sizeof level);
    return level;
}

static inline int reserved(int16_t level)
{
    return level == -32000 || level == -1;
}

/* Reads until the buffer is full or the file ends; the bytes read, or -1. */
long fill(int fd, unsigned char* buffer, size_t size);

#endif
