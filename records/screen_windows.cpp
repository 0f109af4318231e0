#include "records/screen_windows.h"

#include "screen/console.h"
#include "screen/kit.h"
#include "userfile/user_files.h"

bool open_shadowed(int srow, int scol, int erow, int ecol, int battr, int wattr)
{
    if (wopen(srow, scol, erow, ecol, 1, battr, wattr) == 0)
        return false;
    wshadow(SHADOW);
    return true;
}

void explode_frames(int bottom)
{
    for (int i = 0; i <= 6; ++i) {
        wopen(13 - i, 10 - i, bottom + i, 43 + i, 0, FRAME, TEXT);
        console_delay(50);
    }
}

// The user file a replace put aside is let go in the first pause, where
// its last close costs the eye nothing.
void close_cascade(int closes, int pause_ms, int floor)
{
    for (int i = 0; i < closes; ++i) {
        if (window_state.total > floor)
            wclose();
        if (i == 0)
            console_pause_with(pause_ms, release_replaced_user_file);
        else
            console_delay(pause_ms);
    }
}
