// The security level search and replace as the operator sees it: the
// levels asked for (from the menu) or given (a batch run), the frames and
// the form, the scan (replace_scan.h) under the commit, which writes the
// changed levels into the user file or renames a copy into its place, a
// box for a refusal, a warning or a wait for the user file's lock, and the
// system log's line of how it ended.
#include "records/search_replace.h"

#include <algorithm>
#include <string>

#include "records/record_form.h"
#include "records/replace_begun.h"
#include "records/screen_windows.h"
#include "report/replace_audit.h"
#include "screen/console.h"
#include "screen/kit.h"
#include "userfile/commit.h"
#include "userfile/file_failure.h"
#include "userfile/file_globals.h"
#include "userfile/parse_level.h"

namespace {

// Esc is the operator's one way back from a replace that would change the
// user file for good, so it cancels rather than giving level 0.
bool ask_level(const char* prompt, int16_t& level)
{
    char text[LEVEL_CHARS + 1];
    wprintf("%s", prompt);
    if (wgetns(text, LEVEL_CHARS) == W_ESCPRESS)
        return false;
    level = parse_level(text);
    return true;
}

// A cancelled run leaves the levels of the last run as they were.
bool ask_levels()
{
    int16_t search = 0, replace = 0;
    if (!ask_level(" search on : ", search) || !ask_level("\n replace with : ", replace))
        return false;
    search_security = search;
    replace_security = replace;
    return true;
}

void show_levels()
{
    wcclear(TEXT);
    wprintf(" Original : [%02d]", search_security);
    wprintf("\n New      : [%02d]", replace_security);
}

// The box above the form that tells the operator the user file still
// holds what it held before the run, or that it was replaced with a risk.
void show_commit_box(const char* title, const char* why)
{
    const bool opened = open_shadowed(11, 6, 15, 73, WARNING, WARNING);
    if (opened) {
        std::string reason = why != nullptr ? why : "";
        reason.resize(std::min(reason.size(), static_cast<size_t>(window_state.active->width)));
        wcenters(0, ALERT, title);
        wcenters(1, WARNING, reason.c_str());
        wcenters(2, WARNING, "press any key");
    }
    console_getch();
    if (opened)
        wclose();
}

// While another program holds the user file's lock, a box over the blank
// form says so and how long the replace waits at most; closing it gives
// back the cells it covered.
bool show_lock_wait(LockPatience patience)
{
    const bool opened = open_shadowed(11, 8, 15, 45, FRAME, TEXT);
    if (opened) {
        wcenters(0, TEXT, "waiting for the user file's lock");
        wcenters(1, TEXT, "held by another program");
        wcenters(2, TEXT, ("for at most " + patience_text(patience)).c_str());
    }
    console_show();
    return opened;
}

// The menu's replace shows the wait for the user file's lock in a box; a
// batch run waits without one.
LockWaitShown lock_wait_box(bool& box_open)
{
    if (batch_run == 1)
        return {};
    return {[&box_open](LockPatience patience) { box_open = show_lock_wait(patience); },
            [&box_open] {
                if (box_open)
                    wclose();
            }};
}

// The scan under the commit, its counts and its end in the outcome. A
// file that may not be replaced is not scanned at all. A file failure
// that ends the program under the replace still leaves its line.
void replace_and_count(ReplaceOutcome& outcome, const CommitOptions& options, const RecordFilter& filter,
                       const ReplaceHooks& hooks)
{
    bool box_open = false;
    ReplaceRun run(narrows(filter) ? &filter : nullptr, outcome.scanned.changes);
    try {
        outcome.commit = replace_user_file([&] { scan_user_file(run, hooks.scan); }, outcome.scanned, options,
                                           lock_wait_box(box_open));
    } catch (const FileFailure& failure) {
        outcome.teller = teller;
        outcome.changed = changed;
        audit_failed_replace(outcome, failure, hooks.audit);
        throw;
    }
    outcome.teller = teller;
    outcome.changed = changed;
    outcome.read_error = Infile.read_error;
    outcome.end = end_of(outcome.commit);
}

}  // namespace

ReplaceOutcome search_replace(const CommitOptions& options, const RecordFilter& filter, const ReplaceHooks& hooks)
{
    teller = 0;
    changed = 0;
    const bool levels_opened = open_shadowed(6, 55, 9, 76, FRAME, TEXT);
    if (batch_run != 1 && !ask_levels()) {
        if (levels_opened)
            wclose();
        ReplaceOutcome cancelled;
        cancelled.end = ReplaceEnd::cancelled;
        return cancelled;
    }
    show_levels();
    explode_frames(14);
    open_shadowed(6, 3, 21, 50, FRAME, TEXT);
    draw_form(REPLACE_FORM);
    ReplaceOutcome outcome = replace_begun(search_security, replace_security, filter);
    replace_and_count(outcome, options, filter, hooks);
    // The system log learns of the replace before the operator is shown
    // how it ended.
    audit_replace(outcome, hooks.audit);
    if (batch_run != 1 && outcome.end == ReplaceEnd::refused)
        show_commit_box("USER FILE NOT CHANGED!!", outcome.commit.error.c_str());
    if (batch_run != 1 && outcome.end == ReplaceEnd::replaced_with_warning)
        show_commit_box("USER FILE REPLACED", outcome.commit.warning.c_str());
    return outcome;
}
