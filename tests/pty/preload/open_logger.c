/* Logs every path the program it is preloaded into opens, one a line, to
   the file that ZIM_OPEN_LOG names: a test reads what the program looked
   at without tracing it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static void log_path(const char* path)
{
    const char* log = getenv("ZIM_OPEN_LOG");
    if (log == NULL || path == NULL)
        return;
    /* The raw call, so the log's own open is never logged or intercepted. */
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const size_t length = strlen(path);
    if (write(fd, path, length) != (ssize_t)length || write(fd, "\n", 1) != 1) {
        /* a path unlogged: the test then misses it */
    }
    close(fd);
}

static mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open_2_fn)(const char*, int);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef DIR* (*opendir_fn)(const char*);

#define NEXT(name, type) \
    static type real; \
    if (real == NULL) \
    *(void**)&real = dlsym(RTLD_NEXT, name)

int open(const char* path, int flags, ...)
{
    NEXT("open", open_fn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    log_path(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    NEXT("open64", open_fn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    log_path(path);
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    NEXT("openat", openat_fn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    log_path(path);
    return real(dir, path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    NEXT("__open_2", open_2_fn);
    log_path(path);
    return real(path, flags);
}

int __open64_2(const char* path, int flags)
{
    NEXT("__open64_2", open_2_fn);
    log_path(path);
    return real(path, flags);
}

FILE* fopen(const char* path, const char* mode)
{
    NEXT("fopen", fopen_fn);
    log_path(path);
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    NEXT("fopen64", fopen_fn);
    log_path(path);
    return real(path, mode);
}

DIR* opendir(const char* path)
{
    NEXT("opendir", opendir_fn);
    log_path(path);
    return real(path);
}
