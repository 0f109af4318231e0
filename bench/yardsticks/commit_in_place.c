/* The least a crash-safe replace written in place can do: read the user
   file in 1 MiB blocks noting the offset of every whole record that holds
   the level replaced, write the two levels and those offsets to a journal
   beside it, fsync the journal and the directory (the journal is on the
   disk before the first byte of the user file changes), write each
   level's two bytes with pwrite, fsync the user file, remove the journal
   and fsync the directory again.

   The last fsync is part of the least: a journal that a power cut brings
   back would be finished by the next run, over whatever another writer
   has since done to those levels.

   Journal, in the machine's byte order: the level replaced and its
   replacement (int16 each, then 4 bytes of zero), the count of changes
   (uint64), then the offset of each record changed (uint64). It is
   complete when it is as long as its count says.
   commit_in_place USERFILE FROM TO */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "record_rule.h"

static unsigned char block[BLOCK];

struct offsets {
    uint64_t* at;
    size_t count, room;
};

static int note(struct offsets* found, uint64_t offset)
{
    if (found->count == found->room) {
        const size_t room = found->room ? 2 * found->room : 4096;
        uint64_t* grown = realloc(found->at, room * sizeof *grown);
        if (grown == NULL)
            return -1;
        found->at = grown;
        found->room = room;
    }
    found->at[found->count++] = offset;
    return 0;
}

/* Every whole record holding from; 0, or -1 when a read failed. A block
   is a whole number of records, so only the file's last one can end in
   part of a record. */
static int scan(int fd, int16_t from, struct offsets* found)
{
    for (uint64_t base = 0;; base += BLOCK) {
        const long got = fill(fd, block, sizeof block);
        if (got < 0)
            return -1;
        for (size_t at = 0; at + RECORD <= (size_t)got; at += RECORD) {
            const int16_t level = level_of(block + at);
            if (!reserved(level) && level == from && note(found, base + at) != 0)
                return -1;
        }
        if ((size_t)got < sizeof block)
            return 0;
    }
}

static int write_journal(const char* path, int dir, int16_t from, int16_t to, const struct offsets* found)
{
    struct {
        int16_t from, to;
        uint32_t zero;
        uint64_t count;
    } head = {from, to, 0, found->count};
    const size_t size = found->count * sizeof *found->at;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int written = fd >= 0 && write(fd, &head, sizeof head) == (ssize_t)sizeof head &&
                        (size == 0 || write(fd, found->at, size) == (ssize_t)size) && fsync(fd) == 0;
    return fd >= 0 && close(fd) == 0 && written && fsync(dir) == 0 ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int16_t from = (int16_t)atoi(argv[2]), to = (int16_t)atoi(argv[3]);
    char journal[4096], directory[4096];
    snprintf(journal, sizeof journal, "%s.journal", argv[1]);
    snprintf(directory, sizeof directory, "%s", argv[1]);
    const int fd = open(argv[1], O_RDWR);
    const int dir = open(dirname(directory), O_RDONLY | O_DIRECTORY);
    struct offsets found = {NULL, 0, 0};
    if (fd < 0 || dir < 0 || scan(fd, from, &found) != 0 || write_journal(journal, dir, from, to, &found) != 0)
        return 1;
    for (size_t n = 0; n < found.count; ++n)
        if (pwrite(fd, &to, sizeof to, (off_t)(found.at[n] + LEVEL_AT)) != (ssize_t)sizeof to)
            return 1;
    if (fsync(fd) != 0 || unlink(journal) != 0 || fsync(dir) != 0)
        return 1;
    free(found.at);
    close(fd);
    close(dir);
    return 0;
}
