// The kit's one case fold: the letters a to z only, every other byte as it
// is, the way the BBS compares names whatever the locale.
#pragma once

constexpr int fold_upper(int ch)
{
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}
