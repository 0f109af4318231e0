// How the terminal console shows code page 437 and DOS attributes where
// the terminal or the locale falls short: the stand-ins, and the colours
// of terminals with 256, 16 and 8 colours or none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"
#include "terminal/terminal_look.h"

namespace {

// One row of the expected table. A code's place in it is code - first, which indexes ascii and
// line directly, one byte per code; glyphs holds multi-byte characters and can only be compared as
// a whole.
struct StandInRow {
    int first;              // code of the row's first glyph
    const char* glyphs;     // the sixteen glyphs, as UTF-8
    const char* ascii;      // their ASCII stand-ins
    const char* line;       // their line-drawing stand-ins, blank for none
};

// Every code, sixteen to a row: the glyph, then what stands in for it.
const StandInRow STAND_INS[] = {
    {0x00, " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", " oOv+**.#o#mfdd*", "    `  ~        "},
    {0x10, "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", "><|!PS-|^v><L-^v", "+,      -.+,  -."},
    {0x20, " !\"#$%&'()*+,-./", " !\"#$%&'()*+,-./", "                "},
    {0x30, "0123456789:;<=>?", "0123456789:;<=>?", "                "},
    {0x40, "@ABCDEFGHIJKLMNO", "@ABCDEFGHIJKLMNO", "                "},
    {0x50, "PQRSTUVWXYZ[\\]^_", "PQRSTUVWXYZ[\\]^_", "                "},
    {0x60, "`abcdefghijklmno", "`abcdefghijklmno", "                "},
    {0x70, "pqrstuvwxyz{|}~⌂", "pqrstuvwxyz{|}~^", "                "},
    {0x80, "ÇüéâäàåçêëèïîìÄÅ", "CueaaaaceeeiiiAA", "                "},
    {0x90, "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "EaAooouuyOUcLYPf", "            }   "},
    {0xA0, "áíóúñÑªº¿⌐¬½¼¡«»", "aiounNao?--%%!<>", "                "},
    {0xB0, "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "###|++++++|+++++", "aaaxuuukkuxkjjjk"},
    {0xC0, "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "++++-++++++++-++", "mvwtqnttmlvwtqnv"},
    {0xD0, "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "+++++++++++#####", "vwwmmllnnjl00000"},
    {0xE0, "αßΓπΣσµτΦΘΩδ∞φε∩", "aBGpSsutFOOd8fen", "   {            "},
    {0xF0, "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0", "=+><()/~o..vn2# ", " gzy    f       "},
};

// The characters a VT100's line-drawing set has (terminfo's acsc names).
constexpr const char* VT100_LINE_DRAWING = "`afgjklmnopqrstuvwxyz{|}~+,-.0";

TEST(TerminalLook, EveryCodeHasTheStandInsOfItsRow)
{
    for (const StandInRow& row : STAND_INS) {
        std::string glyphs;
        for (int code = row.first; code < row.first + 16; ++code)
            glyphs += cp437_utf8(static_cast<uint8_t>(code));
        ASSERT_EQ(glyphs, row.glyphs) << "row " << row.first;  // the table itself lines up
        for (int i = 0; i < 16; ++i) {
            const auto code = static_cast<uint8_t>(row.first + i);
            SCOPED_TRACE(testing::Message() << "code " << int(code));
            EXPECT_EQ(cp437_ascii(code), row.ascii[i]);
            const char line = cp437_line_drawing(code);
            EXPECT_EQ(line == 0 ? ' ' : line, row.line[i]);
        }
    }
}

TEST(TerminalLook, StandInsArePrintableAndOnlyBlankForBlankGlyphs)
{
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const char ascii = cp437_ascii(static_cast<uint8_t>(code));
        EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E);
        const bool blank_glyph = cp437_unicode[code] == U' ' || cp437_unicode[code] == U'\u00A0';
        EXPECT_EQ(ascii == ' ', blank_glyph);
        const char line = cp437_line_drawing(static_cast<uint8_t>(code));
        if (line != 0) {
            EXPECT_NE(std::strchr(VT100_LINE_DRAWING, line), nullptr) << line;
        }
    }
}

// One attribute and the look expected at each colour depth. The looks list foreground, background,
// bold, dim, blink and reverse; -1 stands for no colour. DOS and terminals number red and blue the
// other way round: 206 is 0xCE, blink with background 4 and foreground 14, which become 1 and 11.
// With 8 colours, 11 turns into 3 with bold.
struct LookCase {
    const char* what;
    uint8_t attr;
    TermLook colours_256, colours_8, monochrome;
};

// The attributes the program draws with, as the pseudo-terminal tests see
// them on the real terminals.
const LookCase LOOKS[] = {
    {"bright white on black", 15, {15, 0, false, false, false, false}, {7, 0, true, false, false, false},
     {-1, -1, true, false, false, false}},
    {"yellow on black", 14, {11, 0, false, false, false, false}, {3, 0, true, false, false, false},
     {-1, -1, true, false, false, false}},
    {"the shadow's dark grey", 8, {8, 0, false, false, false, false}, {0, 0, true, false, false, false},
     {-1, -1, false, true, false, false}},
    {"light grey on black", 0x07, {7, 0, false, false, false, false}, {7, 0, false, false, false, false},
     {-1, -1, false, false, false, false}},
    {"black on light grey", 0x70, {0, 7, false, false, false, false}, {0, 7, false, false, false, false},
     {-1, -1, false, false, false, true}},
    {"bright white on blue", 0x1F, {15, 4, false, false, false, false}, {7, 4, true, false, false, false},
     {-1, -1, true, false, false, true}},
    {"blinking yellow on red", 206, {11, 1, false, false, true, false}, {3, 1, true, false, true, false},
     {-1, -1, true, false, true, true}},
    {"bright white on red", 79, {15, 1, false, false, false, false}, {7, 1, true, false, false, false},
     {-1, -1, true, false, false, true}},
    {"cyan on magenta", 0x53, {6, 5, false, false, false, false}, {6, 5, false, false, false, false},
     {-1, -1, false, false, false, true}},
    {"bright green on brown", 0x6A, {10, 3, false, false, false, false}, {2, 3, true, false, false, false},
     {-1, -1, true, false, false, true}},
};

TEST(TerminalLook, DosAttributesInTheTerminalsColours)
{
    for (const LookCase& c : LOOKS) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(colour_look(c.attr, 256), c.colours_256);
        // Sixteen colours are enough for the same look, as no colour number goes above 15.
        EXPECT_EQ(colour_look(c.attr, 16), c.colours_256);
        EXPECT_EQ(colour_look(c.attr, 8), c.colours_8);
        EXPECT_EQ(monochrome_look(c.attr), c.monochrome);
        // Out of colour pairs: as in monochrome, with the bold a bright colour had.
        TermLook pairless = c.monochrome;
        // Dark grey, attribute 8, ends up both bold and dim here: dim from monochrome, bold from
        // its 8-colour look.
        pairless.bold = pairless.bold || c.colours_8.bold;
        EXPECT_EQ(pairless_look(c.attr, colour_look(c.attr, 8)), pairless);
        // The 256-colour look carries brightness in the colour number and has no bold to pass on,
        // so plain monochrome remains.
        EXPECT_EQ(pairless_look(c.attr, colour_look(c.attr, 256)), c.monochrome);
    }
}

TEST(TerminalLook, EveryAttributeKeepsItsColoursApartWhereTheTerminalCan)
{
    for (int a = 0; a < 256; ++a) {
        const auto attr = static_cast<uint8_t>(a);
        SCOPED_TRACE(testing::Message() << "attribute " << a);
        const TermLook look = colour_look(attr, 256);
        EXPECT_EQ(look.blink, (a & 0x80) != 0);
        // Bit 7 is blink, which leaves three bits for the background: 0 to 7, against 0 to 15 for
        // the foreground.
        EXPECT_TRUE(look.fg >= 0 && look.fg < 16 && look.bg >= 0 && look.bg < 8);
        EXPECT_FALSE(look.bold || look.dim || look.reverse);
        for (int b = 0; b < a; ++b) {
            const TermLook other = colour_look(static_cast<uint8_t>(b), 256);
            // Attributes that differ only in blink, such as 0x0E and 0x8E, share their colours and
            // are skipped. The other 128 combinations must each give a different pair.
            if ((a & 0x7F) != (b & 0x7F)) {
                EXPECT_FALSE(other.fg == look.fg && other.bg == look.bg) << "same as " << b;
            }
        }
        const TermLook mono = monochrome_look(attr);
        // Without colours, any background but black shows as reverse, so 0x1F and 0x70 both do.
        EXPECT_EQ(mono.reverse, (a & 0x70) != 0);
        EXPECT_EQ(mono.blink, (a & 0x80) != 0);
        EXPECT_FALSE(mono.bold && mono.dim);
    }
}

// The argument is the variable's value, with nullptr for unset. Its wording does not count: even
// "no" refuses colour.
TEST(TerminalLook, NoColorAsksForNoneOnlyWhenSetAndNotEmpty)
{
    EXPECT_FALSE(colour_refused(nullptr));
    EXPECT_FALSE(colour_refused(""));
    EXPECT_TRUE(colour_refused("1"));
    EXPECT_TRUE(colour_refused("no"));
}

}  // namespace
