#include "userfile/io_seam.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

// The shipped program makes every call; the test and fuzz builds compile
// this file again beside the fault planner, which decides per call.
#if ZIM_IO_FAULTS
#include "userfile/io_faults.h"
namespace {
bool fault_due(const char* kind)
{
    return io_fault_due(kind);
}
}  // namespace
#else
namespace {
constexpr bool fault_due(const char*)
{
    return false;
}
}  // namespace

// Nothing is ever planned here, so there is nothing to forget.
void io_seam_reset() {}
#endif

namespace {

bool try_again(int error)
{
    return error == EINTR || error == EAGAIN;
}

}  // namespace

bool io_fwrite(const void* data, size_t size, FILE* stream)
{
    const char* bytes = static_cast<const char*>(data);
    size_t put = 0;
    while (put < size) {
        if (fault_due("fwrite")) {
            if (try_again(errno))
                continue;
            return false;
        }
        put += fwrite_unlocked(bytes + put, 1, size - put, stream);
        if (put == size)
            break;
        if (!std::ferror(stream) || !try_again(errno))
            return false;
        std::clearerr(stream);
    }
    return true;
}

bool io_fflush(FILE* stream)
{
    for (;;) {
        if (fault_due("fflush")) {
            if (try_again(errno))
                continue;
            return false;
        }
        if (std::fflush(stream) == 0)
            return true;
        if (!try_again(errno))
            return false;
        std::clearerr(stream);
    }
}

namespace {

// One read through get (a read or a pread), retried while the kernel or a
// planned fault of that kind says to try again; got is 0 at the end.
template <typename Get>
bool get_some(const char* kind, size_t& got, Get get)
{
    got = 0;
    for (;;) {
        if (fault_due(kind)) {
            if (try_again(errno))
                continue;
            return false;
        }
        const ssize_t n = get();
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return true;
        }
        if (!try_again(errno))
            return false;
    }
}

}  // namespace

bool io_pread(int fd, void* data, size_t size, off_t offset, size_t& got)
{
    return get_some("pread", got, [&] { return ::pread(fd, data, size, offset); });
}

bool io_read(int fd, void* data, size_t size, size_t& got)
{
    return get_some("read", got, [&] { return ::read(fd, data, size); });
}

namespace {

// All of size bytes, through put (a write or a pwrite at offset + done),
// a planned fault of that kind seen once per call.
template <typename Put>
bool put_all(const char* kind, const void* data, size_t size, Put put)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        if (fault_due(kind)) {
            if (try_again(errno))
                continue;
            return false;
        }
        const ssize_t n = put(bytes + done, size - done, static_cast<off_t>(done));
        if (n < 0 && try_again(errno))
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool io_write(int fd, const void* data, size_t size)
{
    return put_all("write", data, size, [fd](const char* at, size_t left, off_t) { return ::write(fd, at, left); });
}

bool io_fsync(int fd)
{
    return !fault_due("fsync") && ::fsync(fd) == 0;
}

bool io_fchown(int fd, uid_t owner, gid_t group)
{
    return !fault_due("fchown") && ::fchown(fd, owner, group) == 0;
}

bool io_fchmod(int fd, mode_t mode)
{
    return !fault_due("fchmod") && ::fchmod(fd, mode) == 0;
}

bool io_close(int fd)
{
    if (fault_due("close")) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return ::close(fd) == 0;
}

bool io_rename(const char* from, const char* to)
{
    return !fault_due("rename") && std::rename(from, to) == 0;
}

bool io_link(const char* from, const char* to)
{
    return !fault_due("link") && ::link(from, to) == 0;
}

bool io_unlink(const char* path)
{
    return !fault_due("unlink") && ::unlink(path) == 0;
}

int io_open(const char* path, int flags, mode_t mode)
{
    if (fault_due("open"))
        return -1;
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool io_fstat(int fd, struct stat& status)
{
    return !fault_due("fstat") && ::fstat(fd, &status) == 0;
}

bool io_file_size(int fd, off_t& size)
{
    struct statx status;
    if (fault_due("statx") || ::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &status) != 0)
        return false;
    if ((status.stx_mask & STATX_SIZE) == 0) {
        struct stat whole;
        if (::fstat(fd, &whole) != 0)
            return false;
        status.stx_size = static_cast<uint64_t>(whole.st_size);
    }
    size = static_cast<off_t>(status.stx_size);
    return true;
}

bool io_lstat(const char* path, struct stat& status)
{
    return !fault_due("lstat") && ::lstat(path, &status) == 0;
}

bool io_clear_nonblock(int fd)
{
    if (fault_due("fcntl"))
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FILE* io_fdopen(int fd, const char* mode)
{
    return fault_due("fdopen") ? nullptr : ::fdopen(fd, mode);
}

bool io_realpath(const char* name, char* resolved)
{
    return !fault_due("realpath") && ::realpath(name, resolved) != nullptr;
}

bool io_faccessat(const char* path, int mode)
{
    return !fault_due("faccessat") && ::faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

bool io_record_lock(int fd, short type)
{
    if (fault_due("record_lock"))
        return false;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EACCES)
        errno = EAGAIN;
    return false;
}

bool io_flock(int fd, int operation)
{
    if (fault_due("flock"))
        return false;
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

ssize_t io_flistxattr(int fd, char* list, size_t size)
{
    return fault_due("flistxattr") ? -1 : ::flistxattr(fd, list, size);
}

ssize_t io_fgetxattr(int fd, const char* name, void* value, size_t size)
{
    return fault_due("fgetxattr") ? -1 : ::fgetxattr(fd, name, value, size);
}

bool io_fsetxattr(int fd, const char* name, const void* value, size_t size)
{
    return !fault_due("fsetxattr") && ::fsetxattr(fd, name, value, size, 0) == 0;
}

// Writing in place and copying by shared blocks.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

bool io_pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return put_all("pwrite", data, size,
                   [fd, offset](const char* at, size_t left, off_t done) { return ::pwrite(fd, at, left, offset + done); });
}

bool io_map_shared(int fd, off_t offset, size_t length, void*& at)
{
    if (fault_due("mmap"))
        return false;
    at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    return at != MAP_FAILED;
}

bool io_prefault_writable(void* at, size_t length)
{
    return !fault_due("madvise") && ::madvise(at, length, MADV_POPULATE_WRITE) == 0;
}

bool io_unmap(void* at, size_t length)
{
    if (fault_due("munmap")) {
        const int error = errno;
        ::munmap(at, length);
        errno = error;
        return false;
    }
    return ::munmap(at, length) == 0;
}

bool io_ficlone(int to, int from)
{
    return !fault_due("ficlone") && ::ioctl(to, FICLONE, from) == 0;
}

bool io_copy_file_range(int from, off_t from_at, int to, off_t to_at, size_t size, size_t& copied)
{
    return get_some("copy_file_range", copied,
                    [&] { return ::copy_file_range(from, &from_at, to, &to_at, size, 0); });
}
