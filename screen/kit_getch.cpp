// console_getch on top of console_getkey, the same for every console: the
// PC's getch, which hands out an extended key in two reads.
#include "screen/console.h"
#include "screen/keys.h"

namespace {

int pending_scan = -1;  // the second read of an extended key, or -1

}  // namespace

int console_getch()
{
    if (pending_scan >= 0) {
        const int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    const int key = console_getkey();
    if (key_char(key) == 0) {
        pending_scan = key_scan(key);
        return 0;
    }
    return key_char(key);
}

void console_getch_reset() { pending_scan = -1; }
