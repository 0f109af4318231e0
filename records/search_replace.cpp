// The security level search and replace: every record copied into the
// work file, the searched level replaced, the copy put in the user file's
// place.
#include "records/search_replace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "records/put_number.h"
#include "records/replace_block.h"
#include "records/record_form.h"
#include "records/replace_audit.h"
#include "records/screen_windows.h"
#include "records/user_rules.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/kit.h"
#include "userfile/commit.h"
#include "userfile/file_failure.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

int16_t search_security = 0;
int16_t replace_security = 0;
int16_t batch_run = 0;
long teller = 0;
long changed = 0;

ReplaceRun::~ReplaceRun()
{
    grid_drop_put_off(this);  // a scan that did not end as it should owes nothing
}

namespace {

// A record the run neither shows, compares nor counts: a reserved level,
// or one the narrowing leaves out. number counts from 1.
bool passed_over(const ReplaceRun& run, const UserRecord& user, long number)
{
    return is_reserved_security(user.security) ||
           (run.narrowing != nullptr && !passes(*run.narrowing, user, static_cast<uint64_t>(number)));
}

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

// A count reaching the last column of the form's last row would scroll
// the whole form at every record; from a million on it starts further left.
int changed_column()
{
    constexpr int LAST_COLUMN = 45;
    int digits = 1;
    for (long rest = changed / 10; rest > 0; rest /= 10)
        ++digits;
    return std::min(39, LAST_COLUMN - digits);
}

void draw_passed(PassedRecord& passed)
{
    wgotoxy(0, 18);
    put_number(passed.number, 4);
    show_record(passed.user);
    wgotoxy(13, 20);
    put_number(teller, 4);
    wgotoxy(13, changed_column());
    put_number(changed, 4);
    passed.drawn = true;
}

// Runs when the grid is about to be seen. The form stands blanked, as the
// last record drawn left it, so the one put off goes straight on top.
void draw_put_off(void* context)
{
    PassedRecord& passed = static_cast<ReplaceRun*>(context)->passed;
    draw_passed(passed);
    if (passed.cleared)
        clear_form();
}

void put_off_passed(ReplaceRun& run)
{
    grid_put_off(draw_put_off, &run);
}

void clear_passed(PassedRecord& passed)
{
    if (passed.drawn)
        clear_form();
    else
        passed.cleared = true;
}

// Records that leave nothing on the form but what the last shown of them
// draws, and pass no frame that shows the grid: replaced where they lie,
// counted by the block pass, and only that last one drawn, put off, as it
// stood before the replace. first is the number of users[0].
void replace_unseen(ReplaceRun& run, UserRecord* users, size_t count, long first)
{
    size_t last_shown = count;
    while (last_shown > 0 && passed_over(run, users[last_shown - 1], first + static_cast<long>(last_shown - 1)))
        --last_shown;
    if (last_shown == 0)
        return;  // passed over, all of them
    PassedRecord& passed = run.passed;
    passed.user = users[last_shown - 1];
    passed.number = first + static_cast<long>(last_shown - 1);
    const BlockPass pass = replace_block(reinterpret_cast<char*>(users), count * RECORD_SIZE, search_security,
                                         replace_security, static_cast<uint64_t>(first - 1), run.changes,
                                         run.narrowing);
    teller += pass.teller;
    changed += pass.changed;
    // A frame due at the end of the stretch is the moment of its last
    // shown record: drawn whole with the counters it left, then cleared,
    // as the record by record drawing shows it.
    passed.drawn = false;
    passed.cleared = false;
    put_off_passed(run);
    console_frames_pass(pass.teller);
    clear_passed(passed);
}

// A block as the records one by one would leave it: stretches up to the
// next record that shows a frame or leaves a trace on the form go through
// the block pass, and that record alone through replace_record.
// The first record from at on that shows a frame or, when seen, leaves a
// trace on the form; count when none of them does. first is the number of
// users[0].
size_t next_drawn(const ReplaceRun& run, const UserRecord* users, size_t at, size_t count, long first, bool seen)
{
    long quiet_frames = console_frames_free(static_cast<long>(count - at));
    // Frames enough for every record left, and no form to leave a trace on.
    if (!seen && quiet_frames >= static_cast<long>(count - at))
        return count;
    for (size_t end = at; end < count; ++end) {
        if (passed_over(run, users[end], first + static_cast<long>(end)))
            continue;
        if (quiet_frames == 0 || (seen && !shows_in_place(users[end])))
            return end;
        --quiet_frames;
    }
    return count;
}

void replace_records(ReplaceRun& run, UserRecord* users, size_t count, long first)
{
    // Without a terminal no picture is ever seen, so a trace a record
    // would leave on the form is no reason to draw it.
    const bool seen = console_has_terminal();
    size_t at = 0;
    while (at < count) {
        const size_t end = next_drawn(run, users, at, count, first, seen);
        replace_unseen(run, users + at, end - at, first + static_cast<long>(at));
        if (end == count)
            return;
        replace_record(run, users[end], first + static_cast<long>(end));
        console_frame();
        clear_passed(run.passed);
        at = end + 1;
    }
}

// The closing windows follow at once, and the frames come by the clock:
// without one more, the last picture of the form could be any record
// before the last, with the counts it left.
void show_last_record(PassedRecord& passed)
{
    grid_settle();
    if (passed.number == 0)
        return;  // no record was shown: the counters keep their blank brackets
    draw_passed(passed);
    console_show();
    clear_form();
}

void scan_user_file(ReplaceRun& run, const ReplaceHooks& hooks)
{
    run.passed = PassedRecord{};
    run.passed.drawn = true;
    run.passed.cleared = true;
    if (hooks.scan != nullptr) {
        hooks.scan(run);
    } else {
        size_t count = 0;
        while (UserRecord* users = read_user_block(count)) {
            replace_records(run, users, count, record - static_cast<long>(count) + 1);
            write_user_block(users, count);
        }
    }
    show_last_record(run.passed);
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

}  // namespace

void replace_one(ReplaceRun& run)
{
    replace_record(run, TheUser, record);
}

void replace_record(ReplaceRun& run, UserRecord& user, long number)
{
    if (passed_over(run, user, number))
        return;
    const bool draw_now = run.draw_at_once || !shows_in_place(user);
    if (draw_now)
        grid_settle();  // the form must stand as every record before left it
    PassedRecord& passed = run.passed;
    passed.user = user;
    passed.number = number;
    if (replaces(user, {search_security, replace_security})) {
        note_level_change(run.changes, static_cast<uint64_t>(number - 1), user.security, replace_security);
        user.security = replace_security;
        ++changed;
    }
    ++teller;
    passed.drawn = false;
    passed.cleared = false;
    if (draw_now)
        draw_passed(passed);
    else
        put_off_passed(run);
}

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
    // A file that may not be replaced is not scanned at all. The system
    // log learns of the replace before the operator is shown how it ended.
    ReplaceOutcome outcome = replace_begun(search_security, replace_security, filter);
    bool wait_shown = false;
    LockWaitShown shown;
    if (batch_run != 1)
        shown = {[&](LockPatience patience) { wait_shown = show_lock_wait(patience); },
                 [&] {
                     if (wait_shown)
                         wclose();
                 }};
    {
        ReplaceRun run(narrows(filter) ? &filter : nullptr, outcome.scanned.changes);
        try {
            outcome.commit = replace_user_file([&] { scan_user_file(run, hooks); }, outcome.scanned, options, shown);
        } catch (const FileFailure& failure) {
            outcome.teller = teller;
            outcome.changed = changed;
            audit_failed_replace(outcome, failure, hooks.audit);
            throw;
        }
    }
    outcome.teller = teller;
    outcome.changed = changed;
    outcome.read_error = Infile.read_error;
    outcome.end = end_of(outcome.commit);
    audit_replace(outcome, hooks.audit);
    if (batch_run != 1 && outcome.end == ReplaceEnd::refused)
        show_commit_box("USER FILE NOT CHANGED!!", outcome.commit.error.c_str());
    if (batch_run != 1 && outcome.end == ReplaceEnd::replaced_with_warning)
        show_commit_box("USER FILE REPLACED", outcome.commit.warning.c_str());
    return outcome;
}

void search_replace_reset()
{
    search_security = 0;
    replace_security = 0;
    batch_run = 0;
    teller = 0;
    changed = 0;
}
