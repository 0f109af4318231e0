// zim_kor [-n] [-v] [-b] --levels-from=BACKUP USERFILE: the backup's levels
// written back into the user file in place, through the replace's lock,
// journal and commit; or, with -n, shown and not written. Draws nothing.
#pragma once

#include "records/search_replace.h"
#include "shell/options.h"
#include "shell/run_report.h"

// The run on InName with the options read; the result is the exit status.
// What it has to say at the end, should it end early, is in report. The
// hooks are a test's; the program leaves them as they are.
int run_level_restore(const Options& options, RunReport& report, const ReplaceHooks& hooks = {});
