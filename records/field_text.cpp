#include "records/field_text.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <string>

#include "records/text_out.h"
#include "screen/cp437.h"
#include "screen/cp437_ascii.h"

namespace {

// What one byte becomes in one style, ready to copy out.
struct Spelling {
    char bytes[7];
    uint8_t length;
};

Spelling spellings[3][256];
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
    }
}

bool field_charset_is_utf8()
{
    return utf8;
}

size_t field_length(const char* field, size_t width)
{
    while (width > 0 && (field[width - 1] == '\0' || field[width - 1] == ' '))
        --width;
    return width;
}

int out_field(const char* field, size_t width, FieldStyle style)
{
    const size_t length = field_length(field, width);
    int columns = 0;
    if (style != TABLE_TEXT)
        out_char('"');
    for (size_t i = 0; i < length; ++i) {
        const Spelling& s = spellings[style][static_cast<unsigned char>(field[i])];
        out_bytes(s.bytes, s.length);
        columns += is_control(static_cast<unsigned char>(field[i])) || field[i] == '\\' ? s.length : 1;
    }
    if (style != TABLE_TEXT)
        out_char('"');
    return columns;
}
