// Code page 437, the PC's character set, as Unicode.
#pragma once
#include <cstdint>
#include <string>

extern const char32_t cp437_unicode[256];

// A Unicode character as UTF-8, added to out.
void append_utf8(std::string& out, char32_t u);

// The character's glyph as UTF-8 text.
std::string cp437_utf8(uint8_t ch);
