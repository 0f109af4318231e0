// The work file, ZIM_KOR.OUT in the current directory: always a new file
// this run made, readable by its owner alone, locked from its creation to
// the removal of its name. The lock is the proof that the name is this
// run's: another run takes a work file for one a killed run left only when
// it can lock it, so while this run holds the lock nobody else removes or
// remakes the name, and this run removes it only while holding it.
#pragma once
#include <string>
#include <sys/stat.h>

// Makes this run's new work file (Outfile) and locks it for as long as it
// is this run's, removing one left by a killed run; false with why when
// the name is held by another run or is no work file at all.
bool try_claim_work_file(std::string& why);
// The same; a file failure when it cannot.
void claim_work_file();
// After a commit: this run's work file removed, a new empty one made;
// false with why when that cannot be done.
bool try_renew_work_file(std::string& why);
// The same; a file failure when it cannot.
void renew_work_file();
// Before a replace that makes no work file (one written in place): a
// work file a killed run left in the current directory goes, as it does
// before a run makes its own; a live run's, or a file that is no work
// file, stays.
void clear_work_file_left();
// Before a replace: a work file whose name was removed from outside since
// it was made is made anew.
void keep_work_file_named();
// Removes this run's work file if it has one, then gives up its lock;
// false with errno set when the removal failed.
bool remove_work_file();
// Whether a file is the work file this run holds.
bool is_this_runs_work_file(const struct stat& file);
// Tests: gives up the work file without removing it.
void forget_work_file();
