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
// it, and returns true with nine windows open for the caller to close.
// Esc at either level prompt cancels: nothing is read or written, the
// levels window is closed again, no window is left open and the result
// is false.
bool search_replace();
// Shows, compares, replaces and counts the record in TheUser. A record
// that leaves no trace on the form may be drawn only once the grid is seen.
void replace_one();
// Tests: every record drawn the moment it passes, none put off. The
// reference the put-off drawing is held to, cell for cell.
extern bool draw_every_record;

// The windows search_replace leaves open, and the caller's pause after
// closing each.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;

// After a batch run's search_replace: its commit was refused, and
// commit_error says why; the user file was not changed.
extern bool batch_refused;
// Exit status of a batch run whose commit failed: the file was not changed.
constexpr int EXIT_NOT_CHANGED = 3;
// Exit status of a run that did its work but must warn its caller: the
// line for standard error, given at the end once the screen is restored.
constexpr int EXIT_WARNING = 4;
extern std::string end_warning;

void search_replace_reset();
