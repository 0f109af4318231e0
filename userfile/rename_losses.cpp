// A new file is this process's own, so it can take another owner only
// with CAP_CHOWN, and another group with CAP_CHOWN or where this process
// is a member of it. Of the extended attributes, the file's owner may set
// user.* and the ACL in system.posix_acl_access; trusted.* and security.*
// (SELinux labels, file capabilities) take CAP_SYS_ADMIN, and the ACL
// attribute's rules aside, system.* is the filesystem's own: an attribute
// of any other name counts as one that cannot be copied.
#include "userfile/rename_losses.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "userfile/io_seam.h"

namespace {

constexpr int CAP_CHOWN_BIT = 0;
constexpr int CAP_SYS_ADMIN_BIT = 21;

// The effective capabilities, as /proc/self/status shows them; none
// where it cannot be read.
uint64_t effective_capabilities()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "CapEff:") == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

bool has(uint64_t capabilities, int bit)
{
    return (capabilities >> bit & 1) != 0;
}

bool in_group(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

bool settable_attribute(const char* name, uint64_t capabilities)
{
    if (std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0)
        return true;
    return (std::strncmp(name, "trusted.", 8) == 0 || std::strncmp(name, "security.", 9) == 0) &&
           has(capabilities, CAP_SYS_ADMIN_BIT);
}

// Attributes that cannot even be listed or read cannot be copied either.
bool attributes_lost(int fd, uint64_t capabilities)
{
    ssize_t size = io_flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno != ENOTSUP;
    std::vector<char> names(static_cast<size_t>(size));
    if (size > 0 && (size = io_flistxattr(fd, names.data(), names.size())) < 0)
        return true;
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (!settable_attribute(name, capabilities) || io_fgetxattr(fd, name, nullptr, 0) < 0)
            return true;
    }
    return false;
}

}  // namespace

RenameLosses what_renaming_loses(int user_fd, const struct stat& user)
{
    const uint64_t capabilities = effective_capabilities();
    const bool chown_any = has(capabilities, CAP_CHOWN_BIT);
    RenameLosses losses;
    losses.more_names = user.st_nlink > 1;
    losses.owner = !chown_any && user.st_uid != ::geteuid();
    losses.group = !chown_any && !in_group(user.st_gid);
    losses.attributes = attributes_lost(user_fd, capabilities);
    return losses;
}
