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

}  // namespace
