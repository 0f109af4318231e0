#include "terminal/terminal_look.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

#include "screen/cp437_ascii.h"

namespace {

struct LineDrawing {
    uint8_t code;
    char vt100;
};

// The codes other than the boxes that the line-drawing set comes close to,
// one per line, with curses' name of the character.
constexpr LineDrawing LINE_DRAWING[] = {
    {0x04, '`'},  // ♦ ACS_DIAMOND
    {0x07, '~'},  // • ACS_BULLET
    {0x10, '+'},  // ► ACS_RARROW
    {0x11, ','},  // ◄ ACS_LARROW
    {0x18, '-'},  // ↑ ACS_UARROW
    {0x19, '.'},  // ↓ ACS_DARROW
    {0x1A, '+'},  // → ACS_RARROW
    {0x1B, ','},  // ← ACS_LARROW
    {0x1E, '-'},  // ▲ ACS_UARROW
    {0x1F, '.'},  // ▼ ACS_DARROW
    {0x9C, '}'},  // £ ACS_STERLING
    {0xB0, 'a'},  // ░ ACS_CKBOARD
    {0xB1, 'a'},  // ▒ ACS_CKBOARD
    {0xB2, 'a'},  // ▓ ACS_CKBOARD
    {0xDB, '0'},  // █ ACS_BLOCK
    {0xDC, '0'},  // ▄ ACS_BLOCK
    {0xDD, '0'},  // ▌ ACS_BLOCK
    {0xDE, '0'},  // ▐ ACS_BLOCK
    {0xDF, '0'},  // ▀ ACS_BLOCK
    {0xE3, '{'},  // π ACS_PI
    {0xF1, 'g'},  // ± ACS_PLMINUS
    {0xF2, 'z'},  // ≥ ACS_GEQUAL
    {0xF3, 'y'},  // ≤ ACS_LEQUAL
    {0xF8, 'f'},  // ° ACS_DEGREE
};

// The line-drawing set has single lines only: a double line or corner
// draws as the single one of its shape (CP437_BOX_SHAPES).
char box_line_drawing(char shape)
{
    switch (shape) {
    case '|': return 'x';  // ACS_VLINE
    case '-': return 'q';  // ACS_HLINE
    case 'a': return 'l';  // ACS_ULCORNER
    case 'b': return 'k';  // ACS_URCORNER
    case 'c': return 'm';  // ACS_LLCORNER
    case 'd': return 'j';  // ACS_LRCORNER
    case 'l': return 't';  // ACS_LTEE
    case 'r': return 'u';  // ACS_RTEE
    case 't': return 'w';  // ACS_TTEE
    case 'u': return 'v';  // ACS_BTEE
    default: return 'n';   // ACS_PLUS
    }
}

// DOS orders blue, green, cyan, red...; the terminal red, green, yellow, blue...
constexpr int DOS_TO_TERMINAL[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

char cp437_line_drawing(uint8_t ch)
{
    if (ch >= 0xB3 && ch <= 0xDA)
        return box_line_drawing(CP437_BOX_SHAPES[ch - 0xB3]);
    for (const LineDrawing& entry : LINE_DRAWING)
        if (entry.code == ch)
            return entry.vt100;
    return 0;
}

bool locale_can_show(wchar_t wide)
{
    if (wide < 0x80)
        return true;
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        return false;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, wide, &state) != static_cast<size_t>(-1);
}

TermLook monochrome_look(uint8_t attr)
{
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    return TermLook{-1, -1, fg != 8 && (fg & 8) != 0, fg == 8, (attr & 0x80) != 0, bg != 0};
}

TermLook colour_look(uint8_t attr, int colours)
{
    const int fg = attr & 0x0F;
    TermLook look{DOS_TO_TERMINAL[fg & 7], DOS_TO_TERMINAL[(attr >> 4) & 0x07], false, false,
                  (attr & 0x80) != 0, false};
    if (fg & 8) {
        if (colours >= 16)
            look.fg += 8;
        else
            look.bold = true;
    }
    return look;
}

TermLook pairless_look(uint8_t attr, const TermLook& coloured)
{
    TermLook look = monochrome_look(attr);
    look.bold = look.bold || coloured.bold;
    return look;
}

bool colour_refused(const char* no_color) { return no_color != nullptr && no_color[0] != '\0'; }
