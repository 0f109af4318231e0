// Key decoding of the terminal console, free of curses: what the keys of
// xterm, the linux console, screen and tmux mean to the program, and typed
// characters as code page 437.
#include <gtest/gtest.h>

#include "screen/cp437.h"
#include "screen/keys.h"
#include "terminal/terminal_keys.h"
#include "tests/support/terminal_sequences.h"

namespace {

using namespace terminal_keys;

// What each capability a common terminal gives means to the program. That
// the console makes these codes of the sequences themselves, and of the
// sequences an entry may not give, is tested on a terminal (pty tests).
TEST(TerminalKeys, EveryKeyOfTheCommonTerminalsAsItsPcCode)
{
    for (const TerminalKey& k : TERMINAL_KEYS) {
        SCOPED_TRACE(testing::Message() << k.terminal << " " << testing::PrintToString(k.sequence));
        EXPECT_EQ(pc_key(k.key), k.code);
    }
}

TEST(TerminalKeys, FunctionKeysByNumber)
{
    EXPECT_EQ(function_key(0), TermKey::none);
    EXPECT_EQ(function_key(1), TermKey::f1);
    EXPECT_EQ(function_key(10), TermKey::f10);
    EXPECT_EQ(function_key(12), TermKey::f12);
    EXPECT_EQ(function_key(13), TermKey::none);
    EXPECT_EQ(pc_key(TermKey::none), 0);
}

TEST(TerminalKeys, TypedCharactersAsPcCodes)
{
    struct CharCase {
        const char* what;
        char32_t ch;
        int code;
    };
    const CharCase cases[] = {
        {"Return", U'\r', K_ENTER},      {"line feed", U'\n', K_ENTER},
        {"DEL", 0x7F, K_BACKSPACE},      {"^H", 0x08, K_BACKSPACE},
        {"Tab", U'\t', K_TAB},           {"Esc", 0x1B, K_ESC},
        {"^A", 0x01, 1},                 {"a letter", U'x', 'x'},
        {"a space", U' ', ' '},          {"a tilde", U'~', '~'},
        {"the house glyph", U'⌂', 0},    {"a smiling face", U'☺', 0},
        {"a euro sign", U'€', 0},        {"a CJK letter", U'中', 0},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pc_char(c.ch), c.code);
    }
}

TEST(TerminalKeys, EveryUpperCodePageCharacterTypedIsItsCode)
{
    for (int code = 0x80; code < 256; ++code)
        EXPECT_EQ(pc_char(cp437_unicode[code]), code) << "code " << code;
}

// The bytes of a UTF-8 terminal read one at a time in a locale of single
// bytes: what a lead byte announces, and the one character whole bytes hold.
TEST(TerminalKeys, Utf8ReadByHandMakesOneCharacterOrNone)
{
    EXPECT_EQ(utf8_continuations(0xC3), 1);
    EXPECT_EQ(utf8_continuations(0xE2), 2);
    EXPECT_EQ(utf8_continuations(0xF0), 3);
    for (const int stray : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF})
        EXPECT_EQ(utf8_continuations(static_cast<unsigned char>(stray)), -1) << stray;
    EXPECT_TRUE(is_utf8_continuation(0xA9));
    EXPECT_FALSE(is_utf8_continuation('\r'));
    const struct {
        const char* bytes;
        char32_t ch;
    } cases[] = {
        {"\xC3\xA9", U'\u00E9'}, {"\xE2\x82\xAC", U'\u20AC'}, {"\xF0\x9F\x98\x80", U'\U0001F600'},
        {"\xC3", 0},             {"\xE0\x80\x80", 0} /* overlong */, {"\xED\xA0\x80", 0} /* a surrogate */,
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_character(c.bytes), c.ch) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
