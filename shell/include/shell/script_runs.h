// The runs for scripts that draw nothing and leave the user file alone:
// the listing (-l) and the replace preview (-n).
#pragma once

#include "shell/options.h"

// Runs the one the options asked for on InName; the result is the exit
// status.
int run_without_screen(const Options& options);
