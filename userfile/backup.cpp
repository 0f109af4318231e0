// A backup is a second name of the old file, made just before the rename
// that takes the first name away from it, so the old records are never
// without a name and never copied. Where the filesystem has no hard links
// the backup is a copy, finished and synced before it takes the name.
#include "userfile/backup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/beside_copy.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"
#include "userfile/user_files.h"

BackupKind backup_kind = BACKUP_NONE;
const char* backup_suffix = "~";
std::string backup_made;

namespace {

char backup_path[PATH_MAX + 64];
// A link or a copy on its way to the backup name: beside the user file,
// named as the copies of a commit are, so a later run removes one left by
// a kill.
char temp_path[PATH_MAX + 64];
volatile sig_atomic_t temp_exists = 0;
// The simple backup an earlier run made, kept aside under a name of the
// same kind until the commit is done, so a commit that fails keeps it.
char earlier_path[PATH_MAX + 64];
volatile sig_atomic_t earlier_exists = 0;
// backup_path holds this commit's backup, and the user file is not
// replaced yet: a commit that ends here takes the backup back.
volatile sig_atomic_t backup_linked = 0;
bool backup_pending = false;
bool simple_name = false;  // backup_path is the simple one, which may exist
struct stat backup_made_stat;

// Signals wait while a name is made or taken and noted, so the signal
// handler never misses one nor removes one that is no longer there.
sigset_t hold_signals()
{
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    return before;
}

void release_signals(const sigset_t& before)
{
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

const char* base_name()
{
    return std::strrchr(target, '/') + 1;
}

// N of a "NAME.~N~" beside the user file, else 0.
long backup_number(const char* entry, const std::string& prefix)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return 0;
    const char* digits = entry + prefix.size();
    const size_t length = std::strlen(digits);
    if (length < 2 || digits[0] == '0' || digits[length - 1] != '~' || length > 12)
        return 0;
    long number = 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return 0;
        number = number * 10 + (digits[i] - '0');
    }
    return number;
}

bool highest_number(long& highest)
{
    DIR* entries = ::opendir(target_dir);
    if (entries == nullptr)
        return fail("backup", errno);
    const std::string prefix = std::string(base_name()) + ".~";
    highest = 0;
    while (const dirent* entry = ::readdir(entries))
        highest = std::max(highest, backup_number(entry->d_name, prefix));
    ::closedir(entries);
    return true;
}

bool choose_backup_path()
{
    long highest = 0;
    const bool numbered = backup_kind == BACKUP_NUMBERED || backup_kind == BACKUP_EXISTING;
    if (numbered && !highest_number(highest))
        return false;
    std::string name = base_name();
    simple_name = !(backup_kind == BACKUP_NUMBERED || (backup_kind == BACKUP_EXISTING && highest > 0));
    if (simple_name)
        name += backup_suffix;
    else
        name += ".~" + std::to_string(highest + 1) + "~";
    const char* slash = std::strcmp(target_dir, "/") == 0 ? "" : "/";
    const int length = std::snprintf(backup_path, sizeof backup_path, "%s%s%s", target_dir, slash, name.c_str());
    return (length > 0 && static_cast<size_t>(length) < sizeof backup_path) || fail("backup", ENAMETOOLONG);
}

void name_beside(char* path, size_t size)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long count = 0;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                         (++count * 2654435761UL);
    char tail[7];
    for (char& ch : tail) {
        ch = letters[seed % 62];
        seed /= 62;
    }
    tail[6] = '\0';
    const char* slash = std::strcmp(target_dir, "/") == 0 ? "" : "/";
    std::snprintf(path, size, "%s%s.%s.zim_kor-%s", target_dir, slash, base_name(), tail);
}

