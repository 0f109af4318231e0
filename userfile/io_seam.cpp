#include "userfile/io_seam.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long calls_made = 0;
long failing_call = 0;  // 0: none planned
int failing_error = 0;

// True when this call is the one planned to fail; errno is then set.
bool fault_due()
{
    ++calls_made;
    if (calls_made != failing_call)
        return false;
    errno = failing_error;
    return true;
}

}  // namespace

size_t io_fread(void* data, size_t size, FILE* stream, int& read_error)
{
    read_error = 0;
    if (fault_due()) {
        read_error = errno;
        return 0;
    }
    errno = 0;
    const size_t got = fread_unlocked(data, 1, size, stream);  // one thread: no locks
    if (got < size && std::ferror(stream))
        read_error = errno != 0 ? errno : EIO;
    return got;
}

bool io_fwrite(const void* data, size_t size, FILE* stream)
{
    return !fault_due() && fwrite_unlocked(data, 1, size, stream) == size;
}

bool io_fflush(FILE* stream)
{
    return !fault_due() && std::fflush(stream) == 0;
}

bool io_fclose(FILE* stream)
{
    if (fault_due()) {
        const int error = errno;
        std::fclose(stream);
        errno = error;
        return false;
    }
    return std::fclose(stream) == 0;
}

bool io_read(int fd, void* data, size_t size, size_t& got)
{
    got = 0;
    if (fault_due())
        return false;
    ssize_t n;
    do
        n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    got = static_cast<size_t>(n);
    return true;
}

bool io_write(int fd, const void* data, size_t size)
{
    if (fault_due())
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool io_fsync(int fd)
{
    return !fault_due() && ::fsync(fd) == 0;
}

bool io_fchown(int fd, uid_t owner, gid_t group)
{
    return !fault_due() && ::fchown(fd, owner, group) == 0;
}

bool io_fchmod(int fd, mode_t mode)
{
    return !fault_due() && ::fchmod(fd, mode) == 0;
}

bool io_close(int fd)
{
    if (fault_due()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return ::close(fd) == 0;
}

bool io_rename(const char* from, const char* to)
{
    return !fault_due() && std::rename(from, to) == 0;
}

void io_fail_call(long call, int error)
{
    calls_made = 0;
    failing_call = call;
    failing_error = error;
}

long io_calls()
{
    return calls_made;
}

void io_seam_reset()
{
    io_fail_call(0, 0);
}
