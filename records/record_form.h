// The form that shows one user record, TheUser, in the active window.
#pragma once

enum FormVariant { SEARCH_FORM = 0, REPLACE_FORM = 1 };

// Fixed text of the form: header, labels and (replace variant) counters.
void draw_form(FormVariant variant);
// The values of TheUser on rows 2 to 11.
void show_user();
// Blanks the values again.
void clear_form();
