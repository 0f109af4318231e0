// The menu is worked with a keyboard on a full screen; without them an
// interactive run can only end, and say why.
#include <cstdlib>
#include <string>

#include "screen/console.h"
#include "shell/run_end.h"
#include "shell/zim_kor.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

namespace {

constexpr char BATCH_HINT[] = "; give both levels for a batch run";

// TERM as the operator would look it up, control bytes and all (the exit
// line escapes them).
std::string term_named(const char* with_a_value, const char* without)
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0')
        return std::string(without) + ": TERM is not set";
    return std::string(with_a_value) + "TERM=" + term;
}

// One level, or three words or more, after the user file: a word taken
// for the user file, or a level too many, in a line from cron. Which file
// and how many words, and what a batch run takes.
std::string wrong_count(int words_after_file)
{
    return std::string("user file ") + InName + ", then " + std::to_string(words_after_file) +
           (words_after_file == 1 ? " word" : " words") + "; unattended, a replace takes exactly 2";
}

}  // namespace

// Each line fits 80 columns with the usual names of a user file and a
// terminal type.
void require_menu_terminal(int words_after_file)
{
    std::string message;
    switch (console_terminal_fit()) {
    case TerminalFit::usable:
        return;
    case TerminalFit::missing:
        message = words_after_file != 0 ? wrong_count(words_after_file)
                                        : std::string("the menu needs a terminal") + BATCH_HINT;
        break;
    case TerminalFit::unfit:
        message = term_named("no full-screen output with ", "no full-screen output") + BATCH_HINT;
        break;
    case TerminalFit::refused:
        message = term_named("curses refused ", "curses refused the terminal") + BATCH_HINT;
        break;
    }
    // Curses can refuse only once the work file is this run's own.
    remove_work_file();
    end_run(EXIT_NO_TERMINAL, message);
}
