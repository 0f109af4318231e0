#include "1_plan/commit_plan.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "userfile/file_lock.h"
#include "4_in_place/in_place.h"
#include "userfile/io_seam.h"
#include "4_in_place/journal.h"
#include "userfile/user_files.h"

namespace {

// Nobody but this runner can add, remove or swap a name in it.
bool only_runner_changes(const struct stat& dir)
{
    return dir.st_uid == ::geteuid() && (dir.st_mode & 022) == 0;
}

// The work file moves beside the user file in one rename where it can,
// and is copied there where it cannot.
CommitWay rename_way(const UserFilePlace& place)
{
    struct stat work, here, dir;
    if (Outfile.is_open() && io_fstat(fileno(Outfile.stream), work) && io_lstat(".", here) &&
        io_lstat(place.dir, dir) && work.st_dev == dir.st_dev && only_runner_changes(here))
        return CommitWay::rename_work_file;
    return CommitWay::copy_beside;
}

// The journal must be made beside the user file before its first level
// is written; where it cannot, nothing is written at all.
bool journal_can_be_made(int user_fd, const UserFilePlace& place, CommitResult& result)
{
    struct stat user;
    if (!io_fstat(user_fd, user))
        return refuse_error(result, "user file", errno);
    if (!S_ISREG(user.st_mode))
        return refuse(result, "the user file is not a regular file, so it cannot be written in place");
    // A file size limit (ulimit -f) stops every write past it, within the
    // file too.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(user.st_size))
        return refuse(result, "the file size limit (ulimit -f) of " + std::to_string(limit.rlim_cur) +
                                  " bytes is below its size, so its levels cannot all be written");
    // The journal's name is the user file's with 17 more bytes; the copy
    // beside that --rename makes needs two fewer.
    if (std::strlen(place.base()) + std::strlen(JOURNAL_TAIL) + 1 > NAME_MAX)
        return refuse(result, "its name is too long for a journal beside it; --rename can replace it");
    if (!io_faccessat(place.dir, W_OK | X_OK))
        return errno == EACCES || errno == EROFS || errno == EPERM
                   ? refuse(result, std::string("no journal can be made beside it: its directory ") + place.dir +
                                        " is not writable by this user")
                   : refuse_error(result, "the user file's directory", errno);
    return true;
}

}  // namespace

bool make_commit_plan(int user_fd, const CommitOptions& options, CommitPlan& plan, CommitResult& result)
{
    plan.backup = options.backup;
    plan.backup_suffix = options.backup_suffix;
    plan.lock_patience = options.lock_patience;
    if (options.mode == CommitMode::rename) {
        plan.way = rename_way(plan.place);
        plan.why = "--rename";
        return true;
    }
    plan.way = CommitWay::in_place;
    plan.why = options.mode == CommitMode::in_place_asked ? "--in-place" : "the default";
    return journal_can_be_made(user_fd, plan.place, result);
}
