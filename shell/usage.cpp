#include "shell/usage.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "screen/console.h"
#include "screen/error_line.h"
#include "screen/kit.h"
#include "shell/option_table.h"
#include "shell/version.h"

namespace {

constexpr char SYNTAX_TEXT[] =
    "SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'\n"
    "('search' and 'replace' levels are optional and must be enterd as digits!)\n"
    "\n";

constexpr char HELP_HEAD[] =
    "Usage: zim_kor [OPTION]... USERFILE [SEARCH REPLACE]\n"
    "List the users of a BBS user file by name text or by security level, or\n"
    "replace one security level by another in every record.\n"
    "\n"
    "zim_kor [OPTION]... USERFILE                 the menu: list users by name\n"
    "                                             text or by security level, or\n"
    "                                             replace one level by another in\n"
    "                                             every record (Esc at a level\n"
    "                                             prompt cancels the replace); its\n"
    "                                             level prompts take two\n"
    "                                             characters, so a level above 99\n"
    "                                             or below -9 goes on the command\n"
    "                                             line\n"
    "zim_kor [OPTION]... USERFILE SEARCH REPLACE  unattended: every record of\n"
    "                                             level SEARCH gets level REPLACE;\n"
    "                                             --name and --record narrow it\n"
    "                                             to some users\n"
    "zim_kor [OPTION]... --levels-from=FILE USERFILE\n"
    "                                             undo: the levels of FILE, a\n"
    "                                             backup, written back in place\n"
    "zim_kor --help | --version\n"
    "\n"
    "Options, before the user file (-- ends them):\n";

constexpr char HELP_MIDDLE[] =
    "\n"
    "A user file whose name begins with - is reached after --, or as ./-name.\n"
    "A word after the user file that begins with - and no digit is refused as\n"
    "a misplaced option; -5 is a level. The copy is made in ZIM_KOR.OUT in the\n"
    "current directory, which is removed again when the program ends. --list\n"
    "and --dry-run only read the user file and make no work file.\n"
    "\n"
    "A menu session ends with the line -v gives, on standard error, for each\n"
    "replace that changed a record. Every replace leaves one line in the\n"
    "system log (authpriv): who ran it, the file, the levels, the counts and\n"
    "the outcome.\n"
    "\n"
    "Exit status:\n";

// Two spaces, five characters for "128+N" and a gap of two make 9. A written status of more than
// seven characters would break help_row's rule that the heading fits the column.
constexpr size_t STATUS_COLUMN = 9;  // "  128+N  "

std::string status_table()
{
    std::string text;
    for (const ExitStatusMeaning& m : exit_status_meanings())
        text += help_row("  " + written_status(m.status), STATUS_COLUMN, m.meaning);
    return text;
}

// A caller that reads the text (a script, a package's check) must learn
// that it did not get it.
ExitStatus finish_output(ExitStatus status)
{
    // A failure is looked for once, after the whole text; the result is 0 or an error number that
    // strerror can word.
    const int error = console_finish_output();
    if (error == 0)
        return status;
    report_line((std::string("cannot write standard output: ") + std::strerror(error)).c_str());
    return EXIT_NO_OUTPUT;
}

}  // namespace

ExitStatus show_syntax()
{
    wcloseall();
    // Clearing a pipe or a log file would only leave escape codes in it.
    if (isatty(STDOUT_FILENO))
        console_clear();
    // The text has to come after the clearing, which would otherwise wipe it from a terminal.
    console_write(SYNTAX_TEXT);
    return finish_output(EXIT_SYNTAX);
}

ExitStatus show_syntax_error()
{
    // A script's output (a listing sent to a file) must not take the text
    // in place of what it asked for, and must not look like a success.
    size_t written = 0;
    while (written < sizeof SYNTAX_TEXT - 1) {
        const ssize_t n = ::write(STDERR_FILENO, SYNTAX_TEXT + written, sizeof SYNTAX_TEXT - 1 - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    report_line("no user file after the options (see zim_kor --help)");
    return EXIT_SYNTAX;
}

ExitStatus show_help()
{
    // option_help() returns a std::string, which makes each + a concatenation; the joined
    // temporary lives until console_write returns, so its c_str() stays valid for the call.
    console_write((HELP_HEAD + option_help() + HELP_MIDDLE + status_table()).c_str());
    return finish_output(EXIT_DONE);
}

ExitStatus show_version()
{
    // The compiler joins these pieces into one literal, so the macros must stay string literals;
    // the first line reads "zim_kor 2.0".
    console_write(ZIM_KOR_COMMAND " " ZIM_KOR_VERSION "\n" ZIM_KOR_COPYRIGHT "\n" ZIM_KOR_LICENCE "\n");
    return finish_output(EXIT_DONE);
}
