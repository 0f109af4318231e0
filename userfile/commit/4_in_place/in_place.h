// The commit in place: the user file keeps its inode, so its names, owner,
// group, mode, ACLs, extended attributes and every other process's open
// descriptors stay as they are, and no copy of its records is made. Only
// the two bytes of the level of each changed record are written, each
// only where the record still holds the level the scan saw, so a record
// the bulletin-board system changed meanwhile stays as it left it. The
// journal (journal.h) makes it whole after a crash.
//
// Every function here expects the caller to hold the exclusive lock on the
// user file from before its scan to the end, and takes the user file as a
// descriptor open for reading and writing, which stays the caller's.
// When a write or a sync of the levels fails, they are written and synced
// once more at once, so the run ends with the file whole whenever the
// disk lets it; only when that fails too does the journal stay.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "4_in_place/journal.h"
#include "4_in_place/level_writes.h"
#include "userfile/level_changes.h"

enum class InPlaceStep { done, journal, levels, sync, journal_removal };

struct InPlaceResult {
    InPlaceStep failed = InPlaceStep::done;  // done, or the step that failed
    int error = 0;
    // From the levels step on, the user file may hold some of the changes;
    // its journal then stays for the next run to finish.
    bool user_file_touched = false;
    LevelWrites writes;
};

// The user file at user_path (its real path), open as user_fd: journal,
// levels, sync of the user file, removal of the journal. A list without
// changes writes nothing at all. `journaled` runs as write_journal's
// `whole` does: once the journal is whole, before the first level.
InPlaceResult commit_in_place(int user_fd, const std::string& user_path, const LevelChanges& changes,
                              const std::function<bool()>& journaled = nullptr);

enum class Recovery {
    nothing_pending,     // no journal
    incomplete_removed,  // one cut off while written; the user file was untouched
    rolled_forward,      // the interrupted replace is finished now
    refused,             // journal_state says why; file and journal untouched
    held,                // a live run holds the journal
    failed,              // error says where; a complete journal stays
};

struct RecoveryResult {
    Recovery outcome = Recovery::nothing_pending;
    JournalState journal_state = JournalState::absent;
    struct stat found {};  // what stood under the journal's name
    int error = 0;
    LevelWrites writes;
};

// Finishes a replace in place that a run left unfinished, before anything
// else is done to the user file.
RecoveryResult recover_in_place(int user_fd, const std::string& user_path);
// The words for a refusal or failure, to follow the user file's name; a
// refused journal's say what was found and what to do.
std::string recovery_reason(const RecoveryResult& result, const std::string& user_path);
