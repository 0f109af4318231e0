// A backup is a second name of the old file, made just before the rename
// that takes the first name away from it, so the old records are never
// without a name and never copied. Where the filesystem has no hard links
// the backup is a copy, finished and synced before it takes the name; so
// it is where the commit writes in place, which keeps the file's inode.
#include "userfile/backup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "userfile/backup_copy.h"
#include "userfile/beside_copy.h"
#include "userfile/file_keep.h"
#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/run_names.h"
#include "userfile/user_file_state.h"
#include "userfile/user_files.h"

BackupKind backup_kind = BACKUP_NONE;
const char* backup_suffix = "~";

namespace {

// The largest backup number this program follows: one more must still fit.
constexpr unsigned long long LAST_BACKUP_NUMBER = 999999999999999999ULL;

char backup_path[PATH_MAX + 64];
bool simple_name = false;  // backup_path is the simple one, which may exist

bool same_file(const char* path, const struct stat& file)
{
    struct stat named;
    return io_lstat(path, named) && same_inode(named, file);
}

// N of a "NAME.~N~" beside the user file, else 0; too_big when its digits
// are past what this program can count.
unsigned long long backup_number(const char* entry, const std::string& prefix, bool& too_big)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return 0;
    const char* digits = entry + prefix.size();
    const size_t length = std::strlen(digits);
    if (length < 2 || digits[0] == '0' || digits[length - 1] != '~')
        return 0;
    unsigned long long number = 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return 0;
        if (number > LAST_BACKUP_NUMBER / 10) {
            too_big = true;
            return 0;
        }
        number = number * 10 + static_cast<unsigned long long>(digits[i] - '0');
    }
    if (number > LAST_BACKUP_NUMBER)
        too_big = true;
    return number;
}

bool highest_number(unsigned long long& highest, CommitResult& result)
{
    DIR* entries = ::opendir(user_file_state().real_dir);
    if (entries == nullptr)
        return refuse_error(result, "backup", errno);
    const std::string prefix = std::string(user_file_base()) + ".~";
    highest = 0;
    bool too_big = false;
    while (const dirent* entry = ::readdir(entries)) {
        const unsigned long long number = backup_number(entry->d_name, prefix, too_big);
        highest = number > highest ? number : highest;
    }
    ::closedir(entries);
    if (too_big || highest >= LAST_BACKUP_NUMBER)
        return refuse(result, std::string("a numbered backup of ") + user_file_base() +
                                  " is past the highest number this program can count on");
    return true;
}

std::string numbered_name(unsigned long long number)
{
    return std::string(user_file_base()) + ".~" + std::to_string(number) + "~";
}

bool choose_backup_path(CommitResult& result)
{
    unsigned long long highest = 0;
    const bool numbered = backup_kind == BACKUP_NUMBERED || backup_kind == BACKUP_EXISTING;
    if (numbered && !highest_number(highest, result))
        return false;
    simple_name = !(backup_kind == BACKUP_NUMBERED || (backup_kind == BACKUP_EXISTING && highest > 0));
    const std::string path = in_user_file_dir(simple_name ? simple_backup_name() : numbered_name(highest + 1));
    if (path.size() >= sizeof backup_path)
        return refuse_error(result, "backup", ENAMETOOLONG);
    std::strcpy(backup_path, path.c_str());
    return true;
}

bool link_impossible(int error)
{
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == ENOSYS || error == EXDEV;
}

// A second name for the earlier simple backup, or where names cannot be
// added, its only one; a directory or nothing of that name is left alone.
bool keep_earlier_aside(CommitResult& result)
{
    struct stat earlier;
    if (!io_lstat(backup_path, earlier))
        return errno == ENOENT || refuse_error(result, "backup", errno);
    if (S_ISDIR(earlier.st_mode))
        return true;
    char aside[PATH_MAX + 64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_beside(simple_backup_name().c_str(), aside, sizeof aside);
        const SignalsHeld held;
        bool kept = io_link(backup_path, aside);
        if (!kept && link_impossible(errno) && !io_lstat(aside, earlier))
            kept = io_rename(backup_path, aside);
        const int error = errno;
        if (kept) {
            note_name(RunName::earlier_backup, aside, earlier, backup_path);
            return true;
        }
        if (error != EEXIST)
            return refuse_error(result, "backup", error);
    }
    return refuse_error(result, "backup", EEXIST);
}

// The finished link or copy goes under the backup name in one rename.
bool temp_takes_backup_name(const struct stat& file)
{
    const SignalsHeld held;
    if (!io_rename(noted_path(RunName::backup_temp), backup_path))
        return false;
    forget_name(RunName::backup_temp);
    note_name(RunName::backup_new, backup_path, file);
    return true;
}

