#include "shell/cascade.h"

#include "screen/console.h"
#include "screen/kit.h"

void close_cascade(int closes, int pause_ms)
{
    // A close with no window open changes nothing; its pause still counts.
    for (int i = 0; i < closes; ++i) {
        wclose();
        console_delay(pause_ms);
    }
}
