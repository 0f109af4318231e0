// Key decoding for the terminal console, free of curses: the keys a
// terminal names by escape sequence, the sequences the common terminals
// send, and the PC key code each key and typed character stands for.
#pragma once
#include <cstddef>
#include <string>

// The keys curses reports by a key code, by their terminfo names. The
// console's curses side translates its codes into these one for one; what
// each means to the program is decided here.
enum class TermKey {
    none,  // a key the PC had no code for (the keypad's centre, F13 on)
    up,         // kcuu1
    down,       // kcud1
    left,       // kcub1
    right,      // kcuf1
    home,       // khome
    end,        // kend
    find,       // kfnd: Home on a VT220 keyboard
    select,     // kslt: End on a VT220 keyboard
    keypad_a1,  // ka1: the keypad's upper left, Home
    keypad_a3,  // ka3: upper right, PgUp
    keypad_c1,  // kc1: lower left, End
    keypad_c3,  // kc3: lower right, PgDn
    page_up,    // kpp
    page_down,  // knp
    insert,     // kich1
    del,        // kdch1
    back_tab,   // kcbt
    enter,      // kent: the keypad's Enter
    backspace,  // kbs
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,  // kf1-kf12
};

// Function key n (1 for F1): f1-f12, none beyond.
TermKey function_key(int n);

// A sequence a common terminal sends where its terminfo entry may not say.
struct KeyAlias {
    const char* sequence;
    TermKey key;
};
extern const KeyAlias KEY_ALIASES[];
extern const size_t KEY_ALIAS_COUNT;

// The PC key code (keys.h) of a key; 0 for keys the PC had no code for.
int pc_key(TermKey key);
// A typed character as a PC code: control keys as the PC had them, other
// characters as their code page 437 code (so a typed ü finds a stored ü);
// 0 for characters code page 437 lacks.
int pc_char(char32_t ch);

// The UTF-8 a terminal sends where the locale is of single bytes (C, or a
// LANG whose locale was never generated, as often over ssh), read a byte
// at a time: the continuation bytes a lead byte announces (-1 for a byte
// that leads no character), whether a byte continues one, and the one
// character the bytes hold (0 when they are not one whole character).
int utf8_continuations(unsigned char lead);
bool is_utf8_continuation(unsigned char byte);
char32_t utf8_character(const std::string& bytes);
