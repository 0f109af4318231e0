// Putting the finished work file in the user file's place. The user file is
// only ever replaced by one rename of a complete, synced copy over it, so
// whatever fails, and whenever the process dies, it holds either its old
// contents or the whole new ones. Its last check that nobody changed the
// file comes after every slow step, just before that rename.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "userfile/backup.h"
#include "userfile/beside_copy.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

const char* commit_error = nullptr;
const char* commit_warning = nullptr;

namespace {

char warning[200];

bool ignorable_attribute_error(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSYS;
}

// Extended attributes, POSIX ACLs among them, go with the records where
// this process may set them; the kernel keeps the rest for root.
bool copy_attributes(int from, int to)
{
    ssize_t size = io_flistxattr(from, nullptr, 0);
    if (size < 0)
        return ignorable_attribute_error(errno) || fail("user file", errno);
    std::vector<char> names(static_cast<size_t>(size));
    if (size > 0 && (size = io_flistxattr(from, names.data(), names.size())) < 0)
        return fail("user file", errno);
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t length = io_fgetxattr(from, name, nullptr, 0);
        std::vector<char> value(length > 0 ? static_cast<size_t>(length) : 0);
        if (length < 0 || io_fgetxattr(from, name, value.data(), value.size()) != length)
            return fail("user file", errno != 0 ? errno : EIO);
        if (!io_fsetxattr(to, name, value.data(), value.size()) && !ignorable_attribute_error(errno))
            return fail("copy", errno);
    }
    return true;
}

}  // namespace

bool keep_owner_and_mode(int fd, const struct stat& old)
{
    // Only root may give a file away; anyone else keeps it as their own.
    if (!io_fchown(fd, old.st_uid, old.st_gid) && errno != EPERM)
        return fail("copy", errno);
    if (!copy_attributes(fileno(Infile), fd))
        return false;
    if (!io_fchmod(fd, old.st_mode & 07777))
        return fail("copy", errno);
    // The kernel drops a setgid bit of a group the process is not in.
    struct stat now;
    if (!io_fstat(fd, now))
        return fail("copy", errno);
    return (now.st_mode & 07777) == (old.st_mode & 07777) || fail_because("the copy cannot keep the user file's mode");
}

// The last safety net: never put a file of another size in its place.
bool size_matches(int fd, off_t size)
{
    struct stat copy;
    if (!io_fstat(fd, copy))
        return fail("copy", errno);
    return copy.st_size == size || fail_because("the copy is incomplete");
}

namespace {

// The new file is in place whatever happens here; a directory that cannot
// be synced may lose the rename in a power cut, which would bring back
// the old file, and the operator is told so.
void sync_directory()
{
    const int fd = io_open(target_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && io_fsync(fd);
    const int error = errno;
    if (fd >= 0)
        io_close(fd);
    if (!synced) {
        std::snprintf(warning, sizeof warning, "the directory was not synced: a power cut may undo the replace (%s)",
                      std::strerror(error));
        commit_warning = warning;
    }
}

// The work file is renamed only while the directory lock keeps other runs
// away from its name and the name is seen to be still this run's file.
bool commit_by_rename(const struct stat& old)
{
    const int fd = fileno(Outfile);
    if (!keep_owner_and_mode(fd, old))
        return false;
    if (!io_fsync(fd))
        return fail("work file", errno);
    if (!size_matches(fd, user_file_opened.st_size))
        return false;
    lock_directory();
    if (!work_file_is_ours())
        return errno != 0 && errno != ENOENT ? fail("work file", errno)
                                             : fail_because("the work file was replaced by another program");
    if (!user_file_unchanged() || !make_backup(old))
        return false;
    if (rename_over_user_file(OutName))
        return true;
    if (errno != EXDEV)
        return fail("rename", errno);
    // One filesystem reached through two mounts: copy beside it instead.
    unlock_directory();
    return commit_by_copy(old);
}

bool on_same_filesystem()
{
    struct stat work, dir;
    return io_fstat(fileno(Outfile), work) && io_lstat(target_dir, dir) && work.st_dev == dir.st_dev;
}

bool try_commit()
{
    if (read_error != 0)
        return fail("reading the user file", read_error);
    if (write_error != 0)
        return fail("work file", write_error);
    if (!replace_locked() && !begin_replace())
        return false;
    struct stat old;
    if (!io_fstat(fileno(Infile), old))
        return fail("user file", errno);
    // The partial record the scan stopped at goes over unchanged.
    if (partial_tail_size > 0 && !io_fwrite(partial_tail, partial_tail_size, Outfile))
        return fail("work file", errno);
    if (!io_fflush(Outfile))
        return fail("work file", errno);
    const bool done = on_same_filesystem() ? commit_by_rename(old) : commit_by_copy(old);
    if (done) {
        replace_done = true;
        sync_directory();
    }
    return done;
}

}  // namespace

bool commit_work_file()
{
    commit_error = nullptr;
    commit_warning = nullptr;
    backup_made.clear();
    const bool done = try_commit();
    discard_copy();
    release_user_file();
    std::fclose(Infile);
    Infile = nullptr;
    renew_work_file();
    open_user_file();
    replace_done = false;
    return done;
}

void remove_unfinished_files(int)
{
    remove_own_work_file();
    remove_copy_on_signal();
    remove_backup_on_signal();
}
