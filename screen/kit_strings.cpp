#include "screen/kit.h"

#include <cstring>

#include "screen/case_fold.h"

namespace {

// Whether sub begins at str, whose text ends at end (or at a zero byte).
bool matches_at(const char* str, const char* end, const char* sub)
{
    for (; *sub != '\0'; ++str, ++sub)
        if (str == end || *str == '\0' ||
            fold_upper(static_cast<unsigned char>(*str)) != fold_upper(static_cast<unsigned char>(*sub)))
            return false;
    return true;
}

}  // namespace

int strisocc(const char* str, const char* sub)
{
    int count = 0;
    for (const char* p = str; *p != '\0'; ++p)
        if (matches_at(p, nullptr, sub))
            ++count;
    return count;
}

bool strisin(const char* field, size_t width, const char* sub)
{
    const char* end = field + strnlen(field, width);
    for (const char* p = field; p != end; ++p)
        if (matches_at(p, end, sub))
            return true;
    return false;
}
