// The reference scan every other way of the replace is held to: each
// record read, handled, written and cleared in turn, each drawn the moment
// it passes. A replace runs it in place of its own scan over blocks when a
// test hands it in (ReplaceHooks::scan).
#pragma once

#include "records/record_form.h"
#include "records/search_replace.h"
#include "screen/console.h"
#include "userfile/user_files.h"

inline void scan_record_by_record(ReplaceRun& run)
{
    run.draw_at_once = true;
    while (read_user()) {
        replace_one(run);
        // A passed-over record leaves the blanked form, which is no
        // picture: only a record shown becomes the one passed.
        if (run.passed.number == record)
            console_frame();
        write_user();
        clear_form();
    }
}

// The hooks of a replace: the reference scan when record_by_record, else
// the program's own.
inline ReplaceHooks scan_hooks(bool record_by_record)
{
    ReplaceHooks hooks;
    if (record_by_record)
        hooks.scan = scan_record_by_record;
    return hooks;
}
