/* Counts the sleeps of the program it is preloaded into: each call of
   nanosleep or clock_nanosleep appends one byte to the file that
   ZIM_SLEEP_COUNT names, so the count stands however the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void count_one(void)
{
    const char* path = getenv("ZIM_SLEEP_COUNT");
    if (path == NULL)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, "z", 1) != 1) {
        /* one sleep uncounted: the test then finds too few */
    }
    close(fd);
}

int nanosleep(const struct timespec* wanted, struct timespec* left)
{
    static int (*real)(const struct timespec*, struct timespec*);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "nanosleep");
    count_one();
    return real(wanted, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wanted, struct timespec* left)
{
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "clock_nanosleep");
    count_one();
    return real(clock, flags, wanted, left);
}
