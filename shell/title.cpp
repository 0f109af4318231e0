// The title screen: a shaded background and a title bar that widens in
// three steps. Its five windows stay open for the whole run.
#include "records/screen_windows.h"
#include "screen/console.h"
#include "screen/kit.h"
#include "shell/version.h"
#include "shell/zim_kor.h"

namespace {

constexpr uint8_t LIGHT_SHADE = 0xB0;
constexpr int FRAME_PAUSE_MS = 50;

// The title's own colours: its bar is drawn the other way round from the
// record screens, a yellow border around bright white text.
constexpr int BACKGROUND = 15;     // bright white on black
constexpr int BANNER_BORDER = 14;  // yellow on black
constexpr int BANNER_TEXT = 15;    // bright white on black

// It must stop short of the title window's last interior column: a
// character written there would scroll the one-row window blank.
constexpr char BANNER[] =
    "  " ZIM_KOR_NAME " " ZIM_KOR_VERSION "  -  BBS user file: user search & security level replace  ";
static_assert(sizeof BANNER - 1 == 71, "the banner fills 71 of the title's 72 columns");

}  // namespace

void show_title()
{
    videoinit();
    hidecur();

    window_state.fillch = LIGHT_SHADE;
    wopen(0, 0, 24, 79, 5, BACKGROUND, BACKGROUND);
    window_state.fillch = ' ';

    for (int i = 0; i < 3; ++i) {
        wopen(1, 6 - i, 3, 73 + i, 0, BANNER_BORDER, BANNER_TEXT);
        console_delay(FRAME_PAUSE_MS);
    }
    if (wopen(1, 3, 3, 76, 0, BANNER_BORDER, BANNER_TEXT) != 0)
        wshadow(SHADOW);
    wprintf("%s", BANNER);
}
