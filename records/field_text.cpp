#include "records/field_text.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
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

Spelling spellings[3][256];
bool as_itself[3][256];  // the byte is its own spelling
bool utf8 = true;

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

// The byte as the locale can show it: its UTF-8 glyph, or an ASCII stand-in.
Spelling shown(unsigned ch)
{
    if (ch < 0x80)
        return spelled(std::string(1, static_cast<char>(ch)).c_str());
    if (!utf8)
        return spelled(std::string(1, cp437_ascii(static_cast<uint8_t>(ch))).c_str());
    return spelled(cp437_utf8(static_cast<uint8_t>(ch)).c_str());
}

Spelling table_spelling(unsigned ch)
{
    if (is_control(ch))
        return hex_escape("\\x", ch, 2);
    if (ch == '\\')
        return spelled("\\\\");
    return shown(ch);
}

Spelling csv_spelling(unsigned ch)
{
    if (ch == '"')
        return spelled("\"\"");
    if (is_control(ch))
        return Spelling{{static_cast<char>(ch)}, 1};
    return shown(ch);
}

// JSON is Unicode text: outside a UTF-8 locale a \u escape keeps the
// character exact in plain ASCII.
Spelling json_spelling(unsigned ch)
{
    if (ch == '"')
        return spelled("\\\"");
    if (ch == '\\')
        return spelled("\\\\");
    if (is_control(ch))
        return hex_escape("\\u", ch, 4);
    if (ch >= 0x80 && !utf8)
        return hex_escape("\\u", static_cast<unsigned>(cp437_unicode[ch]), 4);
    return shown(ch);
}

bool locale_is_utf8()
{
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

}  // namespace

void choose_field_charset()
{
    std::setlocale(LC_CTYPE, "");
    utf8 = locale_is_utf8();
    for (unsigned ch = 0; ch < 256; ++ch) {
        spellings[TABLE_TEXT][ch] = table_spelling(ch);
        spellings[CSV_TEXT][ch] = csv_spelling(ch);
        spellings[JSON_TEXT][ch] = json_spelling(ch);
        for (int style : {TABLE_TEXT, CSV_TEXT, JSON_TEXT})
            as_itself[style][ch] = spellings[style][ch].length == 1 && spellings[style][ch].bytes[0] == static_cast<char>(ch);
    }
}

bool field_charset_is_utf8()
{
    return utf8;
}

constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

inline uint64_t word_at(const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline bool holds_byte(uint64_t word, unsigned char ch)
{
    const uint64_t x = word ^ (EVERY_BYTE * ch);
    return ((x - EVERY_BYTE) & ~x & HIGH_BITS) != 0;
}

// Eight bytes of printable ASCII without a quote or a backslash: each is
// its own spelling in every style. A lane below 0x80 cannot carry into the
// next when 0x60 or 1 is added to it.
[[gnu::always_inline]] inline bool plain_word(uint64_t word)
{
    return (word & HIGH_BITS) == 0 && ((word + EVERY_BYTE * 0x60) & HIGH_BITS) == HIGH_BITS &&
           ((word + EVERY_BYTE) & HIGH_BITS) == 0 && !holds_byte(word, '"') && !holds_byte(word, '\\');
}

size_t field_length(const char* field, size_t width)
{
    // Padding comes in whole words of zeros or blanks, mostly.
    while (width >= 8 && (word_at(field + width - 8) == 0 || word_at(field + width - 8) == EVERY_BYTE * ' '))
        width -= 8;
    while (width > 0 && (field[width - 1] == '\0' || field[width - 1] == ' '))
        --width;
    return width;
}

char* put_field(char* at, const char* field, size_t width, FieldStyle style)
{
    const size_t length = field_length(field, width);
    if (style != TABLE_TEXT)
        *at++ = '"';
    // Most texts are plain ASCII, copied eight bytes at a time up to the
    // first byte that needs spelling out.
    size_t i = 0;
    for (uint64_t word; i + 8 <= length && plain_word(word = word_at(field + i)); i += 8, at += 8)
        std::memcpy(at, &word, sizeof word);
    for (; i < length && as_itself[style][static_cast<unsigned char>(field[i])]; ++i)
        *at++ = field[i];
    const Spelling* spelling = spellings[style];
    for (; i < length; ++i) {
        const Spelling& s = spelling[static_cast<unsigned char>(field[i])];
        std::memcpy(at, &s, sizeof s);
        at += s.length;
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
