// The line that says why the journal of an interrupted replace is not
// applied: what stands under its name, that the user file is left as it
// is, and what the operator can do.
#include <cstdio>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

#include "4_in_place/journal.h"

namespace {

std::string kind_of(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

std::string owner_of(uid_t uid)
{
    const struct passwd* user = ::getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return user != nullptr ? std::string(user->pw_name) + " (" + number + ")" : number;
}

std::string mode_of(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What was found under the journal's name.
std::string found(const Journal& journal)
{
    const struct stat& file = journal.found;
    switch (journal.state) {
    case JournalState::other_file: return "is for another file (not this device and inode)";
    case JournalState::damaged: return "is damaged (not a journal, or its checksum does not hold)";
    case JournalState::impossible:
        return "names a change no replace makes (a record past the file's end, or a reserved level changed)";
    case JournalState::link: return "is a symbolic link, not a journal";
    case JournalState::not_regular: return "is " + kind_of(file.st_mode) + ", not a journal";
    case JournalState::more_names: return "has " + std::to_string(file.st_nlink) + " names, which no journal has";
    case JournalState::other_owner: return "was left by another user's run: it belongs to " + owner_of(file.st_uid);
    case JournalState::open_to_others:
        return "may be read or written by others than its owner (mode " + mode_of(file.st_mode) + ")";
    default: return "cannot be trusted";
    }
}

// What the operator can do; a journal another user's run left is theirs
// to finish.
std::string remedy(const std::string& path, const Journal& journal)
{
    const std::string move_away = "move " + path + " away to replace the file as it stands";
    if (journal.state == JournalState::other_owner)
        return "a replace run by " + owner_of(journal.found.st_uid) + " finishes it; or " + move_away;
    return move_away;
}

}  // namespace

std::string journal_refusal(const std::string& path, const Journal& journal)
{
    return "the journal of an interrupted replace beside it, " + path + ", " + found(journal) +
           "; it is not applied and the file is left as it is: " + remedy(path, journal);
}
