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
std::string term_named()
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0')
        return "TERM is not set";
    return std::string("TERM=") + term;
}

}  // namespace

void require_menu_terminal()
{
    std::string message;
    switch (console_terminal_fit()) {
    case TerminalFit::usable:
        return;
    case TerminalFit::missing:
        message = "the menu needs a terminal";
        break;
    case TerminalFit::unfit:
        message = "the terminal cannot do full-screen output (" + term_named() + ")";
        break;
    case TerminalFit::refused:
        message = "the terminal could not be set up for full-screen output (" + term_named() + ")";
        break;
    }
    // Curses can refuse only once the work file is this run's own.
    remove_work_file();
    end_run(EXIT_NO_TERMINAL, (message + BATCH_HINT).c_str());
}
