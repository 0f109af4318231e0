// Listing users one at a time: by name text or by level.
#pragma once

// What a user search asks for and compares.
enum class SearchBy { name, level };

void search_users(SearchBy by);
// Shows TheUser as a match and leaves the key box open and active.
void show_found_user();
