#include "carry_over/file_copy.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "userfile/io_seam.h"
#include "userfile/user_files.h"

namespace {

constexpr size_t KERNEL_CHUNK = size_t{1} << 30;
constexpr size_t COPY_CHUNK = 256 * 1024;  // a read and a write, where the kernel copies nothing

bool cannot_clone(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == EPERM || error == EBADF;
}

// What copy_file_range says where a filesystem or the kernel has no such copy.
bool no_kernel_copy(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
}

// From at on, by the kernel; false with errno when it failed, and with
// errno 0 where the kernel cannot copy these files at all (then at says
// how far it got).
bool copy_in_kernel(int from, int to, off_t& at)
{
    struct stat source;
    if (!io_fstat(from, source))
        return false;
    for (;;) {
        size_t copied = 0;
        if (!io_copy_file_range(from, at, to, at, KERNEL_CHUNK, copied)) {
            if (no_kernel_copy(errno))
                errno = 0;
            return false;
        }
        // Some filesystems say nothing is left of a file that has bytes.
        if (copied == 0 && at == 0 && source.st_size > 0) {
            errno = 0;
            return false;
        }
        if (copied == 0)
            return true;
        at += static_cast<off_t>(copied);
    }
}

bool read_and_write(int from, int to, off_t at)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(COPY_CHUNK);
    for (;;) {
        size_t got = 0;
        if (!io_pread(from, buffer.get(), COPY_CHUNK, at, got))
            return false;
        if (got == 0)
            return true;
        if (!io_pwrite(to, buffer.get(), got, at))
            return false;
        at += static_cast<off_t>(got);
    }
}

// Whether a user is a member of a group, by its
// primary group or a supplementary one, as the system would check that
// user's access; an unknown user is taken to be in none.
bool user_in_group(uid_t user, gid_t group)
{
    std::vector<char> buffer(16384);
    passwd entry, *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (entry.pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

// Whether this process may give a file of its own that group: its
// effective group or one of its supplementary groups, as the kernel asks.
bool process_in_group(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

bool covers(mode_t have, mode_t need)
{
    return (have & need) == need;
}

// The old owner keeps what the old mode gave it, through the group or the
// others' bits of the copy; the copy's group gives its members nothing the
// others' bits did not give everyone already.
const char* what_is_lost(const struct stat& old, const struct stat& now)
{
    const mode_t owner = (old.st_mode >> 6) & 7, group = (old.st_mode >> 3) & 7, other = old.st_mode & 7;
    if (now.st_uid != old.st_uid && !covers(user_in_group(old.st_uid, now.st_gid) ? group : other, owner))
        return "owner";
    if (now.st_gid != old.st_gid && !covers(other, group))
        return "group";
    return nullptr;
}

// Root gives both; anyone else may still give a group it is a member of.
bool give_owner(int to, const struct stat& user)
{
    if (io_fchown(to, user.st_uid, user.st_gid))
        return true;
    return errno == EPERM && (io_fchown(to, static_cast<uid_t>(-1), user.st_gid) || errno == EPERM);
}

// An attribute the kernel keeps for privileged processes is left out, as
// where this runner may not set it.
bool attribute_denied(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSYS;
}

// Extended attributes, POSIX ACLs among them, go with the records where
// this process may set them.
bool copy_attributes(int from, int to, const char* what, CommitResult& result)
{
    ssize_t size = io_flistxattr(from, nullptr, 0);
    if (size < 0)
        return attribute_denied(errno) || refuse_error(result, "user file", errno);
    std::vector<char> names(static_cast<size_t>(size));
    if (size > 0 && (size = io_flistxattr(from, names.data(), names.size())) < 0)
        return refuse_error(result, "user file", errno);
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t length = io_fgetxattr(from, name, nullptr, 0);
        value.resize(length > 0 ? static_cast<size_t>(length) : 0);
        if (length < 0 || io_fgetxattr(from, name, value.data(), value.size()) != length)
            return refuse_error(result, "user file", errno != 0 ? errno : EIO);
        if (!io_fsetxattr(to, name, value.data(), value.size()) && !attribute_denied(errno))
            return refuse_error(result, what, errno);
    }
    return true;
}

}  // namespace

bool copy_file_bytes(int from, int to, CopyPath& path)
{
    path = CopyPath::clone;
    if (io_ficlone(to, from))
        return true;
    if (!cannot_clone(errno))
        return false;
    path = CopyPath::kernel;
    off_t at = 0;
    if (copy_in_kernel(from, to, at))
        return true;
    if (errno != 0)
        return false;
    path = CopyPath::read_write;
    return read_and_write(from, to, at);
}

bool carry_file_facts(int user_fd, const struct stat& user, int to, const char* what, CommitResult& result)
{
    if (!give_owner(to, user))
        return refuse_error(result, what, errno);
    struct stat now;
    if (!io_fstat(to, now))
        return refuse_error(result, what, errno);
    if (const char* lost = what_is_lost(user, now))
        return refuse(result, std::string("cannot keep the ") + lost + " of " + InName);
    // The mode after the owner, which clears the setuid bits, and after
    // the ACL, which sets the group's bits as its mask.
    if (!copy_attributes(user_fd, to, what, result))
        return false;
    if (!io_fchmod(to, user.st_mode & 07777))
        return refuse_error(result, what, errno);
    // The kernel drops a setgid bit of a group the process is not in.
    if (!io_fstat(to, now))
        return refuse_error(result, what, errno);
    return (now.st_mode & 07777) == (user.st_mode & 07777) ||
           refuse(result, std::string("the ") + what + " cannot keep the user file's mode");
}

bool facts_can_be_kept(const struct stat& user, CommitResult& result)
{
    struct stat given = user;
    if (::geteuid() != 0) {
        given.st_uid = ::geteuid();
        if (!process_in_group(user.st_gid))
            given.st_gid = ::getegid();
    }
    if (const char* lost = what_is_lost(user, given))
        return refuse(result, std::string("cannot keep the ") + lost + " of " + InName);
    return true;
}

bool finish_copy(int user_fd, const struct stat& user, int to, off_t size, const char* what, CommitResult& result)
{
    return carry_file_facts(user_fd, user, to, what, result) && sync_whole_copy(to, size, what, result);
}

bool sync_whole_copy(int to, off_t size, const char* what, CommitResult& result)
{
    if (!io_fsync(to))
        return refuse_error(result, what, errno);
    struct stat copy;
    if (!io_fstat(to, copy))
        return refuse_error(result, what, errno);
    // The last safety net: never a file of another size in its place.
    return copy.st_size == size || refuse(result, std::string("the ") + what + " is incomplete");
}
