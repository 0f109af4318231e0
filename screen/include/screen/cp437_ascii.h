// ASCII stand-ins for the code page 437 characters a locale without
// UTF-8 cannot show. Free of curses, so a plain text listing can use them
// as well as the terminal.
#pragma once
#include <cstdint>

// Stand-ins for 0x00-0x1F, 0x80-0xAF and 0xE0-0xFF, one entry per code.
extern const char CP437_LOW_STAND_INS[];
extern const char CP437_ACCENT_STAND_INS[];
extern const char CP437_GREEK_STAND_INS[];
// Box drawing 0xB3-0xDA by shape: | - corners a b c d, tees l r t u, +.
extern const char CP437_BOX_SHAPES[];

// One printable ASCII character for any code: the code itself where it is
// printable ASCII.
char cp437_ascii(uint8_t ch);

// Whether the locale's character set is UTF-8; where it is not, text is
// shown with the stand-ins.
bool locale_is_utf8();
