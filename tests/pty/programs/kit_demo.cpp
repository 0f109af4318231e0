// A kit screen on the terminal console, for the pseudo-terminal tests.
//
// Screen: light shades (0xB0, attribute 15) everywhere; a double-line box
// (1,1)-(10,34), border 0x1F, shadow 8, whose 8x32 interior holds all 256
// codes, code n at row 2 + n / 32, column 2 + n % 32; a single-line box
// (1,40)-(8,77), border 14, with "BLINK" in 0xCE on row 2, "BAR" in 0x70 on
// row 3, and the keys read on rows 5 and 6.
//
// Keys: each decoded code shows on row 5 as "key N: 0xCCCC"; after g the
// next key is read with console_getch and row 6 shows "getch A B" (B only
// for an extended key); after e row 6 shows "escdelay N", the wait for the
// rest of an escape sequence as curses reports it; q ends with status 0. A fatal signal writes
// "hook N" to stderr once the terminal is restored and ends with 128 + N,
// as a program's own ending would; started with the word "nohook" it sets
// no hook, and the signal ends it as its default action does. Without a
// terminal it writes "headless" to stdout and ends.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "screen/console.h"
#include "screen/grid.h"
#include "screen/kit.h"
#include "terminal/terminal_input.h"

namespace {

void signal_hook(int signo)
{
    char text[16] = "hook ";
    size_t length = 5;
    if (signo >= 10)
        text[length++] = static_cast<char>('0' + signo / 10);
    text[length++] = static_cast<char>('0' + signo % 10);
    text[length++] = '\n';
    const ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
    _exit(128 + signo);
}

void draw_code_table()
{
    wopen(1, 1, 10, 34, 1, 0x1F, 0x1E);
    wshadow(8);
    for (int code = 0; code < 256; ++code)
        screen_grid[2 + code / 32][2 + code % 32] = Cell{static_cast<uint8_t>(code), 0x1E};
}

void draw_key_box()
{
    wopen(1, 40, 8, 77, 0, 0x0E, 0x07);
    wcenters(0, 0xCE, "BLINK");
    wcenters(1, 0x70, "BAR");
}

void show_key(int count, int key)
{
    wgotoxy(3, 0);
    wprintf("key %d: 0x%04X   ", count, key);
}

void show_getch()
{
    const int first = console_getch();
    wgotoxy(4, 0);
    if (first == 0)
        wprintf("getch %d %d   ", first, console_getch());
    else
        wprintf("getch %d     ", first);
}

}  // namespace

int main(int argc, char** argv)
{
    console_set_signal_hook(argc > 1 && std::strcmp(argv[1], "nohook") == 0 ? nullptr : signal_hook);
    videoinit();
    hidecur();
    window_state.fillch = 0xB0;
    wopen(0, 0, 24, 79, 5, 15, 15);
    window_state.fillch = ' ';
    draw_code_table();
    draw_key_box();
    if (!console_has_terminal()) {
        console_show();
        console_write("headless\n");
        console_close();
        return 0;
    }
    for (int count = 1;; ++count) {
        const int key = console_getkey();
        show_key(count, key);
        if (key == 'q')
            break;
        if (key == 'g')
            show_getch();
        if (key == 'e') {
            wgotoxy(4, 0);
            wprintf("escdelay %d   ", input_escape_delay());
        }
    }
    wcloseall();
    console_clear();
    showcur();
    console_close();
    return 0;
}
