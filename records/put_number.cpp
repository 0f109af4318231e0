#include "records/put_number.h"

#include <charconv>
#include <cstring>

#include "screen/kit.h"

void put_number(long value, int width)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const bool negative = value < 0;
    const char* first = digits + (negative ? 1 : 0);
    const int length = static_cast<int>(end - digits);

    char text[64];
    char* out = text;
    if (negative)
        *out++ = '-';
    for (int zeros = width - length; zeros > 0 && out < text + 32; --zeros)
        *out++ = '0';
    std::memcpy(out, first, static_cast<size_t>(end - first));
    out[end - first] = '\0';
    wputs(text);
}
