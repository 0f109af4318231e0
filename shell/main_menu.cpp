// The main menu: one pick from the four entries, then its action.
#include "records/screen_windows.h"
#include "records/search_replace.h"
#include "records/user_search.h"
#include "screen/kit.h"
#include "shell/run_report.h"
#include "shell/run_summary.h"
#include "shell/zim_kor.h"
#include "userfile/user_files.h"

void main_menu(const CommitOptions& commit, RunReport& report, const ReplaceHooks& hooks)
{
    // Made afresh at each call: the menu keeps nothing between its calls.
    const char* const sel_options[5] = {
        "Search & replace sertain levels in the entier database",
        "Username search through the database",
        "Security search through the database",
        "Exit this fine & fast program !",
        nullptr,
    };
    switch (wpickstr(7, 5, 12, -1, 0, FRAME, TEXT, ENTRY, sel_options, nullptr)) {
    case 0: {
        record = 0;
        const ReplaceOutcome outcome = search_replace(commit, {}, hooks);
        if (outcome.end != ReplaceEnd::cancelled)
            close_cascade(SEARCH_REPLACE_WINDOWS, SEARCH_REPLACE_CLOSE_MS);
        // The screens stay as they are: the lines come after the run.
        note_commit_for_the_end(report, outcome.commit);
        if (outcome.end != ReplaceEnd::cancelled && outcome.commit.done && outcome.changed > 0)
            note_replace_for_the_end(report, summary_line(outcome, false));
        break;
    }
    case 1:
        search_users(SearchBy::name);
        reopen_user_file();
        break;
    case 2:
        search_users(SearchBy::level);
        reopen_user_file();
        break;
    case 3:
        quit = 1;
        break;
    default:
        // Esc, or a menu window that could not open: the menu comes again.
        break;
    }
}
