// The security level search and replace: every record copied into the
// work file, the searched level replaced, the copy put in the user file's
// place.
#include "records/search_replace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "records/put_number.h"
#include "records/record_form.h"
#include "records/screen_windows.h"
#include "screen/console.h"
#include "screen/kit.h"
#include "userfile/parse_level.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

int16_t search_security = 0;
int16_t replace_security = 0;
int16_t batch_run = 0;
long teller = 0;
long changed = 0;
std::string end_warning;

namespace {

constexpr int LEVEL_CHARS = 2;

int16_t ask_level(const char* prompt)
{
    char text[LEVEL_CHARS + 1];
    wprintf("%s", prompt);
    wgetns(text, LEVEL_CHARS);
    return parse_level(text);
}

void show_levels()
{
    wcclear(14);
    wprintf(" Original : [%02d]", search_security);
    wprintf("\n New      : [%02d]", replace_security);
}

void explode_frames()
{
    for (int i = 0; i <= 6; ++i) {
        wopen(13 - i, 10 - i, 14 + i, 43 + i, 0, 15, 14);
        console_delay(50);
    }
}

void scan_user_file()
{
    while (read_user()) {
        // A passed-over record leaves the blanked form, which is no picture.
        const bool shown = !is_reserved_security(TheUser.security);
        replace_one();
        if (shown)
            console_frame();
        write_user();
        clear_form();
    }
}

// The box above the form that tells the operator the user file still
// holds what it held before the run, or that it was replaced with a risk.
void show_commit_box(const char* title, const char* why)
{
    const bool opened = open_shadowed(11, 6, 15, 73, 79, 79);
    if (opened) {
        std::string reason = why != nullptr ? why : "";
        reason.resize(std::min(reason.size(), static_cast<size_t>(_winfo.active->width)));
        wcenters(0, 206, title);
        wcenters(1, 79, reason.c_str());
        wcenters(2, 79, "press any key");
    }
    console_getch();
    if (opened)
        wclose();
}

// A batch run has no one to tell but its caller: the message goes to
// standard error and the exit status says the file was not changed. The
// work file goes, as at a normal end.
[[noreturn]] void end_batch_not_changed()
{
    std::string message = std::string(InName) + " not changed: " + (commit_error != nullptr ? commit_error : "");
    close_files();
    remove_work_file();
    console_exit(EXIT_NOT_CHANGED, message.c_str());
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

}  // namespace

void replace_one()
{
    if (is_reserved_security(TheUser.security))
        return;
    wgotoxy(0, 18);
    put_number(record, 4);
    show_user();
    if (TheUser.security == search_security) {
        TheUser.security = replace_security;
        ++changed;
    }
    ++teller;
    wgotoxy(13, 20);
    put_number(teller, 4);
    wgotoxy(13, changed_column());
    put_number(changed, 4);
}

void search_replace()
{
    teller = 0;
    changed = 0;
    open_shadowed(6, 55, 9, 76, 15, 14);
    if (batch_run != 1) {
        search_security = ask_level(" search on : ");
        replace_security = ask_level("\n replace with : ");
    }
    show_levels();
    explode_frames();
    open_shadowed(6, 3, 21, 50, 15, 14);
    draw_form(REPLACE_FORM);
    // A file that may not be replaced is not scanned at all.
    bool done = begin_replace();
    if (done) {
        scan_user_file();
        done = commit_work_file();
    }
    if (!done) {
        if (batch_run == 1)
            end_batch_not_changed();
        show_commit_box("USER FILE NOT CHANGED!!", commit_error);
    } else if (commit_warning != nullptr) {
        if (batch_run == 1)
            end_warning = std::string(InName) + " replaced, but " + commit_warning;
        else
            show_commit_box("USER FILE REPLACED", commit_warning);
    }
}

void search_replace_reset()
{
    search_security = 0;
    replace_security = 0;
    batch_run = 0;
    teller = 0;
    changed = 0;
    end_warning.clear();
}
