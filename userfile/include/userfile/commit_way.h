// Which way a replace's commit takes: a new file renamed over the user
// file, or the changed levels written into the user file itself. A rename
// gives the old file or the whole new one and nothing else; writing in
// place keeps what a rename loses (a second name, an owner or group this
// runner cannot give, attributes it cannot copy) and every write of a
// process that had the file open or was waiting for its lock.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

enum class CommitMode {
    automatic,  // rename, unless that would lose something or the file is in use
    in_place,   // --in-place
    rename,     // --rename: refused where renaming would lose something
};
extern CommitMode commit_mode;

// From the replace's first try of its lock to its commit, who else uses
// the user file is looked at again and again; once seen in use the file
// counts as in use for the whole replace. user_fd is the lock's descriptor.
void start_watching_other_users(int user_fd);
// One more look, at every try of the lock. A look runs beside the run and
// is gathered at the next call; one still under way is not begun again.
void look_again_for_other_users();
// Now and then during the scan, which has read bytes_read bytes so far
// (cheap until a few hundred milliseconds have passed), and once more
// about a look's time before it ends.
void look_during_scan(uint64_t bytes_read);
// The last look, just before the commit: who else uses the file, and
// whether it gained a name since the scan began.
void look_last_before_commit();
void stop_watching_other_users();

// Under the lock, after the checks and before the scan: what renaming
// would lose is settled; true when the commit will surely write in place,
// and the scan then copies no record at all.
bool settle_before_scan();

struct WayChosen {
    bool in_place = false;
    std::string why;  // a few words for -v: what made it the way taken
};
// The way of this replace's commit, from the mode and all that was seen.
WayChosen choose_way();

// The line the listing and the dry run give when an interrupted replace of
// the user file named is pending beside it; empty when none is.
std::string interrupted_replace_note(const char* user_file);
