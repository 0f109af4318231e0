// How the terminal console shows a cell, free of curses: the stand-ins for
// glyphs the locale cannot show, and a DOS attribute as colours and
// attributes of a terminal with many colours, eight, or none.
#pragma once
#include <cstdint>

// The terminal's line-drawing character that stands in for a code page
// 437 code, by its VT100 name (the index of curses' acs_map: 'q' a
// horizontal line, 'l' an upper left corner); 0 where the ASCII stand-in
// (cp437_ascii) serves instead.
char cp437_line_drawing(uint8_t ch);

// Whether the locale's character set has this character (a non-UTF-8
// locale may still hold some: Latin-1 has the accents).
bool locale_can_show(wchar_t wide);

// A DOS attribute on a terminal. Colours are the terminal's numbers (0
// black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8
// on bright), -1 without colour.
struct TermLook {
    int fg, bg;
    bool bold, dim, blink, reverse;
};

inline bool operator==(const TermLook& a, const TermLook& b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.dim == b.dim && a.blink == b.blink &&
           a.reverse == b.reverse;
}

// On a terminal with this many colours (8, 16, 256...).
TermLook colour_look(uint8_t attr, int colours);
// Without colour: every coloured background in reverse, so the bar, the
// prompt and the red boxes stand out from the black forms; bright as
// bold, the shadow's dark grey as dim.
TermLook monochrome_look(uint8_t attr);
// When the terminal's colour pairs run out: monochrome, keeping the bold
// that stood for a bright colour.
TermLook pairless_look(uint8_t attr, const TermLook& coloured);

// NO_COLOR's value (null when unset) asks for none.
bool colour_refused(const char* no_color);
