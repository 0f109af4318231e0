// A text field of a user record as the listing writes it: the record's
// bytes read as code page 437, without the trailing zero and blank
// padding. The table is for a reader and follows the locale (UTF-8, or
// ASCII with stand-ins); CSV and JSON are data and are UTF-8 in every
// locale. Each output format escapes what it must.
#pragma once
#include <cstddef>

enum FieldStyle {
    TABLE_TEXT,      // control bytes as \xHH, a backslash doubled
    CSV_TEXT,        // quoted, quotes doubled, every other byte exact
    CSV_ON_TERMINAL, // CSV_TEXT with control bytes and backslashes as the table's
    JSON_TEXT,       // quoted, JSON escapes
};
constexpr int FIELD_STYLES = 4;

// Reads the locale's character set once; call before the first field.
void choose_field_charset();

// The field's length once its trailing zero bytes and blanks are dropped.
size_t field_length(const char* field, size_t width);
// Writes the field at `at` (see text_out.h) and returns the place after it.
// The field is read in words of eight bytes, up to seven bytes past its
// end: it must lie inside a user record, every text field of which has
// that much of the record after it.
char* put_field(char* at, const char* field, size_t width, FieldStyle style);
// The columns a table cell written from `from` to `to` takes.
int table_columns(const char* from, const char* to);
