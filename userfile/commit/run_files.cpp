// The user file opened for the run, and what a run that only reads is told
// of an interrupted replace.
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "4_in_place/journal.h"
#include "userfile/commit.h"
#include "userfile/io_seam.h"
#include "userfile/user_files.h"

void open_files()
{
    if (!Infile.is_open())
        open_user_file();
}

void userfile_reset()
{
    files_reset();
}

std::string interrupted_replace_note(const char* user_file)
{
    char real[PATH_MAX];
    struct stat file;
    if (!io_realpath(user_file, real) || !io_lstat(real, file))
        return "";
    const Journal journal = look_at_journal(real, file);
    if (journal.state == JournalState::complete)
        return std::string(user_file) +
               ": an interrupted replace is pending: read as it is; the next replace finishes it";
    if (journal_untrusted(journal.state))
        return std::string(user_file) + ": " + journal_refusal(journal_path(real), journal) + "; read as it is";
    return "";
}
