// The replace's form, drawn from the record last shown: at once, or put
// off until the grid is about to be seen.
#pragma once

#include "screen/grid.h"
#include "userfile/user_record.h"

// The last record shown on the form, as it stood when it passed. Its
// drawing may be put off (grid_put_off) until the grid is seen: the form
// then shows only the last of a run of records that leave no trace
// (shows_in_place), which is all that drawing each of them would leave,
// since the record number and the counters only ever grow wider. The
// counters need no copy: only a shown record moves them, and the next one
// settles what is owed before it does.
struct PassedRecord {
    UserRecord user{};  // its level as read, before any replace
    long number = 0;    // 0 while none was shown
    bool drawn = false;    // the form shows it
    bool cleared = false;  // clear_form came after it
};

// The record number, the record and the counters on the form.
void draw_passed(PassedRecord& passed);
// The drawing of passed, as the grid runs it when it is about to be seen
// (context: the PassedRecord).
void draw_put_off(void* context);
// That drawing, owed to the grid until the grid is about to be seen; the
// owner drops it (grid_drop_put_off, with &passed) if it goes first. Once
// a record on the scan's fast path: inline.
inline void put_off_passed(PassedRecord& passed)
{
    grid_put_off(draw_put_off, &passed);
}
// The form blanked after the record last shown, or noted to be once it
// is drawn.
void clear_passed(PassedRecord& passed);
// The end of the scan: the record last shown drawn once more and shown,
// so the last picture of the form is the last record's with the counts it
// left.
void show_last_record(PassedRecord& passed);
