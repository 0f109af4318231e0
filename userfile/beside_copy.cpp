#include "userfile/beside_copy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/file_keep.h"
#include "userfile/file_lock.h"
#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/run_names.h"
#include "userfile/user_file_state.h"
#include "userfile/user_files.h"

namespace {

constexpr size_t RANDOM_CHARS = 6;


std::string prefix_for(const std::string& base)
{
    return "." + base + ".zim_kor-";
}

// A name beside the user file that no live run holds: opened, locked once
// without waiting, and still the file opened. -1 when it is not that.
int open_unheld(int dir, const char* name, struct stat& found, ScopedLock& lock)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat named;
    if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode)) {
        // A second name of the user file is a backup link of a killed run:
        // only a run holding the user file's lock, as this one does, makes
        // one, and the file is not locked twice by this process.
        const bool user_file = same_inode(found, user_file_state().opened);
        if (!user_file)
            lock = ScopedLock(fd, LockKind::own_file, false);
        if ((user_file || lock.held()) && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_inode(named, found))
            return fd;
    }
    lock.release();
    ::close(fd);
    return -1;
}

bool same_contents(int dir, const char* a, const char* b)
{
    const int fa = ::openat(dir, a, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int fb = ::openat(dir, b, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    static char one[65536], two[65536];
    while (same) {
        const ssize_t na = ::read(fa, one, sizeof one), nb = ::read(fb, two, sizeof two);
        same = na == nb && na >= 0 && std::memcmp(one, two, static_cast<size_t>(na > 0 ? na : 0)) == 0;
        if (na <= 0)
            break;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// An earlier backup that a killed run kept aside goes back to its name
// unless that run committed: then the backup name holds the records the
// user file no longer holds, and the earlier one is one backup too old.
void settle_earlier_backup(int dir, const char* aside, const std::string& backup_name)
{
    struct stat backup, user;
    const char* user_name = user_file_base();
    const bool backup_there = ::fstatat(dir, backup_name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0;
    const bool committed = backup_there && ::fstatat(dir, user_name, &user, AT_SYMLINK_NOFOLLOW) == 0 &&
                           !same_inode(backup, user) && !same_contents(dir, backup_name.c_str(), user_name);
    if (committed || ::renameat(dir, aside, dir, backup_name.c_str()) != 0 ||
        ::fstatat(dir, aside, &backup, AT_SYMLINK_NOFOLLOW) == 0)
        ::unlinkat(dir, aside, 0);
}

bool is_left_name(const char* entry, const std::string& prefix)
{
    return std::strncmp(entry, prefix.c_str(), prefix.size()) == 0 && std::strlen(entry) == prefix.size() + RANDOM_CHARS;
}

}  // namespace

void name_beside(const char* base, char* path, size_t size)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long count = 0;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                         (++count * 2654435761UL);
    char tail[RANDOM_CHARS + 1];
    for (size_t i = 0; i < RANDOM_CHARS; ++i) {
        tail[i] = letters[seed % 62];
        seed /= 62;
    }
    tail[RANDOM_CHARS] = '\0';
    std::snprintf(path, size, "%s", in_user_file_dir(prefix_for(base) + tail).c_str());
}

// Made, locked, then seen to be still under its name: another run's
// clearing could have taken it between the creation and the lock.
int create_copy_beside(ScopedLock& copy_lock)
{
    char path[PATH_MAX + 64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(user_file_base(), path, sizeof path);
        const SignalsHeld held;
        const int fd = io_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        ScopedLock lock(fd, LockKind::own_file, false);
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

bool move_work_file_beside()
{
    char path[PATH_MAX + 64];
    struct stat work;
    if (!io_fstat(fileno(Outfile), work))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(user_file_base(), path, sizeof path);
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

bool fill_copy_beside(int copy, const struct stat& old, CommitResult& result)
{
    return copy_bytes(fileno(Outfile), copy, -1, "work file", "copy", result) &&
           keep_owner_and_mode(copy, old, result) && (io_fsync(copy) || refuse_error(result, "copy", errno)) &&
           size_matches(copy, user_file_state().opened.st_size, result);
}

void discard_copy_beside()
{
    clear_noted(RunName::copy_beside);
}

// Clearing is a kindness, not the commit's business: nothing here can
// stop it.
void clear_left_beside(const std::string& backup_name)
{
    const int dir = ::open(user_file_state().real_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = dir >= 0 ? ::fdopendir(::dup(dir)) : nullptr;
    if (entries == nullptr) {
        if (dir >= 0)
            ::close(dir);
        return;
    }
    const std::string copies = prefix_for(user_file_base());
    const std::string kept = backup_name.empty() ? "" : prefix_for(backup_name);
    while (const dirent* entry = ::readdir(entries)) {
        const bool copy = is_left_name(entry->d_name, copies);
        if (!copy && (kept.empty() || !is_left_name(entry->d_name, kept)))
            continue;
        struct stat found;
        ScopedLock lock;
        const int fd = open_unheld(dir, entry->d_name, found, lock);
        if (fd < 0)
            continue;
        if (copy)
            ::unlinkat(dir, entry->d_name, 0);
        else
            settle_earlier_backup(dir, entry->d_name, backup_name);
        lock.release();
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
}
