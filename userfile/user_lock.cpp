// The user file belongs to the bulletin-board system, which may write it
// at any time. A replace holds an exclusive record lock on it from the
// start of its scan to the end of its commit, the lock DOS emulators map
// share modes onto; a search holds a shared one while it can.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "userfile/beside_copy.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

char target[PATH_MAX];  // the user file's real path, links resolved
char target_dir[PATH_MAX];

namespace {

int replace_lock = -1;  // a descriptor open for writing, for the lock
char reason[160];

bool find_target()
{
    if (!io_realpath(InName, target))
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

// A file with no write bit is the operator's read-only file, for root too;
// otherwise the system decides who may write it.
bool writable(const struct stat& now)
{
    if ((now.st_mode & 0222) == 0)
        return fail_because("the user file is read-only");
    if (!io_faccessat(target, W_OK))
        return errno == EACCES || errno == EROFS ? fail_because("the user file is read-only")
                                                 : fail("user file", errno);
    return true;
}

// A file of several names would be split: the rename gives one of them
// the new records and leaves the others the old ones.
bool one_name(const struct stat& now)
{
    return now.st_nlink == 1 || fail_because("the user file has more than one name (hard links)");
}

bool take_replace_lock()
{
    replace_lock = io_open(target, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (replace_lock < 0)
        return errno == EACCES || errno == EROFS || errno == ETXTBSY ? fail_because("the user file is read-only")
                                                                     : fail("user file", errno);
    struct stat locked;
    if (!io_fstat(replace_lock, locked))
        return fail("user file", errno);
    if (locked.st_dev != user_file_opened.st_dev || locked.st_ino != user_file_opened.st_ino)
        return fail_because("the user file changed during the replace");
    if (!io_record_lock(replace_lock, F_WRLCK))
        return errno == EAGAIN ? fail_because("the user file is in use by another program")
                               : fail("locking the user file", errno);
    return true;
}

}  // namespace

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

bool begin_replace()
{
    commit_error = nullptr;
    struct stat now;
    if (!find_target() || !io_fstat(fileno(Infile), now))
        return commit_error == nullptr ? fail("user file", errno) : false;
    if (!writable(now) || !one_name(now) || !take_replace_lock()) {
        release_user_file();
        return false;
    }
    remove_copies_left_beside();
    // Before the scan, what was written before the lock is what the scan
    // reads and the commit compares with.
    if (std::ftell(Infile) == 0 && !io_fstat(fileno(Infile), user_file_opened)) {
        release_user_file();
        return fail("user file", errno);
    }
    return true;
}

bool replace_locked()
{
    return replace_lock >= 0;
}

void release_user_file()
{
    if (replace_lock >= 0)
        ::close(replace_lock);
    replace_lock = -1;
}

bool user_file_unchanged()
{
    struct stat now, named;
    if (!io_fstat(fileno(Infile), now) || !io_lstat(target, named))
        return fail("user file", errno);
    if (named.st_dev != now.st_dev || named.st_ino != now.st_ino || now.st_ino != user_file_opened.st_ino ||
        now.st_dev != user_file_opened.st_dev || now.st_size != user_file_opened.st_size ||
        !same_time(now.st_mtim, user_file_opened.st_mtim))
        return fail_because("the user file changed during the replace");
    return writable(now) && one_name(now);
}

void lock_for_search()
{
    if (Infile != nullptr)
        io_record_lock(fileno(Infile), F_RDLCK);
}

void unlock_after_search()
{
    if (Infile != nullptr)
        io_record_lock(fileno(Infile), F_UNLCK);
}
