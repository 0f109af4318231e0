#include "screen/cp437_ascii.h"

#include <cstring>
#include <langinfo.h>

// One entry per code, with the code, its glyph and its Unicode name.
const char CP437_LOW_STAND_INS[] = {
    ' ',  // 00   space
    'o',  // 01 ☺ white smiling face
    'O',  // 02 ☻ black smiling face
    'v',  // 03 ♥ black heart suit
    '+',  // 04 ♦ black diamond suit
    '*',  // 05 ♣ black club suit
    '*',  // 06 ♠ black spade suit
    '.',  // 07 • bullet
    '#',  // 08 ◘ inverse bullet
    'o',  // 09 ○ white circle
    '#',  // 0A ◙ inverse white circle
    'm',  // 0B ♂ male sign
    'f',  // 0C ♀ female sign
    'd',  // 0D ♪ eighth note
    'd',  // 0E ♫ beamed eighth notes
    '*',  // 0F ☼ white sun with rays
    '>',  // 10 ► black right-pointing pointer
    '<',  // 11 ◄ black left-pointing pointer
    '|',  // 12 ↕ up down arrow
    '!',  // 13 ‼ double exclamation mark
    'P',  // 14 ¶ pilcrow sign
    'S',  // 15 § section sign
    '-',  // 16 ▬ black rectangle
    '|',  // 17 ↨ up down arrow with base
    '^',  // 18 ↑ upwards arrow
    'v',  // 19 ↓ downwards arrow
    '>',  // 1A → rightwards arrow
    '<',  // 1B ← leftwards arrow
    'L',  // 1C ∟ right angle
    '-',  // 1D ↔ left right arrow
    '^',  // 1E ▲ black up-pointing triangle
    'v',  // 1F ▼ black down-pointing triangle
};

const char CP437_ACCENT_STAND_INS[] = {
    'C',  // 80 Ç latin capital letter c with cedilla
    'u',  // 81 ü latin small letter u with diaeresis
    'e',  // 82 é latin small letter e with acute
    'a',  // 83 â latin small letter a with circumflex
    'a',  // 84 ä latin small letter a with diaeresis
    'a',  // 85 à latin small letter a with grave
    'a',  // 86 å latin small letter a with ring above
    'c',  // 87 ç latin small letter c with cedilla
    'e',  // 88 ê latin small letter e with circumflex
    'e',  // 89 ë latin small letter e with diaeresis
    'e',  // 8A è latin small letter e with grave
    'i',  // 8B ï latin small letter i with diaeresis
    'i',  // 8C î latin small letter i with circumflex
    'i',  // 8D ì latin small letter i with grave
    'A',  // 8E Ä latin capital letter a with diaeresis
    'A',  // 8F Å latin capital letter a with ring above
    'E',  // 90 É latin capital letter e with acute
    'a',  // 91 æ latin small letter ae
    'A',  // 92 Æ latin capital letter ae
    'o',  // 93 ô latin small letter o with circumflex
    'o',  // 94 ö latin small letter o with diaeresis
    'o',  // 95 ò latin small letter o with grave
    'u',  // 96 û latin small letter u with circumflex
    'u',  // 97 ù latin small letter u with grave
    'y',  // 98 ÿ latin small letter y with diaeresis
    'O',  // 99 Ö latin capital letter o with diaeresis
    'U',  // 9A Ü latin capital letter u with diaeresis
    'c',  // 9B ¢ cent sign
    'L',  // 9C £ pound sign
    'Y',  // 9D ¥ yen sign
    'P',  // 9E ₧ peseta sign
    'f',  // 9F ƒ latin small letter f with hook
    'a',  // A0 á latin small letter a with acute
    'i',  // A1 í latin small letter i with acute
    'o',  // A2 ó latin small letter o with acute
    'u',  // A3 ú latin small letter u with acute
    'n',  // A4 ñ latin small letter n with tilde
    'N',  // A5 Ñ latin capital letter n with tilde
    'a',  // A6 ª feminine ordinal indicator
    'o',  // A7 º masculine ordinal indicator
    '?',  // A8 ¿ inverted question mark
    '-',  // A9 ⌐ reversed not sign
    '-',  // AA ¬ not sign
    '%',  // AB ½ vulgar fraction one half
    '%',  // AC ¼ vulgar fraction one quarter
    '!',  // AD ¡ inverted exclamation mark
    '<',  // AE « left-pointing double angle quotation mark
    '>',  // AF » right-pointing double angle quotation mark
};

