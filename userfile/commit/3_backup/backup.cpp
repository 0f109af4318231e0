// A pending backup is ".NAME.zim_kor-backup-TAG-TAIL" beside the user file
// NAME, and its backup name is NAME followed by TAIL ("~", ".~3~"). The
// TAG tells the next run whether the run that made it committed: for a
// rename, the inode number of the new file, which the user file has once
// the rename is done; for a commit in place, "in-place", whose commit is
// its journal, found whole by the next replace (a run that got past the
// journal gives the backup its name before it writes a level, so a
// pending one without a journal was never committed).
#include "3_backup/backup.h"
#include "userfile/commit_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "carry_over/file_copy.h"
#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/same_inode.h"
#include "userfile/user_files.h"

namespace {

// The largest backup number this program follows: one more must still fit.
constexpr unsigned long long LAST_BACKUP_NUMBER = 999999999999999999ULL;
constexpr char IN_PLACE_TAG[] = "in-place";

constexpr size_t LONGEST_PATH = PATH_MAX + 64;

// Whether the name itself (never a link's target) names that file.
bool name_is_file(const char* path, const struct stat& file)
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

bool highest_number(const UserFilePlace& place, unsigned long long& highest, CommitResult& result)
{
    DIR* entries = ::opendir(place.dir);
    if (entries == nullptr)
        return refuse_error(result, "backup", errno);
    const std::string prefix = std::string(place.base()) + ".~";
    highest = 0;
    bool too_big = false;
    while (const dirent* entry = ::readdir(entries)) {
        const unsigned long long number = backup_number(entry->d_name, prefix, too_big);
        highest = number > highest ? number : highest;
    }
    ::closedir(entries);
    if (too_big || highest >= LAST_BACKUP_NUMBER)
        return refuse(result, std::string("a numbered backup of ") + place.base() +
                                  " is past the highest number this program can count on");
    return true;
}

// The backup name's part after the user file's name.
std::string backup_tail(const UserFilePlace& place, const Backup& backup, CommitResult& result, bool& chosen)
{
    chosen = false;
    unsigned long long highest = 0;
    const BackupKind kind = backup.kind;
    const bool numbered = kind == BACKUP_NUMBERED || kind == BACKUP_EXISTING;
    if (numbered && !highest_number(place, highest, result))
        return "";
    chosen = true;
    if (kind == BACKUP_NUMBERED || (kind == BACKUP_EXISTING && highest > 0))
        return ".~" + std::to_string(highest + 1) + "~";
    return backup.suffix;
}

std::string pending_prefix(const UserFilePlace& place)
{
    return "." + std::string(place.base()) + ".zim_kor-backup-";
}

// The backup name and the pending one for tag; a directory under the
// backup name could never take the backup, so it refuses here.
bool choose_names(const UserFilePlace& place, Backup& backup, const std::string& tag, std::string& pending,
                  CommitResult& result)
{
    bool chosen = false;
    const std::string tail = backup_tail(place, backup, result, chosen);
    if (!chosen)
        return false;
    const std::string path = place.beside(place.base() + tail);
    pending = place.beside(pending_prefix(place) + tag + "-" + tail);
    if (path.size() >= LONGEST_PATH || pending.size() >= LONGEST_PATH)
        return refuse_error(result, "backup", ENAMETOOLONG);
    backup.name = path;
    struct stat there;
    if (io_lstat(backup.name.c_str(), there) && S_ISDIR(there.st_mode))
        return refuse_error(result, "backup", EISDIR);
    return true;
}

bool link_impossible(int error)
{
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == ENOSYS || error == EXDEV;
}

// A new pending file, 0600, filled from the user file open as user_fd.
bool copy_pending(const std::string& pending, int user_fd, const struct stat& old, CommitResult& result)
{
    int fd;
    struct stat made;
    {
        const SignalsHeld held;
        fd = io_open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            return refuse_error(result, "backup", errno);
        if (::fstat(fd, &made) == 0)
            note_name(RunName::backup_pending, pending.c_str(), made);
    }
    CopyPath path;
    const bool done = (copy_file_bytes(user_fd, fd, path) || refuse_error(result, "backup", errno)) &&
                      finish_copy(user_fd, old, fd, old.st_size, "backup", result);
    ::close(fd);
    if (!done)
        undo_backup();
    return done;
}

// 0 when the pending name is a second name of the old file, else why not:
// an errno, or -1 when the user file's name no longer named the old file.
int link_pending(const UserFilePlace& place, const std::string& pending, const struct stat& old)
{
    {
        const SignalsHeld held;
        if (!io_link(place.path, pending.c_str()))
            return errno;
        note_name(RunName::backup_pending, pending.c_str(), old);
    }
    // The user file's name was checked before the link: a file put in its
    // place in between would be kept instead of the old one.
    if (!name_is_file(pending.c_str(), old)) {
        forget_name(RunName::backup_pending);
        ::unlink(pending.c_str());
        return -1;
    }
    return 0;
}

// Whether the run that left a pending backup of this tag committed.
bool tag_committed(const UserFilePlace& place, const char* tag, const struct stat& pending, bool in_place_finished)
{
    if (std::strcmp(tag, IN_PLACE_TAG) == 0)
        return in_place_finished;
    char* end = nullptr;
    errno = 0;
    const unsigned long long inode = std::strtoull(tag, &end, 10);
    struct stat user;
    return errno == 0 && end != tag && ::lstat(place.path, &user) == 0 &&
           static_cast<unsigned long long>(user.st_ino) == inode && !same_inode(user, pending);
}

// One entry beside the user file that may be a pending backup.
void settle_pending(const UserFilePlace& place, int dir, const char* entry, const std::string& prefix,
                    bool in_place_finished)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return;
    const std::string rest = entry + prefix.size();
    const size_t dash = rest.find('-', rest.compare(0, sizeof IN_PLACE_TAG - 1, IN_PLACE_TAG) == 0
                                           ? sizeof IN_PLACE_TAG - 1
                                           : 0);
    struct stat pending;
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size() ||
        ::fstatat(dir, entry, &pending, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(pending.st_mode))
        return;
    const std::string tag = rest.substr(0, dash);
    const std::string backup = place.base() + rest.substr(dash + 1);
    if (!tag_committed(place, tag.c_str(), pending, in_place_finished) || ::renameat(dir, entry, dir, backup.c_str()) != 0)
        ::unlinkat(dir, entry, 0);
}

}  // namespace

