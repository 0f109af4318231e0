#include <gtest/gtest.h>

#include <string>

#include "screen/cp437.h"

namespace {

// Each length of UTF-8 at both of its ends, as the standard encodes them.
TEST(KitUtf8, EncodesEveryLengthAtItsBounds)
{
    const struct {
        char32_t u;
        const char* bytes;
    } cases[] = {
        {U'\0', ""},  // written as one NUL byte: checked apart below
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2550, "\xE2\x95\x90"},  // ═, of the frames
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned long>(c.u));
        std::string out = "x";
        append_utf8(out, c.u);
        EXPECT_EQ(out, c.u == 0 ? std::string("x") + '\0' : "x" + std::string(c.bytes));
    }
    EXPECT_EQ(cp437_utf8(0xCD), "\xE2\x95\x90");
}

// Typed text back into the code page: every character the code page has,
// and a refusal naming the first it lacks or the first bytes that are not
// UTF-8 at all.
TEST(KitUtf8, TurnsTypedTextIntoCodePage437OrSaysWhatItLacks)
{
    const struct {
        const char* typed;
        const char* bytes;  // null: refused
        const char* fault;
    } cases[] = {
        {"Smith, J.", "Smith, J.", ""},
        {"M\xC3\xBCller", "M\x81ller", ""},             // u with diaeresis
        {"\xE2\x95\x90\xC3\x9F", "\xCD\xE1", ""},       // a frame's line, sharp s
        {"\xE2\x98\xBA", "\x01", ""},                  // the smiling face of code 1
        {"", "", ""},
        {"M\xE2\x82\xACller", nullptr, "code page 437 has no '\xE2\x82\xAC' (U+20AC)"},
        {"\xF0\x9F\x98\x80", nullptr, "code page 437 has no '\xF0\x9F\x98\x80' (U+1F600)"},
        {"M\xFCller", nullptr, "the text is not UTF-8"},  // Latin-1
        {"\xC3", nullptr, "the text is not UTF-8"},       // cut short
        {"\xC0\xAF", nullptr, "the text is not UTF-8"},   // overlong
        {"\xED\xA0\x80", nullptr, "the text is not UTF-8"},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string out, fault;
        EXPECT_EQ(cp437_from_utf8(c.typed, out, fault), c.bytes != nullptr);
        EXPECT_EQ(is_utf8(c.typed), std::string(c.fault) != "the text is not UTF-8");
        if (c.bytes != nullptr)
            EXPECT_EQ(out, c.bytes);
        else
            EXPECT_EQ(fault, c.fault);
    }
}

}  // namespace
