// Code page 437, the PC's character set, as Unicode.
#pragma once
#include <cstdint>
#include <string>

extern const char32_t cp437_unicode[256];

// A Unicode character as UTF-8, added to out.
void append_utf8(std::string& out, char32_t u);

// The character's glyph as UTF-8 text.
std::string cp437_utf8(uint8_t ch);

// The length of the UTF-8 sequence a lead byte begins; 0 for a byte that
// begins none.
int utf8_sequence_length(unsigned char lead);
// The code point of a whole sequence of length bytes at at, or -1 when it
// is not one: a missing or wrong continuation byte, an overlong form, a
// surrogate.
long decode_utf8(const unsigned char* at, int length);

// Whether the text is whole UTF-8: no stray byte, overlong form or
// surrogate.
bool is_utf8(const char* text);

// UTF-8 text turned into code page 437 bytes (ASCII as itself). False at
// the first character code page 437 lacks, or at bytes that are not UTF-8;
// fault then says which: "code page 437 has no 'X' (U+XXXX)" or "the text
// is not UTF-8".
bool cp437_from_utf8(const char* text, std::string& out, std::string& fault);
