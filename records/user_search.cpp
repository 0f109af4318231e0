// Listing users one at a time: every user whose name holds a typed text,
// or whose security level equals a typed level.
#include "records/user_search.h"

#include <cstdint>

#include "records/wput_number.h"
#include "records/record_form.h"
#include "records/screen_windows.h"
#include "records/user_rules.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

constexpr int TEXT_CHARS = 31;
constexpr int NO_KEY = -1;

void ask_search_text(SearchBy by, char (&text)[TEXT_CHARS + 1])
{
    const bool opened = open_shadowed(13, 2, 15, by == SearchBy::name ? 70 : 51, ENTRY, ENTRY);
    wputs("Enter the i.d. to search for : ");
    wgetns(text, by == SearchBy::name ? TEXT_CHARS : LEVEL_CHARS);
    if (opened)
        wclose();
}

// Shows the match and returns the operator's key. An extended key comes
// as 0 and then its scan code: the 0 goes on, the scan code answers the
// next box.
int answer_match()
{
    const int depth = window_state.total;
    show_found_user();
    const int key = console_getch();
    if (window_state.total > depth)
        wclose();
    return key;
}

void show_not_found()
{
    const bool opened = open_shadowed(6, 55, 9, 76, WARNING, WARNING);
    if (opened)
        wcenters(0, ALERT, "NOT FOUND!!");
    console_getch();
    if (opened)
        wclose();
}

// The number of the last record passed, drawn on the form only when the
// grid is about to be seen: of a million numbers, a terminal shows a few.
// The search holds it, and the grid the drawing it owes.
struct PassedNumber {
    long number = 0;
    ~PassedNumber() { grid_drop_put_off(this); }
};

void draw_passed_number(void* context)
{
    wgotoxy(0, 18);
    wput_number(static_cast<PassedNumber*>(context)->number, 4);
}

void pass_number(PassedNumber& passed, long number)
{
    passed.number = number;
    grid_put_off(draw_passed_number, &passed);
}

struct SearchFor {
    SearchBy by;
    const char* text;
    int16_t level;
};

bool matches(const UserRecord& user, const SearchFor& search)
{
    return search.by == SearchBy::name ? name_holds(user, search.text) : user.security == search.level;
}

// One block of records tested where they lie: the records that pass no
// frame that shows and hold no match only move the number put off; a
// match is copied into TheUser and shown. The last key, K_ESC to stop.
int search_block(const UserRecord* users, size_t count, const SearchFor& search, PassedNumber& passed)
{
    const long first = record - static_cast<long>(count) + 1;
    int key = NO_KEY;
    size_t at = 0;
    while (at < count && key != K_ESC) {
        const size_t stop = at + static_cast<size_t>(console_frames_free(static_cast<long>(count - at)));
        size_t next = at;
        while (next < stop && !matches(users[next], search))
            ++next;
        if (next > at)
            pass_number(passed, first + static_cast<long>(next) - 1);
        console_frames_pass(static_cast<long>(next - at));
        if (next == count)
            break;
        // A frame point or a match, as the scan record by record meets it.
        pass_number(passed, first + static_cast<long>(next));
        console_frame();
        if (matches(users[next], search)) {
            TheUser = users[next];
            key = answer_match();
            if (key == K_ESC)
                record = first + static_cast<long>(next);  // the scan stops after it
        }
        at = next + 1;
    }
    return key;
}

}  // namespace

void show_found_user()
{
    clear_form();
    show_user();
    if (open_shadowed(6, 54, 8, 77, FRAME, TEXT))
        wcenters(0, TEXT, "press ESC to quit");
}

void search_users(SearchBy by)
{
    const int depth = window_state.total;
    // The first frame is upside down and refused; its pause still keeps
    // the animation's rhythm.
    explode_frames(12);
    open_shadowed(6, 3, 19, 50, FRAME, TEXT);
    draw_form(SEARCH_FORM);

    char text[TEXT_CHARS + 1];
    ask_search_text(by, text);
    const int16_t level = parse_level(text);
    record = 0;
    wgotoxy(0, 34);
    if (by == SearchBy::name)
        wprintf("%s", text);
    else
        wprintf("%d", level);

    const SearchFor search{by, text, level};
    int key = NO_KEY;
    PassedNumber passed;
    lock_for_search();
    size_t count = 0;
    while (key != K_ESC)
        if (const UserRecord* users = read_user_block(count))
            key = search_block(users, count, search, passed);
        else
            break;
    unlock_after_search();
    show_not_found();
    close_cascade(7, 25, depth);  // the form and the six frames
}
