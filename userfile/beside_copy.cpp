#include "userfile/beside_copy.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/backup.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

namespace {

// ".USERS.DAT.zim_kor-" and six random characters, beside the user file.
char temp_path[PATH_MAX + 64];
volatile sig_atomic_t temp_exists = 0;
bool directory_held = false;  // the user file's directory, while a copy is made
char copy_buffer[65536];  // for copy_bytes

std::string copy_prefix()
{
    return std::string(".") + (std::strrchr(target, '/') + 1) + ".zim_kor-";
}

// A copy that no live run holds was left by a kill; the name is checked
// to be the file looked at before it goes.
void remove_if_unheld(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat found, named;
    if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == found.st_ino &&
        named.st_dev == found.st_dev)
        ::unlinkat(dir, name, 0);
    ::close(fd);
}

// Removing copies left behind is a kindness, not the commit's business:
// nothing here can stop it.
void remove_left_copies(int dir)
{
    const int scan = ::dup(dir);
    DIR* entries = scan >= 0 ? ::fdopendir(scan) : nullptr;
    if (entries == nullptr) {
        if (scan >= 0)
            ::close(scan);
        return;
    }
    const std::string prefix = copy_prefix();
    while (const dirent* entry = ::readdir(entries))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
            std::strlen(entry->d_name) == prefix.size() + 6)
            remove_if_unheld(dir, entry->d_name);
    ::closedir(entries);
}

}  // namespace

// Every replace clears away what killed runs left beside the user file,
// whichever way it will commit, under the lock a copy is made under.
void remove_copies_left_beside()
{
    const int dir = ::open(target_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    if (::flock(dir, LOCK_EX) == 0)
        remove_left_copies(dir);
    ::close(dir);  // and its lock
}

namespace {

// Signals wait until the copy is noted for the signal handler: one that
// came between its creation and the note would leave it behind. The
// directory's lock keeps another run's clean-up from taking the new copy
// for a left one before it is locked.
int create_copy()
{
    std::snprintf(temp_path, sizeof temp_path, "%s/%sXXXXXX", target_dir, copy_prefix().c_str());
    const int dir = io_open(target_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    if (!io_flock(dir, LOCK_EX)) {
        const int error = errno;
        ::close(dir);
        errno = error;
        return -1;
    }
    directory_held = true;
    remove_left_copies(dir);
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    const int copy = io_mkostemp(temp_path, O_CLOEXEC);
    int error = errno;
    if (copy >= 0) {
        temp_exists = 1;
        if (!io_flock(copy, LOCK_EX | LOCK_NB)) {
            error = errno;
            ::close(copy);
            discard_copy();
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(dir);  // and its lock
    directory_held = false;
    errno = error;
    return temp_exists != 0 ? copy : -1;
}

// The copy is read back from this run's own work file, whatever its name
// names by now.
bool fill_copy(int copy, const struct stat& old)
{
    return copy_bytes(fileno(Outfile), copy, -1, "work file", "copy") && keep_owner_and_mode(copy, old) &&
           (io_fsync(copy) || fail("copy", errno)) && size_matches(copy, user_file_opened.st_size);
}

}  // namespace

bool copy_bytes(int from, int to, off_t size, const char* from_what, const char* to_what)
{
    for (off_t at = 0; size < 0 || at < size;) {
        size_t got = 0;
        if (!io_pread(from, copy_buffer, sizeof copy_buffer, at, got))
            return fail(from_what, errno);
        if (got == 0)
            break;
        if (!io_write(to, copy_buffer, got))
            return fail(to_what, errno);
        at += static_cast<off_t>(got);
    }
    return true;
}

bool commit_by_copy(const struct stat& old)
{
    const int copy = create_copy();
    if (copy < 0)
        return fail("copy", errno);
    const bool filled = fill_copy(copy, old) && user_file_unchanged() && make_backup(old);
    const bool renamed = filled && rename_over_user_file(temp_path);
    const int error = errno;
    if (renamed)
        temp_exists = 0;
    // Closing drops the copy's lock, so it comes after the rename: until
    // then no clean-up may take the copy. Its data is synced already.
    ::close(copy);
    if (!filled)
        return false;
    return renamed || fail("rename", error);
}

bool copy_directory_locked()
{
    return directory_held;
}

void discard_copy()
{
    if (temp_exists != 0)
        ::unlink(temp_path);
    temp_exists = 0;
}

void remove_copy_on_signal()
{
    if (temp_exists != 0)
        ::unlink(temp_path);
}
