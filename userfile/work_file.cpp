// The work file belongs to one run. It is always a new file this run made,
// locked for the run's whole life, so two runs in one directory can never
// write through each other's copy of a user file, and nothing planted
// under its name (a link to another file, a file someone else keeps open)
// is ever written or read.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/beside_copy.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

namespace {

int directory = -1;  // the current directory, for its lock
bool directory_locked = false;
// The inode this run made, for the signal handler too.
volatile sig_atomic_t work_made = 0;
dev_t work_dev;
ino_t work_ino;

// The user file under the work file's name, or reached by a link of that
// name, is never taken for a work file left behind.
bool names_the_user_file()
{
    struct stat work, user;
    return InName != nullptr && ::stat(OutName, &work) == 0 && ::stat(InName, &user) == 0 &&
           work.st_dev == user.st_dev && work.st_ino == user.st_ino;
}

// A work file left by a run that died is nobody's: it is unlocked. One
// held by a live run, or anything that is not a plain file, is refused.
// True when the name is free again.
bool clear_stale_work_file(std::string& reason)
{
    if (names_the_user_file()) {
        reason = "it is the user file itself";
        return false;
    }
    const int fd = io_open(OutName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat found, named;
    bool cleared = false;
    if (!io_fstat(fd, found))
        reason = std::strerror(errno);
    else if (S_ISDIR(found.st_mode))
        reason = "it is a directory";
    else if (!S_ISREG(found.st_mode))
        reason = "not a regular file";
    else if (!io_flock(fd, LOCK_EX | LOCK_NB))
        reason = errno == EWOULDBLOCK ? "it is in use by another run in this directory" : std::strerror(errno);
    else if (io_lstat(OutName, named) && (named.st_dev != found.st_dev || named.st_ino != found.st_ino))
        cleared = true;  // replaced meanwhile: look again
    else if (!io_unlink(OutName) && errno != ENOENT)
        reason = std::strerror(errno);
    else
        cleared = true;
    ::close(fd);
    return cleared;
}

// Under the directory lock. Readable by its owner only: it holds every
// password of the user file until the commit gives it the user file's
// own permissions.
int make_work_file(std::string& reason)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = io_open(OutName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) {
                reason = std::strerror(errno);
                return -1;
            }
            if (!clear_stale_work_file(reason))
                return -1;
            continue;
        }
        struct stat made;
        if (!io_flock(fd, LOCK_EX | LOCK_NB) || !io_fstat(fd, made)) {
            reason = std::strerror(errno);
            ::unlink(OutName);
            ::close(fd);
            return -1;
        }
        work_dev = made.st_dev;
        work_ino = made.st_ino;
        work_made = 1;
        return fd;
    }
    reason = "it keeps coming back";
    return -1;
}

// True with Outfile open on a new work file, else false with the reason.
bool make_work_stream(std::string& reason)
{
    const int fd = make_work_file(reason);
    if (fd < 0)
        return false;
    Outfile = io_fdopen(fd, "w+b");
    if (Outfile == nullptr) {
        reason = std::strerror(errno);
        ::unlink(OutName);
        work_made = 0;
        ::close(fd);
        return false;
    }
    std::setvbuf(Outfile, OutBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    write_error = 0;
    return true;
}

std::string cannot_create(const std::string& reason)
{
    if (reason == "it is in use by another run in this directory")
        return std::string(OutName) + " is in use by another run in this directory";
    return std::string("cannot create ") + OutName + ": " + reason;
}

}  // namespace

void lock_directory()
{
    if (directory < 0)
        directory = io_open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the lock the name's checks still hold for runs that do not
    // race, so a directory that cannot be locked does not stop the run.
    if (directory >= 0 && !directory_locked)
        directory_locked = io_flock(directory, LOCK_EX);
}

void unlock_directory()
{
    if (directory_locked)
        ::flock(directory, LOCK_UN);
    directory_locked = false;
}

bool directory_lock_held()
{
    return directory_locked || copy_directory_locked();
}

bool work_file_is_ours()
{
    struct stat named;
    if (work_made == 0 || !io_lstat(OutName, named))
        return false;
    errno = 0;  // another file of that name is no failure of a call
    return named.st_dev == work_dev && named.st_ino == work_ino;
}

void claim_work_file()
{
    if (Outfile != nullptr)
        return;
    lock_directory();
    std::string reason;
    const bool made = make_work_stream(reason);
    unlock_directory();
    if (!made)
        end_with_file_failure(cannot_create(reason));
}

void renew_work_file()
{
    lock_directory();
    const bool ours = work_file_is_ours();
    const bool removed = !ours || io_unlink(OutName);
    const int error = errno;
    if (Outfile != nullptr)
        std::fclose(Outfile);
    Outfile = nullptr;
    std::string reason;
    std::string message;
    if (!removed) {
        message = std::string("cannot remove ") + OutName + ": " + std::strerror(error);
    } else {
        work_made = 0;
        if (!make_work_stream(reason))
            message = cannot_create(reason);
    }
    unlock_directory();
    if (message.empty())
        return;
    if (replace_done)
        message = std::string(InName) + " was replaced, but then " + message;
    end_with_file_failure(message);
}

bool remove_work_file()
{
    if (work_made == 0)
        return true;
    lock_directory();
    const bool removed = !work_file_is_ours() || io_unlink(OutName);
    const int error = errno;
    work_made = 0;
    unlock_directory();
    errno = error;
    return removed;
}

void forget_work_file()
{
    if (directory >= 0)
        ::close(directory);
    directory = -1;
    directory_locked = false;
    work_made = 0;
}

// For a fatal signal: only a name that still names this run's own inode
// is removed. Async-signal-safe: lstat and unlink only.
void remove_own_work_file()
{
    struct stat named;
    if (work_made != 0 && ::lstat(OutName, &named) == 0 && named.st_dev == work_dev && named.st_ino == work_ino)
        ::unlink(OutName);
}
