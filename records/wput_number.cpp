#include "records/wput_number.h"

#include "screen/kit.h"

// Digits are built from the right into one buffer, then written in one go:
// this is the scan's hottest output, and a general formatter costs more
// than the rest of a record together.
void wput_number(long value, int width)
{
    char text[48];
    char* p = text + sizeof text;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // As "%0*ld": the width counts the sign, and zeros go after it.
    const int digits = static_cast<int>(text + sizeof text - 1 - p);
    for (int zeros = width - digits - (negative ? 1 : 0); zeros > 0 && p > text + 1; --zeros)
        *--p = '0';
    if (negative)
        *--p = '-';
    wputs(p);
}
