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

}  // namespace
