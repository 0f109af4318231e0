#include "userfile/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

#include "userfile/io_seam.h"

namespace {

bool try_flock(int fd, int operation)
{
    if (io_flock(fd, operation | LOCK_NB))
        return true;
    if (errno == EWOULDBLOCK)
        errno = EAGAIN;
    return false;
}

void record_unlock(int fd)
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Both kinds on the one descriptor, or neither: where flock is emulated by
// record locks (NFS), the two are then one owner's and never conflict.
bool try_both_exclusive(int fd)
{
    if (!io_record_lock(fd, F_WRLCK))
        return false;
    if (try_flock(fd, LOCK_EX))
        return true;
    const int error = errno;
    record_unlock(fd);
    errno = error;
    return false;
}

// EAGAIN: held elsewhere; anything else: the lock cannot be had at all.
bool try_lock(int fd, LockKind kind)
{
    switch (kind) {
    case LockKind::exclusive_record:
        return io_record_lock(fd, F_WRLCK);
    case LockKind::own_file:
        return try_flock(fd, LOCK_EX);
    case LockKind::user_file_exclusive:
        return try_both_exclusive(fd);
    }
    return false;
}

void unlock(int fd, LockKind kind)
{
    if (kind != LockKind::exclusive_record)
        ::flock(fd, LOCK_UN);
    if (kind != LockKind::own_file)
        record_unlock(fd);
}

// Between two tries; never past the end of the patience, so the last try
// comes at its end.
constexpr std::chrono::nanoseconds TRY_STEP = std::chrono::milliseconds{10};

void pause_until_next_try(std::chrono::nanoseconds left)
{
    const std::chrono::nanoseconds step = std::min(left, TRY_STEP);
    const timespec pause{0, static_cast<long>(step.count())};
    ::nanosleep(&pause, nullptr);
}

}  // namespace

std::string patience_text(LockPatience patience)
{
    using std::chrono::nanoseconds;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(patience);
    std::string text = std::to_string(whole.count());
    std::string fraction = std::to_string((patience - whole).count() + nanoseconds::period::den);
    fraction.erase(0, 1);  // the leading 1 kept the zeros after the point
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (!fraction.empty())
        text += "." + fraction;
    return text + (patience == std::chrono::seconds{1} ? " second" : " seconds");
}

ScopedLock::ScopedLock(int fd, LockKind kind, LockPatience patience)
    : fd_(fd), kind_(kind)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (try_lock(fd, kind)) {
            outcome_ = LockOutcome::taken;
            return;
        }
        error_ = errno;
        outcome_ = error_ == EAGAIN ? LockOutcome::held_elsewhere : LockOutcome::failed;
        const auto now = std::chrono::steady_clock::now();
        if (outcome_ == LockOutcome::failed || now >= give_up)
            break;
        pause_until_next_try(give_up - now);
    }
    fd_ = -1;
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
