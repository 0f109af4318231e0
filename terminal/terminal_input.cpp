// Keys read through curses: the modes they are read in, curses' key codes
// as the keys of terminal_keys.h, the bytes of an escape sequence curses
// did not match eaten whole, and the end of a terminal that has hung up.
#include "terminal/terminal_input.h"

#include <curses.h>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "screen/keys.h"
#include "terminal/terminal_keys.h"
#include "terminal_signals.h"

namespace {

// Continuation bytes of an escape sequence arrive within this time.
constexpr int SEQUENCE_GAP_MS = 25;
// What curses waits after Esc for more of a sequence, unless ESCDELAY is set.
constexpr int ESCAPE_DELAY_MS = 25;
// So many reads in a row on a hung-up terminal: it has gone for good.
constexpr int LOST_TERMINAL_READS = 10;

// What the key decoder keeps from one read to the next. The console reads
// keys through free functions, so the decoder's state is one value here.
struct KeyDecoder {
    int lost_reads = 0;  // reads in a row that found the terminal hung up
    // In a locale of single bytes curses takes a byte that is no character
    // of it as the start of a longer one, and swallows the keys after it
    // into that character: there keys are read a byte at a time, and the
    // bytes above ASCII decoded here.
    bool bytes_by_hand = false;
};
constinit KeyDecoder decoder;

struct CursesKey {
    int code;
    TermKey key;
};

// curses' code for each key but the function keys, one for one.
constexpr CursesKey CURSES_KEYS[] = {
    {KEY_UP, TermKey::up},
    {KEY_DOWN, TermKey::down},
    {KEY_LEFT, TermKey::left},
    {KEY_RIGHT, TermKey::right},
    {KEY_HOME, TermKey::home},
    {KEY_END, TermKey::end},
    {KEY_FIND, TermKey::find},
    {KEY_SELECT, TermKey::select},
    {KEY_A1, TermKey::keypad_a1},
    {KEY_A3, TermKey::keypad_a3},
    {KEY_C1, TermKey::keypad_c1},
    {KEY_C3, TermKey::keypad_c3},
    {KEY_PPAGE, TermKey::page_up},
    {KEY_NPAGE, TermKey::page_down},
    {KEY_IC, TermKey::insert},
    {KEY_DC, TermKey::del},
    {KEY_BTAB, TermKey::back_tab},
    {KEY_ENTER, TermKey::enter},
    {KEY_BACKSPACE, TermKey::backspace},
};

TermKey term_key(int code)
{
    if (code >= KEY_F(1) && code <= KEY_F(63))
        return function_key(code - KEY_F0);
    for (const CursesKey& entry : CURSES_KEYS)
        if (entry.code == code)
            return entry.key;
    return TermKey::none;
}

int curses_code(TermKey key)
{
    if (key >= TermKey::f1 && key <= TermKey::f12)
        return KEY_F(1) + static_cast<int>(key) - static_cast<int>(TermKey::f1);
    for (const CursesKey& entry : CURSES_KEYS)
        if (entry.key == key)
            return entry.code;
    return 0;
}

// OK with a character, KEY_CODE_YES with a key code, or ERR, as wget_wch.
int read_input(int timeout_ms, wint_t& wch)
{
    wtimeout(stdscr, timeout_ms);
    int kind;
    if (decoder.bytes_by_hand) {
        const int code = wgetch(stdscr);
        kind = code == ERR ? ERR : code >= KEY_MIN ? KEY_CODE_YES : OK;
        wch = static_cast<wint_t>(code);
    } else {
        kind = wget_wch(stdscr, &wch);
    }
    wtimeout(stdscr, -1);
    return kind;
}

void put_back(wint_t wch)
{
    if (decoder.bytes_by_hand)
        ungetch(static_cast<int>(wch));
    else
        unget_wch(static_cast<wchar_t>(wch));
}

// A byte above ASCII read by hand: the locale's character, else a UTF-8
// character the terminal sends, its bytes arriving together; 0 for a byte
// that is neither, dropped alone: the read that shows it whole or not
// ends with the key after it, which is put back to act as itself.
char32_t byte_character(wint_t byte)
{
    const wint_t local = std::btowc(static_cast<int>(byte));
    if (local != WEOF)
        return static_cast<char32_t>(local);
    const int more = utf8_continuations(static_cast<unsigned char>(byte));
    std::string bytes(1, static_cast<char>(byte));
    for (int i = 0; i < more; ++i) {
        wint_t next;
        const int kind = read_input(SEQUENCE_GAP_MS, next);
        if (kind == ERR)
            return 0;
        if (kind != OK || !is_utf8_continuation(static_cast<unsigned char>(next))) {
            put_back(next);
            return 0;
        }
        bytes += static_cast<char>(next);
    }
    return utf8_character(bytes);
}

// Eats the rest of an escape sequence the terminal sent for a key curses
// does not know (a shifted arrow, say), so it cannot pass for Esc.
void skip_sequence(wint_t intro)
{
    wint_t wch;
    if (intro == L'O') {
        read_input(SEQUENCE_GAP_MS, wch);
        return;
    }
    bool first = true;
    while (read_input(SEQUENCE_GAP_MS, wch) == OK) {
        if (first && wch == L'[') {  // the linux console's F-key form
            read_input(SEQUENCE_GAP_MS, wch);
            return;
        }
        first = false;
        if (wch < 0x20 || wch > 0x3F)  // the final byte, or something foreign
            return;
    }
}

// Esc alone, or the start of an escape sequence curses did not match.
int after_escape()
{
    wint_t next;
    if (read_input(0, next) != OK)
        return K_ESC;
    if (next == L'[' || next == L'O') {
        skip_sequence(next);
        return 0;
    }
    put_back(next);
    return K_ESC;
}

// Whether the terminal has hung up (or its input gone bad).
bool hung_up()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void input_prepare()
{
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    decoder.bytes_by_hand = MB_CUR_MAX == 1;
    if (std::getenv("ESCDELAY") == nullptr)
        set_escdelay(ESCAPE_DELAY_MS);
    for (size_t i = 0; i < KEY_ALIAS_COUNT; ++i)
        define_key(KEY_ALIASES[i].sequence, curses_code(KEY_ALIASES[i].key));
}

KeyRead input_read(int timeout_ms)
{
    wint_t wch = 0;
    const int kind = read_input(timeout_ms, wch);
    if (kind == ERR) {
        // Gone for good: the run ends as by the hang-up it would have had,
        // had SIGHUP not been ignored.
        if (hung_up() && ++decoder.lost_reads >= LOST_TERMINAL_READS)
            leave_on_signal(SIGHUP);
        return KeyRead{KeyRead::nothing, 0};
    }
    decoder.lost_reads = 0;
    if (kind == KEY_CODE_YES && wch == KEY_RESIZE)
        return KeyRead{KeyRead::resized, 0};
    if (kind == KEY_CODE_YES)
        return KeyRead{KeyRead::key, pc_key(term_key(static_cast<int>(wch)))};
    if (wch == 0x1B)
        return KeyRead{KeyRead::key, after_escape()};
    if (decoder.bytes_by_hand && wch >= 0x80)
        return KeyRead{KeyRead::key, pc_char(byte_character(wch))};
    return KeyRead{KeyRead::key, pc_char(wch)};
}

int input_escape_delay() { return get_escdelay(); }
