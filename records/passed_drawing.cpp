#include "records/passed_drawing.h"

#include <algorithm>

#include "records/record_form.h"
#include "records/replace_levels.h"
#include "records/wput_number.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/kit.h"

namespace {

// A count reaching the last column of the form's last row would scroll
// the whole form at every record; from a million on it starts further left.
int changed_column()
{
    constexpr int LAST_COLUMN = 45;
    int digits = 1;
    for (long rest = changed / 10; rest > 0; rest /= 10)
        ++digits;
    return std::min(39, LAST_COLUMN - digits);
}

}  // namespace

void draw_passed(PassedRecord& passed)
{
    wgotoxy(0, 18);
    wput_number(passed.number, 4);
    show_record(passed.user);
    wgotoxy(13, 20);
    wput_number(teller, 4);
    wgotoxy(13, changed_column());
    wput_number(changed, 4);
    passed.drawn = true;
}

// Runs when the grid is about to be seen. The form stands blanked, as the
// last record drawn left it, so the one put off goes straight on top.
void draw_put_off(void* context)
{
    PassedRecord& passed = *static_cast<PassedRecord*>(context);
    draw_passed(passed);
    if (passed.cleared)
        clear_form();
}

void clear_passed(PassedRecord& passed)
{
    if (passed.drawn)
        clear_form();
    else
        passed.cleared = true;
}

// The closing windows follow at once, and the frames come by the clock:
// without one more, the last picture of the form could be any record
// before the last, with the counts it left.
void show_last_record(PassedRecord& passed)
{
    grid_settle();
    if (passed.number == 0)
        return;  // no record was shown: the counters keep their blank brackets
    draw_passed(passed);
    console_show();
    clear_form();
}
