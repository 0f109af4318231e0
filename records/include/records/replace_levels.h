// The replace's globals, as the program has always kept them.
#pragma once
#include <cstdint>

extern int16_t search_security;   // the level searched for
extern int16_t replace_security;  // the level written in its place
extern int16_t batch_run;         // 1 when both levels came on the command line
extern long teller;               // items processed in this run
extern long changed;              // records of this run whose level was replaced

// Tests: every one of them back to 0.
void search_replace_reset();
