// The journal of a replace written in place: every change it is about to
// make, written and synced beside the user file before the user file's
// first byte is touched, and removed once the user file is synced. A run
// that died in between leaves it for the next run to finish.
//
// Its name is ".NAME.zim_kor-journal" beside the user file NAME: the next
// run finds it by name, and the clean-up of the copies beside the user
// file, which takes ".NAME.zim_kor-" with a tail of exactly six
// characters, can never take it (its tail has seven).
//
// Layout, little-endian: "ZIMKORJ" and a version byte; the user file's
// device, inode and size and the count of changes, 8 bytes each; the
// length of the changes' bytes, 8 bytes; those bytes (level_changes.h);
// a 64-bit FNV-1a checksum of everything before it. A journal is complete
// when it is as long as its header says: it is written front to back and
// synced before the user file is written, so one any shorter was cut off
// by a crash while it was being written, and the user file was not touched.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "userfile/level_changes.h"

constexpr char JOURNAL_TAIL[] = ".zim_kor-journal";

// The journal's path for the user file at user_path, and the directory
// both lie in.
std::string journal_path(const std::string& user_path);
std::string directory_of(const std::string& path);

enum class JournalState {
    absent,      // no journal of that name
    incomplete,  // cut off while being written: the user file was not touched
    complete,    // the user file may hold some of its changes, or all
    // Never trusted, never applied: whoever could have put it there could
    // choose the levels it writes.
    other_file,      // for another device or inode
    damaged,         // not a journal, or its checksum or changes do not hold
    // A change no scan of this program makes: a record past the file's end
    // at the journal's making, or an old level the replace passes over.
    impossible,
    link,            // a symbolic link
    not_regular,     // a FIFO, a directory, a device, a socket
    more_names,      // a second name of some file
    other_owner,     // another user's, a run of theirs left it
    open_to_others,  // readable or writable by others than its owner
    unreadable,      // could not be read; error says why
};

// Whether a journal in that state is refused rather than acted on.
bool journal_untrusted(JournalState state);

struct Journal {
    JournalState state = JournalState::absent;
    int error = 0;            // for unreadable
    struct stat found {};     // the journal as it was found (type, owner, mode, names)
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    uint64_t count = 0;
    std::vector<uint8_t> changes;  // the changes' bytes of a complete one
};

// The journal open as fd, checked against the user file as it stands now.
// The file may have grown or shrunk since: records appended after the
// interrupted replace are not in the journal, and records gone are passed
// over when it is finished.
Journal read_journal(int fd, const struct stat& user);
// For a journal at path refused in its state: what was found, that the
// user file is left as it is, and what the operator can do about it.
std::string journal_refusal(const std::string& path, const Journal& journal);
// Opens the journal beside the user file at user_path for reading: -1
// when there is none (refused then absent) or when what stands under its
// name is no journal of this runner's (refused says what it is), never
// following a link and never opening anything but a regular file of this
// runner's with one name: what the name itself shows is judged before any
// open, so another user's journal is told as such whether or not this
// runner may read it.
int open_journal(const std::string& user_path, Journal& refused);
// The same by name, read only: for a listing that says a replace is pending.
Journal look_at_journal(const std::string& user_path, const struct stat& user);

// Makes the journal (a new name, 0600, never through a link), locks it on
// its own descriptor, writes it, syncs it and then its directory. Returns
// the locked descriptor, the caller's to close after the removal; -1 with
// errno when it could not be made whole, and then nothing of it is left
// (or only an incomplete one, when even its removal failed). `whole`, when
// given, runs once the journal is whole and synced, with signals held from
// there to the return, so nothing can end the run between the two; when it
// returns false the journal goes as if it could not be made.
int write_journal(const std::string& user_path, const struct stat& user, const LevelChanges& changes,
                  const std::function<bool()>& whole = nullptr);
// Removes the journal whose locked descriptor is fd, if its name still
// names that file, and syncs the directory as far as it can. False with
// errno when the name could not be removed.
bool remove_journal(const std::string& user_path, int fd);

// Opens a directory and syncs it, so names made or removed in it last.
bool sync_directory(const std::string& dir);
