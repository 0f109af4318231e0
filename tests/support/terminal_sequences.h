// The keys of xterm, the linux console, screen and tmux: the sequence each
// terminal's terminfo entry gives for a key, the capability it is given
// for, and the PC code the program must get when the key is pressed.
#pragma once

#include "screen/keys.h"
#include "terminal/terminal_keys.h"

namespace terminal_keys {

// The codes for F1 to F10 follow one another, so n is counted from SC_F1: K_F(1) is
// extended_key(SC_F1) and K_F(10) is extended_key(SC_F1 + 9). Keep n within 1 to 10, because F11
// and F12 are defined apart below and K_F(11) would not give K_F11.
constexpr int K_F(int n) { return extended_key(SC_F1 + n - 1); }
// F11 and F12 have codes of their own, next to each other but outside the run K_F counts through,
// so they are written out.
constexpr int K_F11 = extended_key(0x85);
constexpr int K_F12 = extended_key(0x86);
// Back tab goes through extended_key as the function keys do, so its code is distinct from the
// plain K_TAB.
constexpr int K_BACK_TAB = extended_key(0x0F);

// One key of one terminal. The rows of the table are written by position, so a change in the order
// of these fields has to be carried through the whole table.
struct TerminalKey {
    // A label for the rows that belong together, not always a single terminal's name: "screen and
    // tmux" stands for two terminals with the same rows. A test that looks for the entry "tmux" by
    // equality finds nothing.
    const char* terminal;
    // In C escapes, \033 is the one byte ESC and \177 the one byte DEL; an octal escape takes
    // three digits at most, so "\033[2~" is four bytes long. The same key may differ by terminal:
    // up is ESC O A on xterm and ESC [ A on the linux console.
    const char* sequence;  // as infocmp shows the terminal's entry
    // TermKey::none marks a sequence that stands for no key here, and goes with code 0. Different
    // capabilities may share a code: home and keypad_a1 both lead to K_HOME.
    TermKey key;           // the capability it is given for
    // 0 in the rows whose key is none, so a test must treat those as sequences without a key, not
    // as a key whose code is 0.
    int code;              // the PC code the program gets
};

// Within one terminal no sequence is the beginning of another, though many share their first
// bytes: insert, ESC [ 2 ~, and F9, ESC [ 2 0 ~, part only at the fourth byte. Keep this when
// adding rows, or a reader could not tell a finished short key from a longer one. Where two
// terminals share a sequence it means the same code in both.
inline const TerminalKey TERMINAL_KEYS[] = {
    {"xterm", "\033OA", TermKey::up, K_UP},
    {"xterm", "\033OB", TermKey::down, K_DOWN},
    {"xterm", "\033OD", TermKey::left, K_LEFT},
    {"xterm", "\033OC", TermKey::right, K_RIGHT},
    {"xterm", "\033OH", TermKey::home, K_HOME},
    {"xterm", "\033OF", TermKey::end, K_END},
    {"xterm", "\033[2~", TermKey::insert, K_INS},
    {"xterm", "\033[3~", TermKey::del, K_DEL},
    {"xterm", "\033[5~", TermKey::page_up, K_PGUP},
    {"xterm", "\033[6~", TermKey::page_down, K_PGDN},
    {"xterm", "\033Ow", TermKey::keypad_a1, K_HOME},
    {"xterm", "\033Oy", TermKey::keypad_a3, K_PGUP},
    {"xterm", "\033Oq", TermKey::keypad_c1, K_END},
    {"xterm", "\033Os", TermKey::keypad_c3, K_PGDN},
    {"xterm", "\033Ou", TermKey::none, 0},  // the keypad's centre
    {"xterm", "\033OM", TermKey::enter, K_ENTER},
    {"xterm", "\177", TermKey::backspace, K_BACKSPACE},
    {"xterm", "\033[Z", TermKey::back_tab, K_BACK_TAB},
    {"xterm", "\033OP", TermKey::f1, K_F(1)},
    {"xterm", "\033OQ", TermKey::f2, K_F(2)},
    {"xterm", "\033OR", TermKey::f3, K_F(3)},
    {"xterm", "\033OS", TermKey::f4, K_F(4)},
    {"xterm", "\033[15~", TermKey::f5, K_F(5)},
    {"xterm", "\033[17~", TermKey::f6, K_F(6)},
    {"xterm", "\033[18~", TermKey::f7, K_F(7)},
    {"xterm", "\033[19~", TermKey::f8, K_F(8)},
    {"xterm", "\033[20~", TermKey::f9, K_F(9)},
    {"xterm", "\033[21~", TermKey::f10, K_F(10)},
    {"xterm", "\033[23~", TermKey::f11, K_F11},
    {"xterm", "\033[24~", TermKey::f12, K_F12},
    {"xterm", "\033[1;2P", TermKey::none, 0},  // Shift-F1, F13 to curses

    {"linux", "\033[A", TermKey::up, K_UP},
    {"linux", "\033[B", TermKey::down, K_DOWN},
    {"linux", "\033[D", TermKey::left, K_LEFT},
    {"linux", "\033[C", TermKey::right, K_RIGHT},
    {"linux", "\033[1~", TermKey::home, K_HOME},
    {"linux", "\033[4~", TermKey::end, K_END},
    {"linux", "\033[2~", TermKey::insert, K_INS},
    {"linux", "\033[3~", TermKey::del, K_DEL},
    {"linux", "\033[5~", TermKey::page_up, K_PGUP},
    {"linux", "\033[6~", TermKey::page_down, K_PGDN},
    {"linux", "\033[G", TermKey::none, 0},  // the keypad's centre
    {"linux", "\177", TermKey::backspace, K_BACKSPACE},
    {"linux", "\033\t", TermKey::back_tab, K_BACK_TAB},
    {"linux", "\033[[A", TermKey::f1, K_F(1)},
    {"linux", "\033[[B", TermKey::f2, K_F(2)},
    {"linux", "\033[[C", TermKey::f3, K_F(3)},
    {"linux", "\033[[D", TermKey::f4, K_F(4)},
    {"linux", "\033[[E", TermKey::f5, K_F(5)},
    {"linux", "\033[17~", TermKey::f6, K_F(6)},
    {"linux", "\033[18~", TermKey::f7, K_F(7)},
    {"linux", "\033[19~", TermKey::f8, K_F(8)},
    {"linux", "\033[20~", TermKey::f9, K_F(9)},
    {"linux", "\033[21~", TermKey::f10, K_F(10)},
    {"linux", "\033[23~", TermKey::f11, K_F11},
    {"linux", "\033[24~", TermKey::f12, K_F12},
    {"linux", "\033[25~", TermKey::none, 0},  // F13

    // screen and tmux give the same keys the same sequences.
    {"screen and tmux", "\033OA", TermKey::up, K_UP},
    {"screen and tmux", "\033OB", TermKey::down, K_DOWN},
    {"screen and tmux", "\033OD", TermKey::left, K_LEFT},
    {"screen and tmux", "\033OC", TermKey::right, K_RIGHT},
    {"screen and tmux", "\033[1~", TermKey::home, K_HOME},
    {"screen and tmux", "\033[4~", TermKey::end, K_END},
    {"screen and tmux", "\033[2~", TermKey::insert, K_INS},
    {"screen and tmux", "\033[3~", TermKey::del, K_DEL},
    {"screen and tmux", "\033[5~", TermKey::page_up, K_PGUP},
    {"screen and tmux", "\033[6~", TermKey::page_down, K_PGDN},
    {"screen and tmux", "\177", TermKey::backspace, K_BACKSPACE},
    {"screen and tmux", "\033[Z", TermKey::back_tab, K_BACK_TAB},
    {"screen and tmux", "\033OP", TermKey::f1, K_F(1)},
    {"screen and tmux", "\033OQ", TermKey::f2, K_F(2)},
    {"screen and tmux", "\033OR", TermKey::f3, K_F(3)},
    {"screen and tmux", "\033OS", TermKey::f4, K_F(4)},
    {"screen and tmux", "\033[15~", TermKey::f5, K_F(5)},
    {"screen and tmux", "\033[17~", TermKey::f6, K_F(6)},
    {"screen and tmux", "\033[18~", TermKey::f7, K_F(7)},
    {"screen and tmux", "\033[19~", TermKey::f8, K_F(8)},
    {"screen and tmux", "\033[20~", TermKey::f9, K_F(9)},
    {"screen and tmux", "\033[21~", TermKey::f10, K_F(10)},
    {"screen and tmux", "\033[23~", TermKey::f11, K_F11},
    {"screen and tmux", "\033[24~", TermKey::f12, K_F12},
};

}  // namespace terminal_keys
