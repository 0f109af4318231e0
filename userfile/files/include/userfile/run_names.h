// The one keeper of the names this run made on the disk. Every file the
// run creates that must not outlive it (the work file, a copy beside the
// user file, a pending backup, a journal) is noted here from the moment
// it exists until it is committed or removed, so that every ending, a
// fatal signal's included, clears them by one async-signal-safe call.
#pragma once
#include <csignal>
#include <sys/stat.h>

enum class RunName {
    work_file,       // ZIM_KOR.OUT, this run's own
    copy_beside,     // the new records beside the user file
    backup_pending,  // the old records under the pending name, until the commit
    journal,         // the record of an in-place commit
};

// Notes a name this run just made and the file it names; signals wait
// meanwhile, so a handler sees the note whole or not at all. A name is
// removed at the end only while it still names that file.
void note_name(RunName kind, const char* path, const struct stat& file);
// The name was committed, renamed away or removed: not ours to clear.
void forget_name(RunName kind);
bool name_noted(RunName kind);
const char* noted_path(RunName kind);

// Removes one noted name if it still names its file, then forgets it.
void clear_noted(RunName kind);
// Removes every noted name that still names its file; async-signal-safe,
// for the signal handler and every ending.
void remove_run_names();

// Once set (with signals held), a fatal signal says on standard error that
// the user file was replaced: the text is kept here for the handler.
void note_user_file_replaced(const char* user_file);
void forget_user_file_replaced();
// For the handler: writes the note to standard error, if set.
void tell_user_file_replaced();

// Holds every signal for the life of the object, so a name is made and
// noted, or taken and forgotten, as one step.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

void run_names_reset();  // tests: forgets all, removes nothing
