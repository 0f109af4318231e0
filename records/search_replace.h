// The security level search and replace.
#pragma once
#include <cstdint>
#include <string>

extern int16_t search_security;   // the level searched for
extern int16_t replace_security;  // the level written in its place
extern int16_t batch_run;         // 1 when both levels came on the command line
extern long teller;               // items processed in this run
extern long changed;              // records of this run whose level was replaced

// Copies every record into the work file with the level replaced, commits
// it, and returns with nine windows open for the caller to close.
void search_replace();
// Shows, compares, replaces and counts the record in TheUser.
void replace_one();

// The windows search_replace leaves open, and the caller's pause after
// closing each.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;

// Exit status of a batch run whose commit failed: the file was not changed.
constexpr int EXIT_NOT_CHANGED = 3;
// Exit status of a run that did its work but must warn its caller: the
// line for standard error, given at the end once the screen is restored.
constexpr int EXIT_WARNING = 4;
extern std::string end_warning;

void search_replace_reset();
