#include "2_checks/replace_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "3_backup/backup.h"
#include "4_rename/beside_copy.h"
#include "1_plan/commit_plan.h"
#include "userfile/io_seam.h"
#include "userfile/user_files.h"
#include "userfile/same_inode.h"

namespace {

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file with no write bit is the operator's read-only file, for root too;
// otherwise the system decides who may write it.
bool writable(const UserFilePlace& place, const struct stat& now, CommitResult& result)
{
    if ((now.st_mode & 0222) == 0)
        return refuse(result, "the user file is read-only");
    if (!io_faccessat(place.path, W_OK))
        return errno == EACCES || errno == EROFS ? refuse(result, "the user file is read-only")
                                                 : refuse_error(result, "user file", errno);
    return true;
}

// A file of several names would be split: the rename gives one of them
// the new records and leaves the others the old ones.
bool one_name(const struct stat& now, CommitResult& result)
{
    return now.st_nlink == 1 || refuse(result, "the user file has more than one name (hard links)");
}

}  // namespace

int open_for_replace_lock(const UserFilePlace& place, CommitResult& result)
{
    const int fd = io_open(place.path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        errno == EACCES || errno == EROFS || errno == ETXTBSY ? refuse(result, "the user file is read-only")
                                                              : refuse_error(result, "user file", errno);
        return -1;
    }
    const struct stat& opened = Infile.opened;
    struct stat locked;
    if (!io_fstat(fd, locked))
        refuse_error(result, "user file", errno);
    else if (!same_inode(locked, opened))
        refuse(result, "the user file changed during the replace");
    else
        return fd;
    ::close(fd);
    return -1;
}

bool replaceable(const CommitPlan& plan, CommitResult& result)
{
    clear_left_beside(plan.place);
    struct stat now;
    if (!io_fstat(Infile.fd, now))
        return refuse_error(result, "user file", errno);
    // A rename refuses a file of several names before its scan; in place
    // every name shows the new levels.
    if (!writable(plan.place, now, result) || (plan.way != CommitWay::in_place && !one_name(now, result)))
        return false;
    // What was written before the lock is what the scan reads and the
    // commit compares with.
    if (::lseek(Infile.fd, 0, SEEK_CUR) == 0)
        Infile.opened = now;
    return true;
}

bool user_file_unchanged(const UserFilePlace& place, CommitResult& result)
{
    struct stat now, named;
    if (!io_fstat(Infile.fd, now) || !io_lstat(place.path, named))
        return refuse_error(result, "user file", errno);
    const struct stat& opened = Infile.opened;
    if (!same_inode(named, now) || !same_inode(now, opened) || now.st_size != opened.st_size || !same_time(now.st_mtim, opened.st_mtim))
        return refuse(result, "the user file changed during the replace");
    return writable(place, now, result) && one_name(now, result);
}
