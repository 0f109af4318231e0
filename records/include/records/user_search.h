// Listing users one at a time: by name text (mode 0) or by level (mode 1).
#pragma once

void search_users(int mode);
// Shows TheUser as a match and leaves the key box open and active.
void show_found_user();
