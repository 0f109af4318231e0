// The options that come before the user file.
#pragma once

#include "records/record_filter.h"
#include "records/user_listing.h"
#include "shell/exit_status.h"
#include "userfile/commit.h"

extern bool dry_run;         // -n: show what the replace would change
extern bool list_users;      // -l: write the users to standard output
extern bool verbose;         // -v: a summary line after a replace
extern const char* list_level;  // --level: the level text, or null
extern ListFormat list_format;  // --format
extern const char* levels_from;  // --levels-from: the backup whose levels are written back, or null

// What every replace of the run asks of its commit: the way (--rename,
// --in-place), the backup (--backup, -b, -S, VERSION_CONTROL) and how long
// the user file's lock is tried (--wait).
const CommitOptions& commit_options();
// The records a listing, an unattended replace, its preview or a restore
// looks at (--name, --record); the menu's replaces are never narrowed.
const RecordFilter& record_filter();

// Reads the options; first_word becomes the index of the first word after
// them (the user file). False when the program ends here with status:
// --help, --version, or a usage error already reported in one line.
bool read_options(int argc, char** argv, int& first_word, int& status);
// Checks the options against the words that follow them; false with a
// usage error reported.
bool options_fit_words(int words);
// Refuses, as a usage error, a word after the user file that can only be
// a misplaced option; argv[1] is the user file, words the count after the
// program's name.
bool words_after_file_are_levels(int words, char** argv);
