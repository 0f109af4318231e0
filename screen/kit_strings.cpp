#include "screen/kit.h"

namespace {

char fold(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool matches_at(const char* str, const char* sub)
{
    for (; *sub != '\0'; ++str, ++sub)
        if (*str == '\0' || fold(*str) != fold(*sub))
            return false;
    return true;
}

}  // namespace

int strisocc(const char* str, const char* sub)
{
    int count = 0;
    for (const char* p = str; *p != '\0'; ++p)
        if (matches_at(p, sub))
            ++count;
    return count;
}
