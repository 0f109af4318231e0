#include "shell/usage.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "screen/console.h"
#include "screen/kit.h"
#include "shell/version.h"

namespace {

constexpr char SYNTAX_TEXT[] =
    "SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'\n"
    "('search' and 'replace' levels are optional and must be enterd as digits!)\n"
    "\n";

constexpr char HELP_TEXT[] =
    "zim_kor [OPTION]... USERFILE                 the menu: list users by name\n"
    "                                             text or by security level, or\n"
    "                                             replace one level by another in\n"
    "                                             every record (Esc at a level\n"
    "                                             prompt cancels the replace)\n"
    "zim_kor [OPTION]... USERFILE SEARCH REPLACE  unattended: every record of\n"
    "                                             level SEARCH gets level REPLACE\n"
    "zim_kor --help | --version\n"
    "\n"
    "Options, before the user file (-- ends them):\n"
    "  -n, --dry-run      with SEARCH REPLACE: change nothing; write each record\n"
    "                     the replace would change, then \"N of M records would\n"
    "                     change\" (M: the records compared, reserved ones not)\n"
    "  -l, --list         write the users to standard output; no screen\n"
    "      --name=TEXT    with --list: only users whose name holds TEXT, letters\n"
    "                     compared without case, as the name search does\n"
    "      --level=N      with --list: only users of level N, as the level\n"
    "                     search does\n"
    "      --format=FMT   with --list: table (the default), csv or json\n"
    "  -v, --verbose      after an unattended replace or a dry run, one summary\n"
    "                     line on standard error\n"
    "      --help         this text\n"
    "      --version      the program's name and version\n"
    "\n"
    "A user file whose name begins with - is reached after --, or as ./-name.\n"
    "The copy is made in ZIM_KOR.OUT in the current directory, which is\n"
    "removed again when the program ends. --list and --dry-run only read the\n"
    "user file and make no work file.\n"
    "\n"
    "Exit status:\n"
    "  0      normal end\n"
    "  1      the user file or the work file cannot be opened or reopened\n"
    "  2      the menu was asked for without a terminal, or on one that\n"
    "         cannot do full-screen output (TERM)\n"
    "  3      a batch replace failed; the user file was not changed\n"
    "  4      done, with a warning on standard error\n"
    "  5      standard output could not be written\n"
    "  9      no user file given\n"
    "  64     an unknown option, a missing value, or options that do not fit\n"
    "  128+N  killed by signal N\n";

// A caller that reads the text (a script, a package's check) must learn
// that it did not get it.
void finish_output()
{
    const int error = console_finish_output();
    if (error != 0)
        console_exit(EXIT_NO_OUTPUT, (std::string("cannot write standard output: ") + std::strerror(error)).c_str());
}

}  // namespace

void show_syntax()
{
    wcloseall();
    // Clearing a pipe or a log file would only leave escape codes in it.
    if (isatty(STDOUT_FILENO))
        console_clear();
    console_write(SYNTAX_TEXT);
    finish_output();
}

void show_help()
{
    console_write(SYNTAX_TEXT);
    console_write(HELP_TEXT);
    finish_output();
}

void show_version()
{
    console_write(ZIM_KOR_NAME " " ZIM_KOR_VERSION "\n");
    finish_output();
}
