#include "screen/cp437_ascii.h"

const char CP437_LOW_STAND_INS[] = " oOv+**.#o#mfdd*><|!PS-|^v><L-^v";
const char CP437_ACCENT_STAND_INS[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>";
const char CP437_GREEK_STAND_INS[] = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
const char CP437_BOX_SHAPES[] = "|rrrbbr|bdddbcutl-+llcautl-+uuttccaa++da";

static_assert(sizeof CP437_LOW_STAND_INS == 0x20 + 1);
static_assert(sizeof CP437_ACCENT_STAND_INS == 0x30 + 1);
static_assert(sizeof CP437_GREEK_STAND_INS == 0x20 + 1);
static_assert(sizeof CP437_BOX_SHAPES == 0xDA - 0xB3 + 1 + 1);

char cp437_ascii(uint8_t ch)
{
    if (ch < 0x20)
        return CP437_LOW_STAND_INS[ch];
    if (ch < 0x7F)
        return static_cast<char>(ch);
    if (ch == 0x7F)
        return '^';
    if (ch < 0xB0)
        return CP437_ACCENT_STAND_INS[ch - 0x80];
    if (ch >= 0xB3 && ch <= 0xDA) {
        const char shape = CP437_BOX_SHAPES[ch - 0xB3];
        return shape == '|' || shape == '-' ? shape : '+';
    }
    if (ch >= 0xE0)
        return CP437_GREEK_STAND_INS[ch - 0xE0];
    return '#';  // the shades and the blocks
}
