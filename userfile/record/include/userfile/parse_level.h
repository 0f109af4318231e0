#pragma once
#include <cstdint>

// A typed or command-line security level: leading white space, an optional
// sign, then decimal digits up to the first other character. No digits
// gives 0; the value wraps modulo 65536 into a signed 16-bit level.
int16_t parse_level(const char* text);
