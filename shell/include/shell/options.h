// The options that come before the user file, read once into one value
// that the run owns and hands to what needs it.
#pragma once
#include <optional>
#include <string>

#include "records/record_filter.h"
#include "records/user_listing.h"
#include "shell/exit_status.h"
#include "userfile/commit.h"

struct Options {
    bool dry_run = false;                // -n: show what the replace would change
    bool list_users = false;             // -l: write the users to standard output
    bool verbose = false;                // -v: a summary line after a replace
    const char* list_level = nullptr;    // --level: the level text, or null
    ListFormat list_format = LIST_TABLE; // --format
    bool format_given = false;           // --format, which goes with --list alone
    const char* levels_from = nullptr;   // --levels-from: the backup whose levels are written back, or null
    bool backup_asked = false;           // -b, --backup or -S
    bool rename_asked = false;           // --rename
    // What every replace of the run asks of its commit: the way (--rename,
    // --in-place), the backup (--backup, -b, -S, VERSION_CONTROL) and how
    // long the user file's lock is tried (--wait).
    CommitOptions commit;
    // --name's text in code page 437, which the records are compared with.
    std::string name_text;
    // --name as typed, --record; its name_text is filled in by
    // record_filter, from the text above.
    RecordFilter narrowing;
    // The index of the first word after the options (the user file).
    int first_word = 1;
    // Set when the program ends here: --help, --version, or a usage error
    // already reported in one line.
    std::optional<ExitStatus> end;
};

Options read_options(int argc, char** argv);

// The records a listing, an unattended replace, its preview or a restore
// looks at (--name, --record); the menu's replaces are never narrowed. It
// points into options, and lives no longer than they do.
RecordFilter record_filter(const Options& options);

// Checks the options against the words that follow them; false with a
// usage error reported.
bool options_fit_words(const Options& options, int words);
// Refuses, as a usage error, a word after the user file that can only be
// a misplaced option; argv[1] is the user file, words the count after the
// program's name.
bool words_after_file_are_levels(int words, char** argv);
