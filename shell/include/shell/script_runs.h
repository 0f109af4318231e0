// The runs for scripts that draw nothing and leave the user file alone:
// the listing (-l) and the replace preview (-n).
#pragma once

// Runs the one the options asked for on InName; the result is the exit
// status.
int run_without_screen();
