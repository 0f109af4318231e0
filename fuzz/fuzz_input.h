// Reads a fuzzer's bytes as a stream of small numbers.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
};