bool make_temp(bool as_link, int& fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(temp_path, sizeof temp_path);
        const sigset_t before = hold_signals();
        bool made;
        if (as_link) {
            made = io_link(target, temp_path);
        } else {
            fd = io_open(temp_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            made = fd >= 0;
            // Locked, a later run's clean-up does not take it for one left.
            if (made)
                ::flock(fd, LOCK_EX | LOCK_NB);
        }
        const int error = errno;
        temp_exists = made ? 1 : 0;
        release_signals(before);
        if (made)
            return true;
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void drop_temp()
{
    if (temp_exists != 0)
        ::unlink(temp_path);
    temp_exists = 0;
}

// The finished link or copy goes under the backup name in one rename.
bool temp_takes_backup_name()
{
    const sigset_t before = hold_signals();
    const bool renamed = io_rename(temp_path, backup_path);
    const int error = errno;
    if (renamed) {
        temp_exists = 0;
        backup_linked = 1;
    }
    release_signals(before);
    errno = error;
    return renamed;
}

bool same_file(const char* path, const struct stat& file)
{
    struct stat named;
    return io_lstat(path, named) && named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

bool link_impossible(int error)
{
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == ENOSYS || error == EXDEV;
}

// A second name for the earlier simple backup, or where names cannot be
// added, its only one; a directory or nothing of that name is left alone.
bool keep_earlier_aside()
{
    struct stat earlier;
    if (!io_lstat(backup_path, earlier))
        return errno == ENOENT || fail("backup", errno);
    if (S_ISDIR(earlier.st_mode))
        return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(earlier_path, sizeof earlier_path);
        const sigset_t before = hold_signals();
        bool kept = io_link(backup_path, earlier_path);
        if (!kept && link_impossible(errno) && !io_lstat(earlier_path, earlier))
            kept = io_rename(backup_path, earlier_path);
        const int error = errno;
        earlier_exists = kept ? 1 : 0;
        release_signals(before);
        if (kept)
            return true;
        if (error != EEXIST)
            return fail("backup", error);
    }
    return fail("backup", EEXIST);
}

// The earlier backup back under its name, over this commit's. A rename
// between two names of one file does nothing, so the spare name goes after.
void restore_earlier()
{
    if (earlier_exists != 0) {
        ::rename(earlier_path, backup_path);
        ::unlink(earlier_path);
    }
    earlier_exists = 0;
}

// A simple backup already there is replaced in one rename; a numbered
// name is new, and a link never goes over a name. 0 when linked, else
// why not: an errno, or -1 when the name no longer named the old file.
int link_backup(const struct stat& old)
{
    bool linked;
    if (simple_name) {
        int unused = -1;
        if (!make_temp(true, unused))
            return errno;
        linked = temp_takes_backup_name();
        const int error = errno;
        drop_temp();
        errno = error;
    } else {
        const sigset_t before = hold_signals();
        linked = io_link(target, backup_path);
        const int error = errno;
        backup_linked = linked ? 1 : 0;
        release_signals(before);
        errno = error;
    }
    if (!linked)
        return errno;
    // The name was checked before the link: a file put in its place in
    // between would be kept instead of the old one.
    if (!same_file(backup_path, old)) {
        ::unlink(backup_path);
        backup_linked = 0;
        return -1;
    }
    backup_made_stat = old;
    return 0;
}


bool copy_backup(const struct stat& old)
{
    int fd = -1;
    if (!make_temp(false, fd))
        return fail("backup", errno);
    bool done = copy_bytes(fileno(Infile), fd, old.st_size, "user file", "backup") &&
                keep_owner_and_mode(fd, old) && (io_fsync(fd) || fail("backup", errno)) &&
                size_matches(fd, old.st_size) && (io_fstat(fd, backup_made_stat) || fail("backup", errno));
    if (done)
        done = temp_takes_backup_name() || fail("backup", errno);
    ::close(fd);
    drop_temp();
    return done;
}

void undo_backup()
{
    if (earlier_exists != 0)
        restore_earlier();
    else if (backup_linked != 0 && same_file(backup_path, backup_made_stat))
        ::unlink(backup_path);
    backup_linked = 0;
    backup_pending = false;
}

}  // namespace

bool make_backup(const struct stat& old)
{
    backup_made.clear();
    backup_pending = false;
    if (backup_kind == BACKUP_NONE)
        return true;
    if (!choose_backup_path())
        return false;
    // The work file is renamed over the user file next: under the backup
    // name it would be the old file that came back.
    struct stat work;
    if (Outfile != nullptr && io_fstat(fileno(Outfile), work) && same_file(backup_path, work))
        return fail_because("the backup would take the work file's name");
    if (simple_name && !keep_earlier_aside())
        return false;
    const int error = link_backup(old);
    const bool made = error == 0 || (error > 0 && link_impossible(error) && copy_backup(old));
    if (!made) {
        if (error < 0)
            fail_because("the user file changed during the replace");
        else if (!link_impossible(error))
            fail("backup", error);
        restore_earlier();
        return false;
    }
    backup_pending = true;
    return true;
}

bool rename_over_user_file(const char* from)
{
    const sigset_t before = hold_signals();
    const bool renamed = io_rename(from, target);
    const int error = errno;
    if (renamed) {
        backup_linked = 0;
        if (earlier_exists != 0)
            ::unlink(earlier_path);
        earlier_exists = 0;
    }
    release_signals(before);
    if (!renamed) {
        undo_backup();
        errno = error;
        return false;
    }
    if (backup_pending)
        backup_made = backup_path;
    backup_pending = false;
    return true;
}

void remove_backup_on_signal()
{
    if (temp_exists != 0)
        ::unlink(temp_path);
    if (earlier_exists != 0) {
        ::rename(earlier_path, backup_path);
        ::unlink(earlier_path);
    } else if (backup_linked != 0) {
        ::unlink(backup_path);
    }
}

void backup_reset()
{
    backup_kind = BACKUP_NONE;
    backup_suffix = "~";
    backup_made.clear();
    backup_pending = false;
    backup_linked = 0;
    temp_exists = 0;
    earlier_exists = 0;
}
