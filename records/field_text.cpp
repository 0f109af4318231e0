#include "field_text.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"

namespace {

// What one byte becomes in one style, ready to copy out. The whole eight
// bytes are copied at once, the length in the last byte included; the next
// byte written covers what lies past the spelling.
struct Spelling {
    char bytes[7];
    uint8_t length;
};
static_assert(sizeof(Spelling) == 8);

Spelling spellings[FIELD_STYLES][256];

bool is_control(unsigned ch)
{
    return ch < 0x20 || ch == 0x7F;
}

Spelling spelled(const char* text)
{
    Spelling s{};
    s.length = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(s.bytes, text, s.length);
    return s;
}

Spelling hex_escape(const char* prefix, unsigned code, int digits)
{
    static const char HEX[] = "0123456789abcdef";
    char text[8];
    const size_t start = std::strlen(prefix);
    std::memcpy(text, prefix, start);
    for (int i = 0; i < digits; ++i)
        text[start + i] = HEX[(code >> (4 * (digits - 1 - i))) & 0xF];
    text[start + digits] = '\0';
    return spelled(text);
}

// The byte as data: its UTF-8 character, whatever the locale.
Spelling as_utf8(unsigned ch)
{
    if (ch < 0x80)
        return Spelling{{static_cast<char>(ch)}, 1};
    return spelled(cp437_utf8(static_cast<uint8_t>(ch)).c_str());
}

// The byte as the locale can show it: its UTF-8 glyph where the locale
// is UTF-8 (utf8), or an ASCII stand-in.
Spelling shown(unsigned ch, bool utf8)
{
    if (ch >= 0x80 && !utf8)
        return Spelling{{cp437_ascii(static_cast<uint8_t>(ch))}, 1};
    return as_utf8(ch);
}

// What a terminal must not be given raw: a control byte would drive it.
Spelling escaped_for_terminal(unsigned ch)
{
    if (is_control(ch))
        return hex_escape("\\x", ch, 2);
    return spelled("\\\\");
}

Spelling table_spelling(unsigned ch, bool utf8)
{
    if (is_control(ch) || ch == '\\')
        return escaped_for_terminal(ch);
    return shown(ch, utf8);
}

Spelling csv_spelling(unsigned ch)
{
    if (ch == '"')
        return spelled("\"\"");
    return as_utf8(ch);
}

// A caller chooses its own name: on a terminal, CSV is read by a person.
Spelling csv_terminal_spelling(unsigned ch)
{
    if (is_control(ch) || ch == '\\')
        return escaped_for_terminal(ch);
    return csv_spelling(ch);
}

Spelling json_spelling(unsigned ch)
{
    if (ch == '"')
        return spelled("\\\"");
    if (ch == '\\')
        return spelled("\\\\");
    if (is_control(ch))
        return hex_escape("\\u", ch, 4);
    return as_utf8(ch);
}

constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
constexpr uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;

inline uint64_t word_at(const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit set in every byte of the word that is ch, and in no other:
// no lane carries into the next.
inline uint64_t bytes_equal(uint64_t word, unsigned char ch)
{
    const uint64_t x = word ^ (EVERY_BYTE * ch);
    return ~(((x & LOW_BITS) + LOW_BITS) | x | LOW_BITS);
}

// The high bit set in every byte that is not printable ASCII, or is a
// quote or a backslash: the bytes some style spells otherwise.
inline uint64_t unplain_bytes(uint64_t word)
{
    const uint64_t low = word & LOW_BITS;
    const uint64_t control = ~(low + EVERY_BYTE * 0x60);  // below 0x20
    const uint64_t del = low + EVERY_BYTE;                // 0x7F
    return (word | control | del | bytes_equal(word, '"') | bytes_equal(word, '\\')) & HIGH_BITS;
}

int first_lane(uint64_t high_bits)
{
    return __builtin_ctzll(high_bits) / 8;
}

int last_lane(uint64_t high_bits)
{
    return (63 - __builtin_clzll(high_bits)) / 8;
}

}  // namespace

void choose_field_charset()
{
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = locale_is_utf8();
    for (unsigned ch = 0; ch < 256; ++ch) {
        spellings[TABLE_TEXT][ch] = table_spelling(ch, utf8);
        spellings[CSV_TEXT][ch] = csv_spelling(ch);
        spellings[CSV_ON_TERMINAL][ch] = csv_terminal_spelling(ch);
        spellings[JSON_TEXT][ch] = json_spelling(ch);
    }
}

// Padding comes in whole words of zeros and blanks, mostly: the last byte
// that is neither is found eight bytes at a time.
size_t field_length(const char* field, size_t width)
{
    for (; width >= 8; width -= 8) {
        const uint64_t word = word_at(field + width - 8);
        const uint64_t kept = ~(bytes_equal(word, 0) | bytes_equal(word, ' ')) & HIGH_BITS;
        if (kept != 0)
            return width - 8 + static_cast<size_t>(last_lane(kept)) + 1;
    }
    while (width > 0 && (field[width - 1] == '\0' || field[width - 1] == ' '))
        --width;
    return width;
}

// Copies eight bytes at a time, up to the next byte that needs spelling
// out. A word may reach past the field's end (see field_text.h); what
// lies there is written past the text and written over afterwards.
char* put_field(char* at, const char* field, size_t width, FieldStyle style)
{
    const size_t length = field_length(field, width);
    const Spelling* spelling = spellings[style];
    if (style != TABLE_TEXT)
        *at++ = '"';
    for (size_t i = 0; i < length;) {
        const uint64_t word = word_at(field + i);
        const uint64_t unplain = unplain_bytes(word);
        const size_t plain = unplain != 0 ? static_cast<size_t>(first_lane(unplain)) : 8;
        const size_t taken = plain < length - i ? plain : length - i;
        std::memcpy(at, &word, sizeof word);
        at += taken;
        i += taken;
        if (i < length && taken == plain) {
            const Spelling& s = spelling[static_cast<unsigned char>(field[i++])];
            std::memcpy(at, &s, sizeof s);
            at += s.length;
        }
    }
    if (style != TABLE_TEXT)
        *at++ = '"';
    return at;
}

// Every character of a cell takes one column; only UTF-8's continuation
// bytes take none.
int table_columns(const char* from, const char* to)
{
    int columns = 0;
    for (; from < to; ++from)
        columns += (static_cast<unsigned char>(*from) & 0xC0) != 0x80;
    return columns;
}