// A link beside, then renamed over a simple backup already there; a
// numbered name is new, and a link never goes over a name. 0 when linked,
// else why not: an errno, or -1 when the name no longer named the old file.
int link_backup(const struct stat& old)
{
    bool linked;
    if (simple_name) {
        char temp[PATH_MAX + 64];
        name_beside(user_file_base(), temp, sizeof temp);
        {
            const SignalsHeld held;
            linked = io_link(user_file_state().real_path, temp);
            if (linked)
                note_name(RunName::backup_temp, temp, old);
        }
        linked = linked && temp_takes_backup_name(old);
        const int error = errno;
        clear_noted(RunName::backup_temp);
        errno = error;
    } else {
        const SignalsHeld held;
        linked = io_link(user_file_state().real_path, backup_path);
        if (linked)
            note_name(RunName::backup_new, backup_path, old);
    }
    if (!linked)
        return errno;
    // The name was checked before the link: a file put in its place in
    // between would be kept instead of the old one.
    if (!same_file(backup_path, old)) {
        forget_name(RunName::backup_new);
        ::unlink(backup_path);
        return -1;
    }
    return 0;
}

// The copy's data, owner, mode and attributes; the user file is open as
// user_fd for a commit in place, and Infile is read otherwise.
bool fill_backup(int fd, const struct stat& old, int user_fd, CommitResult& result)
{
    if (user_fd < 0)
        return copy_bytes(fileno(Infile), fd, old.st_size, "user file", "backup", result) &&
               keep_owner_and_mode(fd, old, result) && (io_fsync(fd) || refuse_error(result, "backup", errno));
    const CopyResult copied = copy_for_backup(user_fd, old, fd);
    return copied.failed == CopyStep::done || refuse_error(result, "backup", copied.error);
}

bool copy_backup(const struct stat& old, CommitResult& result, int user_fd = -1)
{
    char temp[PATH_MAX + 64];
    int fd = -1;
    struct stat made;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name_beside(user_file_base(), temp, sizeof temp);
        const SignalsHeld held;
        fd = io_open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0 && ::fstat(fd, &made) == 0) {
            // Locked, a later run's clearing does not take it for one left.
            ::flock(fd, LOCK_EX | LOCK_NB);
            note_name(RunName::backup_temp, temp, made);
        } else if (fd < 0 && errno != EEXIST) {
            return refuse_error(result, "backup", errno);
        }
    }
    if (fd < 0)
        return refuse_error(result, "backup", EEXIST);
    bool done = fill_backup(fd, old, user_fd, result) && size_matches(fd, old.st_size, result) &&
                (io_fstat(fd, made) || refuse_error(result, "backup", errno));
    if (done)
        done = temp_takes_backup_name(made) || refuse_error(result, "backup", errno);
    ::close(fd);
    clear_noted(RunName::backup_temp);
    return done;
}

}  // namespace

std::string simple_backup_name()
{
    return backup_kind == BACKUP_NONE ? "" : std::string(user_file_base()) + backup_suffix;
}

bool make_backup(const struct stat& old, const struct stat& work, CommitResult& result)
{
    if (backup_kind == BACKUP_NONE)
        return true;
    if (!choose_backup_path(result))
        return false;
    // The work file is renamed over the user file next: under the backup
    // name it would be the old file that came back.
    char here[PATH_MAX];
    const bool work_name = ::realpath(".", here) != nullptr &&
                           std::string(here) + (std::strcmp(here, "/") == 0 ? "" : "/") + OutName == backup_path;
    if (work_name || same_file(backup_path, work))
        return refuse(result, "the backup would take the work file's name");
    if (simple_name && !keep_earlier_aside(result))
        return false;
    const int error = link_backup(old);
    const bool made = error == 0 || (error > 0 && link_impossible(error) && copy_backup(old, result));
    if (!made) {
        if (error < 0)
            refuse(result, "the user file changed during the replace");
        else if (!link_impossible(error))
            refuse_error(result, "backup", error);
        undo_backup();
        return false;
    }
    return true;
}

bool make_backup_copy(int user_fd, const struct stat& old, CommitResult& result)
{
    if (backup_kind == BACKUP_NONE)
        return true;
    if (!choose_backup_path(result))
        return false;
    // A second name of the user file itself is no place for its backup.
    if (same_file(backup_path, old))
        return refuse(result, "the backup would take a name of the user file");
    if ((simple_name && !keep_earlier_aside(result)) || !copy_backup(old, result, user_fd)) {
        undo_backup();
        return false;
    }
    return true;
}

void undo_backup()
{
    clear_noted(RunName::backup_temp);
    clear_noted(RunName::backup_new);
    clear_noted(RunName::earlier_backup);
}

void backup_committed(CommitResult& result)
{
    const SignalsHeld held;
    if (name_noted(RunName::backup_new))
        result.backup = noted_path(RunName::backup_new);
    forget_name(RunName::backup_new);
    if (name_noted(RunName::earlier_backup))
        ::unlink(noted_path(RunName::earlier_backup));
    forget_name(RunName::earlier_backup);
}

bool remove_backup_left_on_user_file(const struct stat& user)
{
    if (backup_kind == BACKUP_NONE || user.st_nlink != 2)
        return false;
    std::string candidates[2] = {simple_backup_name(), ""};
    unsigned long long highest = 0;
    CommitResult ignored;
    if (highest_number(highest, ignored) && highest > 0)
        candidates[1] = numbered_name(highest);
    for (const std::string& name : candidates) {
        const std::string path = in_user_file_dir(name);
        if (!name.empty() && same_file(path.c_str(), user) && io_unlink(path.c_str()))
            return true;
    }
    return false;
}

void backup_reset()
{
    backup_kind = BACKUP_NONE;
    backup_suffix = "~";
}
