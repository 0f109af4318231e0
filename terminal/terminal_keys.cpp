#include "terminal/terminal_keys.h"

#include "screen/cp437.h"
#include "screen/keys.h"

// xterm and rxvt in normal and application cursor mode, the linux console,
// screen and tmux, one key per line.
const KeyAlias KEY_ALIASES[] = {
    {"\033[A", TermKey::up},        // normal cursor mode
    {"\033[B", TermKey::down},
    {"\033[C", TermKey::right},
    {"\033[D", TermKey::left},
    {"\033OA", TermKey::up},        // application cursor mode
    {"\033OB", TermKey::down},
    {"\033OC", TermKey::right},
    {"\033OD", TermKey::left},
    {"\033[H", TermKey::home},      // xterm
    {"\033[F", TermKey::end},
    {"\033OH", TermKey::home},      // xterm, application mode
    {"\033OF", TermKey::end},
    {"\033[1~", TermKey::home},     // linux, screen, tmux
    {"\033[4~", TermKey::end},
    {"\033[7~", TermKey::home},     // rxvt
    {"\033[8~", TermKey::end},
    {"\033[2~", TermKey::insert},
    {"\033[3~", TermKey::del},
    {"\033[5~", TermKey::page_up},
    {"\033[6~", TermKey::page_down},
    {"\033OP", TermKey::f1},        // xterm, screen, tmux
    {"\033OQ", TermKey::f2},
    {"\033OR", TermKey::f3},
    {"\033OS", TermKey::f4},
    {"\033[11~", TermKey::f1},      // rxvt, old xterm
    {"\033[12~", TermKey::f2},
    {"\033[13~", TermKey::f3},
    {"\033[14~", TermKey::f4},
    {"\033[[A", TermKey::f1},       // the linux console
    {"\033[[B", TermKey::f2},
    {"\033[[C", TermKey::f3},
    {"\033[[D", TermKey::f4},
    {"\033[[E", TermKey::f5},
    {"\033[15~", TermKey::f5},      // xterm, screen, tmux
    {"\033[17~", TermKey::f6},      // from F6 on, the linux console too
    {"\033[18~", TermKey::f7},
    {"\033[19~", TermKey::f8},
    {"\033[20~", TermKey::f9},
    {"\033[21~", TermKey::f10},
    {"\033OM", TermKey::enter},     // the keypad's Enter, application mode
};
const size_t KEY_ALIAS_COUNT = sizeof KEY_ALIASES / sizeof KEY_ALIASES[0];

TermKey function_key(int n)
{
    if (n < 1 || n > 12)
        return TermKey::none;
    // Relies on f1 to f12 standing consecutively in TermKey: 5 gives f1 + 4, which is f5.
    return static_cast<TermKey>(static_cast<int>(TermKey::f1) + n - 1);
}

int pc_key(TermKey key)
{
    // F1 to F10 have consecutive scan codes, so F3 is SC_F1 + 2; F11 and F12 lie outside that run
    // and have their own cases below.
    if (key >= TermKey::f1 && key <= TermKey::f10)
        return extended_key(SC_F1 + static_cast<int>(key) - static_cast<int>(TermKey::f1));
    switch (key) {
    case TermKey::up: return K_UP;
    case TermKey::down: return K_DOWN;
    case TermKey::left: return K_LEFT;
    case TermKey::right: return K_RIGHT;
    case TermKey::home: case TermKey::keypad_a1: case TermKey::find: return K_HOME;
    case TermKey::end: case TermKey::keypad_c1: case TermKey::select: return K_END;
    case TermKey::page_up: case TermKey::keypad_a3: return K_PGUP;
    case TermKey::page_down: case TermKey::keypad_c3: return K_PGDN;
    case TermKey::insert: return K_INS;
    case TermKey::del: return K_DEL;
    case TermKey::f11: return extended_key(0x85);
    case TermKey::f12: return extended_key(0x86);
    case TermKey::back_tab: return extended_key(0x0F);
    case TermKey::enter: return K_ENTER;
    case TermKey::backspace: return K_BACKSPACE;
    default: return 0;
    }
}

int pc_char(char32_t ch)
{
    if (ch == U'\n' || ch == U'\r')
        return K_ENTER;
    // Tested before the plain range, which would return 0x08 unchanged.
    if (ch == 0x7F || ch == 0x08)
        return K_BACKSPACE;
    if (ch < 0x7F)
        return static_cast<int>(ch);
    // Starts at 0x80 because the codes below 0x20 also have glyphs: a typed ♦ would otherwise come
    // back as 4, the code of Ctrl-D. A typed ü gives 0x81.
    for (int code = 0x80; code < 256; ++code)
        if (cp437_unicode[code] == ch)
            return code;
    return 0;
}

int utf8_continuations(unsigned char lead)
{
    return utf8_sequence_length(lead) - 1;
}

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

char32_t utf8_character(const std::string& bytes)
{
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.c_str());
    const int length = utf8_sequence_length(at[0]);
    if (bytes.empty() || length == 0 || bytes.size() != static_cast<size_t>(length))
        return 0;
    const long ch = decode_utf8(at, length);
    return ch < 0 ? 0 : static_cast<char32_t>(ch);
}
