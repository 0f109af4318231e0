/*
 * Takes a lock on a caller's descriptor for the lifetime of an object, trying without blocking
 * and, if patient, polling until a deadline. The constructor leaves its result in the outcome and
 * error, and the destructor unlocks only a lock that was taken. Moving passes on the duty to
 * unlock; the descriptor itself is never closed here.
 */
#include "userfile/file_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

#include "userfile/io_seam.h"

namespace {

// EAGAIN: held elsewhere; anything else: the lock cannot be had at all.
bool try_lock(int fd, LockKind kind)
{
    switch (kind) {
    case LockKind::exclusive_record:
        return io_record_lock(fd, F_WRLCK);
    case LockKind::own_file:
        if (io_flock(fd, LOCK_EX | LOCK_NB))
            return true;
        if (errno == EWOULDBLOCK)
            errno = EAGAIN;
        return false;
    }
    return false;
}

void unlock(int fd, LockKind kind)
{
    if (kind == LockKind::own_file) {
        ::flock(fd, LOCK_UN);
        return;
    }
    // Zeroed start and length cover the whole file, and F_OFD_SETLK requires a zero l_pid.
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

void pause_a_little()
{
    const timespec step{0, 10 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
}

}  // namespace

ScopedLock::ScopedLock(int fd, LockKind kind, bool patient, const std::function<void()>& before_each_try)
    : fd_(fd), kind_(kind)
{
    const auto give_up = std::chrono::steady_clock::now() + LOCK_PATIENCE;
    for (;;) {
        if (before_each_try)
            before_each_try();
        if (try_lock(fd, kind)) {
            outcome_ = LockOutcome::taken;
            return;
        }
        error_ = errno;
        outcome_ = error_ == EAGAIN ? LockOutcome::held_elsewhere : LockOutcome::failed;
        // Checked after a try, so even an impatient caller gets one.
        if (outcome_ == LockOutcome::failed || !patient || std::chrono::steady_clock::now() >= give_up)
            break;
        pause_a_little();
    }
    fd_ = -1;
    // Set last, so the caller can read the failed try's errno.
    errno = error_;
}

ScopedLock::~ScopedLock()
{
    release();
}

ScopedLock::ScopedLock(ScopedLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_), outcome_(std::exchange(other.outcome_, LockOutcome::failed)),
      error_(other.error_)
{
}

ScopedLock& ScopedLock::operator=(ScopedLock&& other) noexcept
{
    if (this != &other) {
        // A lock already held here must go first, or nothing would be left to unlock it.
        release();
        fd_ = std::exchange(other.fd_, -1);
        kind_ = other.kind_;
        outcome_ = std::exchange(other.outcome_, LockOutcome::failed);
        error_ = other.error_;
    }
    return *this;
}

void ScopedLock::release()
{
    if (fd_ >= 0 && outcome_ == LockOutcome::taken)
        unlock(fd_, kind_);
    fd_ = -1;
    outcome_ = LockOutcome::failed;
}
