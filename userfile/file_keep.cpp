#include "userfile/file_keep.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "userfile/io_seam.h"
#include "userfile/user_files.h"

namespace {

char copy_buffer[65536];

bool ignorable_attribute_error(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSYS;
}

// Extended attributes, POSIX ACLs among them, go with the records where
// this process may set them; the kernel keeps the rest for root.
bool copy_attributes(int from, int to, CommitResult& result)
{
    ssize_t size = io_flistxattr(from, nullptr, 0);
    if (size < 0)
        return ignorable_attribute_error(errno) || refuse_error(result, "user file", errno);
    std::vector<char> names(static_cast<size_t>(size));
    if (size > 0 && (size = io_flistxattr(from, names.data(), names.size())) < 0)
        return refuse_error(result, "user file", errno);
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t length = io_fgetxattr(from, name, nullptr, 0);
        std::vector<char> value(length > 0 ? static_cast<size_t>(length) : 0);
        if (length < 0 || io_fgetxattr(from, name, value.data(), value.size()) != length)
            return refuse_error(result, "user file", errno != 0 ? errno : EIO);
        if (!io_fsetxattr(to, name, value.data(), value.size()) && !ignorable_attribute_error(errno))
            return refuse_error(result, "copy", errno);
    }
    return true;
}

// Whether a user is in a group, as the system would check its access; an
// unknown user is taken to be in none.
bool in_group(uid_t user, gid_t group)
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

bool covers(mode_t have, mode_t need)
{
    return (have & need) == need;
}

// The old owner and the old group's members keep at least what the old
// mode gave them, through the group or the others' bits of the new file.
bool access_kept(const struct stat& old, const struct stat& now)
{
    const mode_t owner = (old.st_mode >> 6) & 7, group = (old.st_mode >> 3) & 7, other = old.st_mode & 7;
    if (now.st_uid != old.st_uid) {
        const mode_t through = in_group(old.st_uid, now.st_gid) ? group : other;
        if (!covers(through, owner))
            return false;
    }
    return now.st_gid == old.st_gid || covers(other, group);
}

}  // namespace

// Only root may give a file away; anyone may give it a group they are in.
bool keep_owner_and_mode(int fd, const struct stat& old, CommitResult& result)
{
    if (!io_fchown(fd, old.st_uid, old.st_gid)) {
        if (errno != EPERM)
            return refuse_error(result, "copy", errno);
        if (!io_fchown(fd, static_cast<uid_t>(-1), old.st_gid) && errno != EPERM)
            return refuse_error(result, "copy", errno);
    }
    if (!copy_attributes(fileno(Infile), fd, result))
        return false;
    if (!io_fchmod(fd, old.st_mode & 07777))
        return refuse_error(result, "copy", errno);
    // The kernel drops a setgid bit of a group the process is not in.
    struct stat now;
    if (!io_fstat(fd, now))
        return refuse_error(result, "copy", errno);
    if ((now.st_mode & 07777) != (old.st_mode & 07777))
        return refuse(result, "the copy cannot keep the user file's mode");
    return access_kept(old, now) || refuse(result, std::string("cannot keep the owner of ") + InName);
}

bool size_matches(int fd, off_t size, CommitResult& result)
{
    struct stat copy;
    if (!io_fstat(fd, copy))
        return refuse_error(result, "copy", errno);
    return copy.st_size == size || refuse(result, "the copy is incomplete");
}

bool copy_bytes(int from, int to, off_t size, const char* from_what, const char* to_what, CommitResult& result)
{
    for (off_t at = 0; size < 0 || at < size;) {
        size_t got = 0;
        if (!io_pread(from, copy_buffer, sizeof copy_buffer, at, got))
            return refuse_error(result, from_what, errno);
        if (got == 0)
            break;
        if (!io_write(to, copy_buffer, got))
            return refuse_error(result, to_what, errno);
        at += static_cast<off_t>(got);
    }
    return true;
}
