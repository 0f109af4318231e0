#include "records/replace_scan.h"

#include "records/record_form.h"
#include "records/replace_block.h"
#include "records/replace_levels.h"
#include "records/user_rules.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "userfile/user_files.h"

ReplaceRun::~ReplaceRun()
{
    grid_drop_put_off(&passed);  // a scan that did not end as it should owes nothing
}

namespace {

// A record the run neither shows, compares nor counts: a reserved level,
// or one the narrowing leaves out. number counts from 1.
bool passed_over(const ReplaceRun& run, const UserRecord& user, long number)
{
    return is_reserved_security(user.security) ||
           (run.narrowing != nullptr && !passes(*run.narrowing, user, static_cast<uint64_t>(number)));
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
    put_off_passed(run.passed);
    console_frames_pass(pass.teller);
    clear_passed(passed);
}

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

// A block as the records one by one would leave it: stretches up to the
// next record that shows a frame or leaves a trace on the form go through
// the block pass, and that record alone through replace_record.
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
        put_off_passed(run.passed);
}

void scan_user_file(ReplaceRun& run, void (*scan)(ReplaceRun& run))
{
    run.passed = PassedRecord{};
    run.passed.drawn = true;
    run.passed.cleared = true;
    if (scan != nullptr) {
        scan(run);
    } else {
        size_t count = 0;
        while (UserRecord* users = read_user_block(count)) {
            replace_records(run, users, count, record - static_cast<long>(count) + 1);
            write_user_block(users, count);
        }
    }
    show_last_record(run.passed);
}
