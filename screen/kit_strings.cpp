#include "screen/kit.h"

#include <cstring>

#include "case_fold.h"

namespace {

// Whether sub begins at str, whose text ends at a zero byte.
bool matches_at(const char* str, const char* sub)
{
    for (; *sub != '\0'; ++str, ++sub)
        if (*str == '\0' ||
            fold_upper(static_cast<unsigned char>(*str)) != fold_upper(static_cast<unsigned char>(*sub)))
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

// A name search tests every record: only where the first letter matches is
// the rest compared, and never where the rest would run past the text.
bool strisin(const char* field, size_t width, const char* sub)
{
    const size_t length = strnlen(field, width);
    const size_t sub_length = std::strlen(sub);
    if (sub_length == 0)
        return length > 0;
    const int first = fold_upper(static_cast<unsigned char>(sub[0]));
    // The loop's bound keeps the compare within the text: the rest of sub
    // fits before its end, and no zero byte lies before that.
    const char* const end = field + length;
    for (const char* p = field; p + sub_length <= end; ++p)
        if (fold_upper(static_cast<unsigned char>(*p)) == first && matches_at(p + 1, sub + 1))
            return true;
    return false;
}
