#include "userfile/backup_copy.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "userfile/io_seam.h"

namespace {

constexpr size_t COPY_BLOCK = 1 << 20;

bool cannot_clone(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == EPERM;
}

bool copy_data(int from, int to)
{
    std::vector<char> block(COPY_BLOCK);
    for (off_t at = 0;;) {
        size_t got = 0;
        if (!io_pread(from, block.data(), block.size(), at, got))
            return false;
        if (got == 0)
            return true;
        if (!io_write(to, block.data(), got))
            return false;
        at += static_cast<off_t>(got);
    }
}

// An attribute the kernel keeps for privileged processes is left out, as
// a rename's copy leaves it; what_renaming_loses tells which those are.
bool denied(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP;
}

bool copy_attributes(int from, int to)
{
    ssize_t size = io_flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<size_t>(size));
    if (size > 0 && (size = io_flistxattr(from, names.data(), names.size())) < 0)
        return false;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t length = io_fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            return false;
        value.resize(static_cast<size_t>(length));
        if (io_fgetxattr(from, name, value.data(), value.size()) != length) {
            errno = errno != 0 ? errno : EIO;
            return false;
        }
        if (!io_fsetxattr(to, name, value.data(), value.size()) && !denied(errno))
            return false;
    }
    return true;
}

// Root gives both; anyone else may still give a group it is a member of.
bool keep_owner(int to, const struct stat& user)
{
    if (io_fchown(to, user.st_uid, user.st_gid))
        return true;
    return errno == EPERM && (io_fchown(to, static_cast<uid_t>(-1), user.st_gid) || errno == EPERM);
}

CopyResult failed_at(CopyResult result, CopyStep step)
{
    result.failed = step;
    result.error = errno;
    return result;
}

}  // namespace

CopyResult copy_for_backup(int from, const struct stat& user, int to)
{
    CopyResult result;
    if (io_ficlone(to, from))
        result.cloned = true;
    else if (!cannot_clone(errno) || !copy_data(from, to))
        return failed_at(result, CopyStep::data);
    struct stat copy;
    if (!io_fstat(to, copy))
        return failed_at(result, CopyStep::data);
    if (copy.st_size != user.st_size) {
        errno = EIO;  // the user file changed size under the replace's lock
        return failed_at(result, CopyStep::data);
    }
    if (!keep_owner(to, user))
        return failed_at(result, CopyStep::owner);
    // The mode after the owner: a change of owner clears the setuid bits.
    if (!io_fchmod(to, user.st_mode & 07777))
        return failed_at(result, CopyStep::mode);
    if (!copy_attributes(from, to))
        return failed_at(result, CopyStep::attributes);
    if (!io_fsync(to))
        return failed_at(result, CopyStep::sync);
    return result;
}
