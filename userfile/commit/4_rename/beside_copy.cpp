#include "4_rename/beside_copy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "carry_over/file_copy.h"
#include "userfile/file_lock.h"
#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/run_names.h"
#include "userfile/user_files.h"

namespace {

constexpr size_t RANDOM_CHARS = 6;


std::string prefix_for(const std::string& base)
{
    return "." + base + ".zim_kor-";
}

// A name beside the user file that no live run holds: opened, locked once
// without waiting, and still the file opened. -1 when it is not that.
int open_unheld(int dir, const char* name, ScopedLock& lock)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat found, named;
    if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode)) {
        lock = ScopedLock(fd, LockKind::own_file);
        if (lock.held() && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(named, found))
            return fd;
    }
    lock.release();
    ::close(fd);
    return -1;
}

bool is_left_name(const char* entry, const std::string& prefix)
{
    return std::strncmp(entry, prefix.c_str(), prefix.size()) == 0 && std::strlen(entry) == prefix.size() + RANDOM_CHARS;
}

}  // namespace

void name_beside(const UserFilePlace& place, const char* base, char* path, size_t size)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The kernel's randomness, or where it has none to give yet the clock
    // and the process: a name taken meanwhile is only tried again.
    unsigned long seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16);
    }
    char tail[RANDOM_CHARS + 1];
    for (size_t i = 0; i < RANDOM_CHARS; ++i) {
        tail[i] = letters[seed % 62];
        seed /= 62;
    }
    tail[RANDOM_CHARS] = '\0';
    std::snprintf(path, size, "%s", place.beside(prefix_for(base) + tail).c_str());
}

// Made, locked, then seen to be still under its name: another run's
// clearing could have taken it between the creation and the lock.
int create_copy_beside(const UserFilePlace& place, ScopedLock& copy_lock)
{
    char path[PATH_MAX + 64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(place, place.base(), path, sizeof path);
        const SignalsHeld held;
        const int fd = io_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        ScopedLock lock(fd, LockKind::own_file);
        struct stat made, named;
        if (lock.held() && io_fstat(fd, made) && io_lstat(path, named) && same_inode(made, named)) {
            note_name(RunName::copy_beside, path, made);
            copy_lock = std::move(lock);
            return fd;
        }
        const int error = errno;
        // Made here and not taken by any clearing: this run's to remove.
        const bool ours = lock.outcome() == LockOutcome::failed ||
                          (lock.held() && ::lstat(path, &named) == 0 && ::fstat(fd, &made) == 0 && same_inode(made, named));
        lock.release();
        if (ours)
            ::unlink(path);
        ::close(fd);
        if (error != 0 && error != EAGAIN)
            return errno = error, -1;
    }
    errno = EEXIST;
    return -1;
}

bool move_work_file_beside(const UserFilePlace& place)
{
    char path[PATH_MAX + 64];
    struct stat work;
    if (!io_fstat(fileno(Outfile.stream), work))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(place, place.base(), path, sizeof path);
        struct stat taken;
        if (::lstat(path, &taken) == 0)
            continue;
        const SignalsHeld held;
        if (!io_rename(OutName, path))
            return false;
        forget_name(RunName::work_file);
        note_name(RunName::copy_beside, path, work);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool fill_copy_beside(int copy, CommitResult& result)
{
    CopyPath path;
    return copy_file_bytes(fileno(Outfile.stream), copy, path) || refuse_error(result, "copy", errno);
}

void discard_copy_beside()
{
    clear_noted(RunName::copy_beside);
}

// Clearing is a kindness, not the commit's business: nothing here can
// stop it.
void clear_left_beside(const UserFilePlace& place)
{
    const int dir = ::open(place.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = dir >= 0 ? ::fdopendir(::dup(dir)) : nullptr;
    if (entries == nullptr) {
        if (dir >= 0)
            ::close(dir);
        return;
    }
    const std::string copies = prefix_for(place.base());
    while (const dirent* entry = ::readdir(entries)) {
        if (!is_left_name(entry->d_name, copies))
            continue;
        ScopedLock lock;
        const int fd = open_unheld(dir, entry->d_name, lock);
        if (fd < 0)
            continue;
        ::unlinkat(dir, entry->d_name, 0);
        lock.release();
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
}
