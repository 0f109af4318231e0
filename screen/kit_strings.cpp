#include "screen/kit.h"

#include "case_fold.h"

namespace {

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