const char CP437_GREEK_STAND_INS[] = {
    'a',  // E0 α greek small letter alpha
    'B',  // E1 ß latin small letter sharp s
    'G',  // E2 Γ greek capital letter gamma
    'p',  // E3 π greek small letter pi
    'S',  // E4 Σ greek capital letter sigma
    's',  // E5 σ greek small letter sigma
    'u',  // E6 µ micro sign
    't',  // E7 τ greek small letter tau
    'F',  // E8 Φ greek capital letter phi
    'O',  // E9 Θ greek capital letter theta
    'O',  // EA Ω greek capital letter omega
    'd',  // EB δ greek small letter delta
    '8',  // EC ∞ infinity
    'f',  // ED φ greek small letter phi
    'e',  // EE ε greek small letter epsilon
    'n',  // EF ∩ intersection
    '=',  // F0 ≡ identical to
    '+',  // F1 ± plus-minus sign
    '>',  // F2 ≥ greater-than or equal to
    '<',  // F3 ≤ less-than or equal to
    '(',  // F4 ⌠ top half integral
    ')',  // F5 ⌡ bottom half integral
    '/',  // F6 ÷ division sign
    '~',  // F7 ≈ almost equal to
    'o',  // F8 ° degree sign
    '.',  // F9 ∙ bullet operator
    '.',  // FA · middle dot
    'v',  // FB √ square root
    'n',  // FC ⁿ superscript latin small letter n
    '2',  // FD ² superscript two
    '#',  // FE ■ black square
    ' ',  // FF   no-break space
};

// The shape of each box-drawing glyph, double lines as single ones.
const char CP437_BOX_SHAPES[] = {
    '|',  // B3 │ vertical line
    'r',  // B4 ┤ tee to the left
    'r',  // B5 ╡ tee to the left
    'r',  // B6 ╢ tee to the left
    'b',  // B7 ╖ upper right corner
    'b',  // B8 ╕ upper right corner
    'r',  // B9 ╣ tee to the left
    '|',  // BA ║ vertical line
    'b',  // BB ╗ upper right corner
    'd',  // BC ╝ lower right corner
    'd',  // BD ╜ lower right corner
    'd',  // BE ╛ lower right corner
    'b',  // BF ┐ upper right corner
    'c',  // C0 └ lower left corner
    'u',  // C1 ┴ tee up
    't',  // C2 ┬ tee down
    'l',  // C3 ├ tee to the right
    '-',  // C4 ─ horizontal line
    '+',  // C5 ┼ cross
    'l',  // C6 ╞ tee to the right
    'l',  // C7 ╟ tee to the right
    'c',  // C8 ╚ lower left corner
    'a',  // C9 ╔ upper left corner
    'u',  // CA ╩ tee up
    't',  // CB ╦ tee down
    'l',  // CC ╠ tee to the right
    '-',  // CD ═ horizontal line
    '+',  // CE ╬ cross
    'u',  // CF ╧ tee up
    'u',  // D0 ╨ tee up
    't',  // D1 ╤ tee down
    't',  // D2 ╥ tee down
    'c',  // D3 ╙ lower left corner
    'c',  // D4 ╘ lower left corner
    'a',  // D5 ╒ upper left corner
    'a',  // D6 ╓ upper left corner
    '+',  // D7 ╫ cross
    '+',  // D8 ╪ cross
    'd',  // D9 ┘ lower right corner
    'a',  // DA ┌ upper left corner
};

static_assert(sizeof CP437_LOW_STAND_INS == 0x20);
static_assert(sizeof CP437_ACCENT_STAND_INS == 0x30);
static_assert(sizeof CP437_GREEK_STAND_INS == 0x20);
static_assert(sizeof CP437_BOX_SHAPES == 0xDA - 0xB3 + 1);

char cp437_ascii(uint8_t ch)
{
    if (ch < 0x20)
        return CP437_LOW_STAND_INS[ch];
    if (ch < 0x7F)
        return static_cast<char>(ch);
    if (ch == 0x7F)
        return '^';
    if (ch < 0xB0)
        return CP437_ACCENT_STAND_INS[ch - 0x80];
    if (ch >= 0xB3 && ch <= 0xDA) {
        const char shape = CP437_BOX_SHAPES[ch - 0xB3];
        return shape == '|' || shape == '-' ? shape : '+';
    }
    if (ch >= 0xE0)
        return CP437_GREEK_STAND_INS[ch - 0xE0];
    return '#';  // the shades and the blocks
}

bool locale_is_utf8()
{
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}
