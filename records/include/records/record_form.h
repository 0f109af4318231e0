// The form that shows one user record, TheUser, in the active window.
#pragma once

#include "userfile/user_record.h"

enum FormVariant { SEARCH_FORM = 0, REPLACE_FORM = 1 };

// Fixed text of the form: header, labels and (replace variant) counters.
void draw_form(FormVariant variant);
// The values of TheUser on rows 2 to 11.
void show_user();
// The same for any record.
void show_record(const UserRecord& user);
// True when showing the record writes only cells that clear_form blanks
// again: no text byte moves the cursor or beeps (so nothing wraps, scrolls
// or rings) and the date fits its blanks. Once the form is cleared, such a
// record has left no trace.
bool shows_in_place(const UserRecord& user);
// Blanks the values again.
void clear_form();
