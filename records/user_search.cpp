// Listing users one at a time: every user whose name holds a typed text,
// or whose security level equals a typed level.
#include "records/user_search.h"

#include <cstdint>
#include <cstring>

#include "records/put_number.h"
#include "records/record_form.h"
#include "records/screen_windows.h"
#include "screen/console.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

constexpr int NAME_SEARCH = 0;
constexpr int TEXT_CHARS = 31;
constexpr int NO_KEY = -1;

void ask_search_text(int mode, char (&text)[TEXT_CHARS + 1])
{
    const bool opened = open_shadowed(13, 2, 15, mode == NAME_SEARCH ? 70 : 51, ENTRY, ENTRY);
    wputs("Enter the i.d. to search for : ");
    wgetns(text, mode == NAME_SEARCH ? TEXT_CHARS : LEVEL_CHARS);
    if (opened)
        wclose();
}

// The name ends at its first zero byte and never runs on into the password.
bool name_holds(const char* text)
{
    return strisin(TheUser.username, sizeof TheUser.username, text);
}

// Shows the match and returns the operator's key. An extended key comes
// as 0 and then its scan code: the 0 goes on, the scan code answers the
// next box.
int answer_match()
{
    const int depth = _winfo.total;
    show_found_user();
    const int key = console_getch();
    if (_winfo.total > depth)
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

}  // namespace

void show_found_user()
{
    clear_form();
    show_user();
    if (open_shadowed(6, 54, 8, 77, FRAME, TEXT))
        wcenters(0, TEXT, "press ESC to quit");
}

void search_users(int mode)
{
    const int depth = _winfo.total;
    // The first frame is upside down and refused; its pause still keeps
    // the animation's rhythm.
    explode_frames(12);
    open_shadowed(6, 3, 19, 50, FRAME, TEXT);
    draw_form(SEARCH_FORM);

    char text[TEXT_CHARS + 1];
    ask_search_text(mode, text);
    const int16_t level = parse_level(text);
    record = 0;
    wgotoxy(0, 34);
    if (mode == NAME_SEARCH)
        wprintf("%s", text);
    else
        wprintf("%d", level);

    int key = NO_KEY;
    lock_for_search();
    while (key != K_ESC && read_user()) {
        wgotoxy(0, 18);
        put_number(record, 4);
        console_frame();
        const bool match = mode == NAME_SEARCH ? name_holds(text) : TheUser.security == level;
        if (match)
            key = answer_match();
    }
    unlock_after_search();
    show_not_found();
    close_cascade(7, 25, depth);  // the form and the six frames
}
