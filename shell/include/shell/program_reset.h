// Puts the program's module-level state back as a fresh process finds it,
// so that one process can run the program many times (tests, fuzzing, the
// pictures tool). The console is the caller's: a harness that drives the
// scripted console resets its script itself.
#pragma once

void program_reset();
