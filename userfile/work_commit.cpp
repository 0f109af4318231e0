// Putting the finished work file in the user file's place. The user file is
// only ever replaced by one rename of a complete, synced copy over it, so
// whatever fails, and whenever the process dies, it holds either its old
// contents or the whole new ones.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

const char* commit_error = nullptr;

namespace {

char reason[160];
char target[PATH_MAX];      // the user file's real path, links resolved
char target_dir[PATH_MAX];
// A copy being written beside the user file, for the signal handler too.
char temp_path[PATH_MAX + 32];
volatile sig_atomic_t temp_exists = 0;
char copy_buffer[65536];

bool fail(const char* what, int error)
{
    std::snprintf(reason, sizeof reason, "%s: %s", what, std::strerror(error));
    commit_error = reason;
    return false;
}

bool fail_because(const char* text)
{
    commit_error = text;
    return false;
}

bool find_target()
{
    if (::realpath(InName, target) == nullptr)
        return fail("user file", errno);
    std::strcpy(target_dir, target);
    char* slash = std::strrchr(target_dir, '/');
    slash[slash == target_dir ? 1 : 0] = '\0';
    return true;
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Refuses a file the operator protected, and one that someone else (the
// bulletin-board system itself) wrote to or replaced since it was opened:
// committing then would undo their change.
bool user_file_replaceable(const struct stat& now)
{
    if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EROFS ? fail_because("the user file is read-only")
                                                 : fail("user file", errno);
    struct stat named;
    if (::stat(target, &named) != 0)
        return fail("user file", errno);
    if (named.st_dev != user_file_opened.st_dev || named.st_ino != user_file_opened.st_ino ||
        now.st_size != user_file_opened.st_size || !same_time(now.st_mtim, user_file_opened.st_mtim))
        return fail_because("the user file changed during the replace");
    return true;
}

bool keep_owner_and_mode(int fd, const struct stat& old)
{
    // Only root may give a file away; anyone else keeps it as their own.
    if (!io_fchown(fd, old.st_uid, old.st_gid) && errno != EPERM)
        return fail("copy", errno);
    if (!io_fchmod(fd, old.st_mode & 07777))
        return fail("copy", errno);
    return true;
}

// The last safety net: never put a file of another size in its place.
bool size_matches(int fd, off_t size)
{
    struct stat copy;
    if (::fstat(fd, &copy) != 0)
        return fail("copy", errno);
    return copy.st_size == size || fail_because("the copy is incomplete");
}

bool close_work_file()
{
    FILE* stream = Outfile;
    Outfile = nullptr;
    return io_fclose(stream) || fail("work file", errno);
}

// Once the rename is done the new file is in place; a directory that cannot
// be synced can at worst lose the rename in a power cut, which leaves the
// old file, so the commit stands either way.
void sync_directory()
{
    const int fd = ::open(target_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    io_fsync(fd);
    io_close(fd);
}

bool commit_by_rename(const struct stat& old)
{
    const int fd = fileno(Outfile);
    if (!keep_owner_and_mode(fd, old))
        return false;
    if (!io_fsync(fd))
        return fail("work file", errno);
    if (!size_matches(fd, old.st_size) || !close_work_file())
        return false;
    return io_rename(OutName, target) || fail("rename", errno);
}

bool copy_data(int from, int to)
{
    for (;;) {
        size_t got = 0;
        if (!io_read(from, copy_buffer, sizeof copy_buffer, got))
            return fail("work file", errno);
        if (got == 0)
            return true;
        if (!io_write(to, copy_buffer, got))
            return fail("copy", errno);
    }
}

bool fill_copy(int copy, const struct stat& old)
{
    const int work = ::open(OutName, O_RDONLY | O_CLOEXEC);
    if (work < 0)
        return fail("work file", errno);
    const bool copied = copy_data(work, copy);
    ::close(work);
    return copied && keep_owner_and_mode(copy, old) && (io_fsync(copy) || fail("copy", errno)) &&
           size_matches(copy, old.st_size);
}

// Signals wait until the copy is noted for the signal handler: one that
// came between its creation and the note would leave it behind, holding
// every password of the user file.
int create_copy()
{
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    const int copy = ::mkostemp(temp_path, O_CLOEXEC);
    const int error = errno;
    if (copy >= 0)
        temp_exists = 1;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return copy;
}

// A rename cannot cross filesystems, so the work file is first copied into
// a new file beside the user file, which is then renamed over it.
bool commit_by_copy(const struct stat& old)
{
    if (!close_work_file())
        return false;
    std::snprintf(temp_path, sizeof temp_path, "%s/ZIM_KOR.XXXXXX", target_dir);
    const int copy = create_copy();
    if (copy < 0)
        return fail("copy", errno);
    const bool filled = fill_copy(copy, old);
    const bool closed = io_close(copy);
    if (!filled)
        return false;
    if (!closed)
        return fail("copy", errno);
    if (!io_rename(temp_path, target))
        return fail("rename", errno);
    temp_exists = 0;
    return true;
}

bool on_same_filesystem()
{
    struct stat work, dir;
    return ::fstat(fileno(Outfile), &work) == 0 && ::stat(target_dir, &dir) == 0 &&
           work.st_dev == dir.st_dev;
}

bool try_commit()
{
    if (read_error != 0)
        return fail("reading the user file", read_error);
    if (write_error != 0)
        return fail("work file", write_error);
    struct stat old;
    if (::fstat(fileno(Infile), &old) != 0)
        return fail("user file", errno);
    if (!find_target() || !user_file_replaceable(old))
        return false;
    // The partial record the scan stopped at goes over unchanged.
    if (partial_tail_size > 0 && !io_fwrite(partial_tail, partial_tail_size, Outfile))
        return fail("work file", errno);
    if (!io_fflush(Outfile))
        return fail("work file", errno);
    const bool done = on_same_filesystem() ? commit_by_rename(old) : commit_by_copy(old);
    if (done)
        sync_directory();
    return done;
}

}  // namespace

bool commit_work_file()
{
    commit_error = nullptr;
    const bool done = try_commit();
    if (temp_exists != 0) {
        ::unlink(temp_path);
        temp_exists = 0;
    }
    if (Outfile != nullptr)  // a failed copy: its bytes are thrown away
        std::fclose(Outfile);
    Outfile = nullptr;
    std::fclose(Infile);
    Infile = nullptr;
    open_user_file();
    open_work_file();
    return done;
}

void remove_unfinished_files(int)
{
    if (OutName != nullptr)
        ::unlink(OutName);
    if (temp_exists != 0)
        ::unlink(temp_path);
}
