// The security level search and replace: every record copied into the
// work file, the searched level replaced, the copy put in the user file's
// place.
#include "records/search_replace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "records/draw_seam.h"
#include "records/put_number.h"
#include "records/replace_block.h"
#include "records/record_form.h"
#include "records/replace_audit.h"
#include "records/screen_windows.h"
#include "records/user_rules.h"
#include "screen/console.h"
#include "screen/kit.h"
#include "userfile/commit.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

int16_t search_security = 0;
int16_t replace_security = 0;
int16_t batch_run = 0;
long teller = 0;
long changed = 0;
bool draw_every_record = false;

namespace {

// The filters of a narrowed replace, for the run under way; null when every
// record is looked at, as from the menu.
const RecordFilter* narrowing = nullptr;

// A record the run neither shows, compares nor counts: a reserved level,
// or one the narrowing leaves out. number counts from 1.
bool passed_over(const UserRecord& user, long number)
{
    return is_reserved_security(user.security) ||
           (narrowing != nullptr && !passes(*narrowing, user, static_cast<uint64_t>(number)));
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

// The last record shown on the form, as it stood when it passed. Its
// drawing may be put off (grid_put_off) until the grid is seen: the form
// then shows only the last of a run of records that leave no trace
// (shows_in_place), which is all that drawing each of them would leave,
// since the record number and the counters only ever grow wider. The
// counters need no copy: only a shown record moves them, and the next one
// settles what is owed before it does.
struct PassedRecord {
    UserRecord user;  // its level as read, before any replace
    long number;
    bool drawn;    // the form shows it
    bool cleared;  // clear_form came after it
};
PassedRecord passed;

void draw_passed()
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
void draw_put_off()
{
    draw_passed();
    if (passed.cleared)
        clear_form();
}

void clear_passed()
{
    if (passed.drawn)
        clear_form();
    else
        passed.cleared = true;
}

// The reference every other way is held to: each record read, handled,
// written and cleared in turn.
void scan_record_by_record()
{
    while (read_user()) {
        // A passed-over record leaves the blanked form, which is no picture.
        const bool shown = !passed_over(TheUser, record);
        replace_one();
        if (shown)
            console_frame();
        write_user();
        clear_passed();
    }
}

// Records that leave nothing on the form but what the last shown of them
// draws, and pass no frame that shows the grid: replaced where they lie,
// counted by the block pass, and only that last one drawn, put off, as it
// stood before the replace. first is the number of users[0].
void replace_unseen(UserRecord* users, size_t count, long first)
{
    size_t last_shown = count;
    while (last_shown > 0 && passed_over(users[last_shown - 1], first + static_cast<long>(last_shown - 1)))
        --last_shown;
    if (last_shown == 0)
        return;  // passed over, all of them
    passed.user = users[last_shown - 1];
    passed.number = first + static_cast<long>(last_shown - 1);
    const BlockPass pass = replace_block(reinterpret_cast<char*>(users), count * RECORD_SIZE, search_security,
                                         replace_security, static_cast<uint64_t>(first - 1), narrowing);
    teller += pass.teller;
    changed += pass.changed;
    // A frame due at the end of the stretch is the moment of its last
    // shown record: drawn whole with the counters it left, then cleared,
    // as the record by record drawing shows it.
    passed.drawn = false;
    passed.cleared = false;
    grid_put_off(draw_put_off);
    console_frames_pass(pass.teller);
    clear_passed();
}

// A block as the records one by one would leave it: stretches up to the
// next record that shows a frame or leaves a trace on the form go through
// the block pass, and that record alone through replace_record.
// The first record from at on that shows a frame or, when seen, leaves a
// trace on the form; count when none of them does. first is the number of
// users[0].
size_t next_drawn(const UserRecord* users, size_t at, size_t count, long first, bool seen)
{
    long quiet_frames = console_frames_free(static_cast<long>(count - at));
    // Frames enough for every record left, and no form to leave a trace on.
    if (!seen && quiet_frames >= static_cast<long>(count - at))
        return count;
    for (size_t end = at; end < count; ++end) {
        if (passed_over(users[end], first + static_cast<long>(end)))
            continue;
        if (quiet_frames == 0 || (seen && !shows_in_place(users[end])))
            return end;
        --quiet_frames;
    }
    return count;
}

void replace_records(UserRecord* users, size_t count, long first)
{
    // Without a terminal no picture is ever seen, so a trace a record
    // would leave on the form is no reason to draw it.
    const bool seen = console_has_terminal();
    size_t at = 0;
    while (at < count) {
        const size_t end = next_drawn(users, at, count, first, seen);
        replace_unseen(users + at, end - at, first + static_cast<long>(at));
        if (end == count)
            return;
        replace_record(users[end], first + static_cast<long>(end));
        console_frame();
        clear_passed();
        at = end + 1;
    }
}

// The closing windows follow at once, and the frames come by the clock:
// without one more, the last picture of the form could be any record
// before the last, with the counts it left.
void show_last_record()
{
    grid_settle();
    if (passed.number == 0)
        return;  // no record was shown: the counters keep their blank brackets
    draw_passed();
    console_show();
    clear_form();
}

void scan_user_file()
{
    passed.number = 0;
    passed.drawn = true;
    passed.cleared = true;
    if (draw_every_record) {
        scan_record_by_record();
    } else {
        size_t count = 0;
        while (UserRecord* users = read_user_block(count)) {
            replace_records(users, count, record - static_cast<long>(count) + 1);
            write_user_block(users, count);
        }
    }
    show_last_record();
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


}  // namespace

void replace_one()
{
    replace_record(TheUser, record);
}

void replace_record(UserRecord& user, long number)
{
    if (passed_over(user, number))
        return;
    const bool draw_now = draw_every_record || !shows_in_place(user);
    if (draw_now)
        grid_settle();  // the form must stand as every record before left it
    passed.user = user;
    passed.number = number;
    if (replaces(user, {search_security, replace_security})) {
        note_level_change(static_cast<uint64_t>(number - 1), user.security, replace_security);
        user.security = replace_security;
        ++changed;
    }
    ++teller;
    passed.drawn = false;
    passed.cleared = false;
    if (draw_now)
        draw_passed();
    else
        grid_put_off(draw_put_off);
}

ReplaceOutcome search_replace(const CommitOptions& options, const RecordFilter& filter)
{
    teller = 0;
    changed = 0;
    // Held for this run alone, also where a file failure ends it.
    struct Narrowed {
        explicit Narrowed(const RecordFilter& given) { narrowing = narrows(given) ? &given : nullptr; }
        ~Narrowed() { narrowing = nullptr; }
        Narrowed(const Narrowed&) = delete;
        Narrowed& operator=(const Narrowed&) = delete;
    } narrowed(filter);
    const bool levels_opened = open_shadowed(6, 55, 9, 76, FRAME, TEXT);
    if (batch_run != 1 && !ask_levels()) {
        if (levels_opened)
            wclose();
        return {ReplaceEnd::cancelled, {}};
    }
    show_levels();
    explode_frames(14);
    open_shadowed(6, 3, 21, 50, FRAME, TEXT);
    draw_form(REPLACE_FORM);
    // A file that may not be replaced is not scanned at all. The system
    // log learns of the replace before the operator is shown how it ended.
    audit_replace_begun(filter);
    const CommitResult commit = replace_user_file(scan_user_file, options);
    audit_replace(commit);
    const ReplaceEnd end = !commit.done              ? ReplaceEnd::refused
                           : !commit.warning.empty() ? ReplaceEnd::replaced_with_warning
                                                     : ReplaceEnd::replaced;
    if (batch_run != 1 && end == ReplaceEnd::refused)
        show_commit_box("USER FILE NOT CHANGED!!", commit.error.c_str());
    if (batch_run != 1 && end == ReplaceEnd::replaced_with_warning)
        show_commit_box("USER FILE REPLACED", commit.warning.c_str());
    return {end, commit};
}

void search_replace_reset()
{
    search_security = 0;
    replace_security = 0;
    batch_run = 0;
    teller = 0;
    changed = 0;
    draw_every_record = false;
    replace_audit_reset();
}
