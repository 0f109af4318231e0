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
#include <pwd.h>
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

// A new pending file, 0600, filled from the user file open as user_fd; it
// stays this runner's alone until it has its name (backup_committed).
bool copy_pending(const std::string& pending, Backup& backup, int user_fd, const struct stat& old,
                  CommitResult& result)
{
    if (!facts_can_be_kept(old, result))
        return false;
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
                      sync_whole_copy(fd, old.st_size, "backup", result);
    ::close(fd);
    if (!done)
        undo_backup();
    backup.copied = done;
    backup.from_fd = user_fd;
    backup.from = old;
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

std::string owner_named(uid_t uid)
{
    const struct passwd* user = ::getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return user != nullptr ? std::string(user->pw_name) + " (" + number + ")" : number;
}

// A copy that has its backup name takes the facts of the file it was
// copied from; where it cannot it stays this runner's alone, and says so.
// copy is -1, with open_error, when it could not be opened.
void give_copy_its_facts(int copy, int open_error, int from_fd, const struct stat& from, const std::string& name,
                         std::string& warning)
{
    CommitResult carried;
    if (copy >= 0 && carry_file_facts(from_fd, from, copy, "backup", carried))
        return;
    warning = "the backup " + name + " could not take the user file's owner, group and mode (" +
              (copy < 0 ? std::string(std::strerror(open_error)) : carried.error) +
              "): it is readable by this user alone";
}

// Why a file under a pending name is none this runner's runs make, or
// empty when it may be one: a regular file of this runner's, of one name,
// and a copy still readable by it alone, or the old file of a rename
// that committed, with the owner, group and mode the new file took.
std::string not_made_here(const struct stat& pending, bool old_file_kept)
{
    if (pending.st_uid != ::geteuid())
        return "it belongs to " + owner_named(pending.st_uid);
    if (!S_ISREG(pending.st_mode))
        return "it is not a regular file";
    if (pending.st_nlink != 1)
        return "it has " + std::to_string(pending.st_nlink) + " names";
    if ((pending.st_mode & 077) != 0 && !old_file_kept) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(pending.st_mode & 07777));
        return std::string("others than its owner may read or write it (mode ") + mode + ")";
    }
    return "";
}

bool same_facts(const struct stat& a, const struct stat& b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// Under its backup name, a settled copy takes the user file's facts: the
// file it was copied from, or the new file that took that file's facts.
void settled_copy_takes_facts(int dir, const std::string& backup)
{
    struct stat user;
    if (!Infile.is_open() || ::fstat(Infile.fd, &user) != 0)
        return;
    const int copy = ::openat(dir, backup.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::string ignored;
    give_copy_its_facts(copy, errno, Infile.fd, user, backup, ignored);
    if (copy >= 0)
        ::close(copy);
}

// One entry beside the user file that may be a pending backup.
void settle_pending(const UserFilePlace& place, int dir, const char* entry, const std::string& prefix,
                    bool in_place_finished, const char* user_file_shown, std::vector<std::string>& notes)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return;
    const std::string rest = entry + prefix.size();
    const size_t dash = rest.find('-', rest.compare(0, sizeof IN_PLACE_TAG - 1, IN_PLACE_TAG) == 0
                                           ? sizeof IN_PLACE_TAG - 1
                                           : 0);
    struct stat pending, user;
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size() ||
        ::fstatat(dir, entry, &pending, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const std::string tag = rest.substr(0, dash);
    const std::string backup = place.base() + rest.substr(dash + 1);
    const bool have_user = ::lstat(place.path, &user) == 0;
    // A second name of the user file itself, as a rename's backup is
    // until that rename: nothing but a name of the user file is lost with
    // it, whoever owns the file. A root run on the BBS's file leaves one
    // the BBS's user owns.
    if (have_user && S_ISREG(pending.st_mode) && same_inode(pending, user)) {
        ::unlinkat(dir, entry, 0);
        return;
    }
    const bool committed = tag_committed(place, tag.c_str(), pending, in_place_finished);
    const bool old_file_kept = committed && tag != IN_PLACE_TAG && have_user && same_facts(pending, user);
    const std::string why = not_made_here(pending, old_file_kept);
    if (!why.empty()) {
        notes.push_back(std::string(user_file_shown) + ": left " + place.beside(entry) + " alone: " + why +
                        ", so it is no pending backup a run of this user made");
        return;
    }
    if (!committed || ::renameat(dir, entry, dir, backup.c_str()) != 0)
        ::unlinkat(dir, entry, 0);
    else if (!old_file_kept)
        settled_copy_takes_facts(dir, backup);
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
    return copy_pending(pending, backup, Infile.fd, old, result);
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
    return copy_pending(pending, backup, user_fd, old, result);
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
    const char* pending = noted_path(RunName::backup_pending);
    const int copy = backup.copied ? ::open(pending, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    const int open_error = errno;
    if (!io_rename(pending, backup.name.c_str())) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        errno = error;
        return false;
    }
    forget_name(RunName::backup_pending);
    result.backup = backup.name;
    if (backup.copied)
        give_copy_its_facts(copy, open_error, backup.from_fd, backup.from, backup.name, result.warning);
    if (copy >= 0)
        ::close(copy);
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
void settle_left_backups(const UserFilePlace& place, bool in_place_finished, const char* user_file_shown,
                         std::vector<std::string>& notes)
{
    const int dir = ::open(place.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = dir >= 0 ? ::fdopendir(::dup(dir)) : nullptr;
    if (entries != nullptr) {
        const std::string prefix = pending_prefix(place);
        while (const dirent* entry = ::readdir(entries))
            settle_pending(place, dir, entry->d_name, prefix, in_place_finished, user_file_shown, notes);
        ::closedir(entries);
    }
    if (dir >= 0)
        ::close(dir);
}
