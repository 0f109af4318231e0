// Reads a fuzzer's bytes as a stream of small numbers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "screen/grid.h"

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
};

// Once every window is closed the screen must be the blank one it began as.
inline bool grid_is_blank()
{
    for (const auto& row : screen_grid)
        for (const Cell& cell : row)
            if (!(cell == Cell{' ', BLANK_ATTR}))
                return false;
    return true;
}