bool make_backup(const UserFilePlace& place, Backup& backup, const struct stat& old, const struct stat& work,
                 CommitResult& result)
{
    std::string pending;
    if (backup.kind == BACKUP_NONE || !choose_names(place, backup, std::to_string(work.st_ino), pending, result))
        return backup.kind == BACKUP_NONE;
    // The work file is renamed over the user file next: under the backup
    // name it would be the old file that came back.
    char here[PATH_MAX];
    const bool work_name = ::realpath(".", here) != nullptr &&
                           std::string(here) + (std::strcmp(here, "/") == 0 ? "" : "/") + OutName == backup.name;
    if (work_name || name_is_file(backup.name.c_str(), work))
        return refuse(result, "the backup would take the work file's name");
    const int error = link_pending(place, pending, old);
    if (error == 0)
        return true;
    if (error < 0)
        return refuse(result, "the user file changed during the replace");
    if (!link_impossible(error))
        return refuse_error(result, "backup", error);
    return copy_pending(pending, Infile.fd, old, result);
}

bool make_backup_copy(const UserFilePlace& place, Backup& backup, int user_fd, const struct stat& old,
                      CommitResult& result)
{
    std::string pending;
    if (backup.kind == BACKUP_NONE || !choose_names(place, backup, IN_PLACE_TAG, pending, result))
        return backup.kind == BACKUP_NONE;
    // A second name of the user file itself is no place for its backup.
    if (name_is_file(backup.name.c_str(), old))
        return refuse(result, "the backup would take a name of the user file");
    return copy_pending(pending, user_fd, old, result);
}

void undo_backup()
{
    clear_noted(RunName::backup_pending);
}

bool backup_committed(const Backup& backup, CommitResult& result)
{
    if (!name_noted(RunName::backup_pending))
        return true;
    // Signals wait: the clean-up of a fatal signal would take the pending
    // name for one never committed.
    const SignalsHeld held;
    if (!io_rename(noted_path(RunName::backup_pending), backup.name.c_str()))
        return false;
    forget_name(RunName::backup_pending);
    result.backup = backup.name;
    return true;
}

bool backup_puts_old_file_back(const UserFilePlace& place)
{
    const SignalsHeld held;
    if (!name_noted(RunName::backup_pending) || !io_rename(noted_path(RunName::backup_pending), place.path))
        return false;
    forget_name(RunName::backup_pending);
    return true;
}

void backup_left_pending(CommitResult& result, int error)
{
    result.warning = "the backup could not take its name (" + std::string(std::strerror(error)) +
                     "): the old records are in " + noted_path(RunName::backup_pending) +
                     " until the next replace";
    forget_name(RunName::backup_pending);
}

// Settling is a kindness, not the commit's business: nothing here can
// stop it.
void settle_left_backups(const UserFilePlace& place, bool in_place_finished)
{
    const int dir = ::open(place.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = dir >= 0 ? ::fdopendir(::dup(dir)) : nullptr;
    if (entries != nullptr) {
        const std::string prefix = pending_prefix(place);
        while (const dirent* entry = ::readdir(entries))
            settle_pending(place, dir, entry->d_name, prefix, in_place_finished);
        ::closedir(entries);
    }
    if (dir >= 0)
        ::close(dir);
}
