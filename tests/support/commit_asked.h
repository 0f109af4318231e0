// What the tests' replaces ask of their commit, as the command line asks
// it of the program's: set by a test, handed to each replace, and put back
// to the defaults with everything else.
#pragma once
#include "userfile/commit.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

inline CommitOptions test_options;

// The user file opened, then for the rename the work file claimed.
inline void open_test_files()
{
    open_files();
    if (test_options.mode == CommitMode::rename && !Outfile.is_open())
        claim_work_file();
}

// Closes and forgets everything, the options asked too.
inline void reset_test_userfile()
{
    userfile_reset();
    test_options = CommitOptions{};
}
