#include "records/user_listing.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <unistd.h>

#include "field_text.h"
#include "report/text_out.h"
#include "userfile/read_only_scan.h"

namespace {

// put_field reads up to seven bytes past a text field.
static_assert(offsetof(UserRecord, last_on) + sizeof UserRecord::last_on + 7 <= RECORD_SIZE);

// The level search compares every record, the reserved levels included.
bool selected(const UserRecord& user, long number, const ListFilter& filter)
{
    if (!passes(filter.narrowing, user, static_cast<uint64_t>(number)))
        return false;
    return !filter.by_level || user.security == filter.level;
}

// "%02d" of every signed byte, made when the program is built: last_dir
// writes three a user.
constexpr std::array<ShortText, 256> TWO_DIGIT_TEXTS = [] {
    std::array<ShortText, 256> table{};
    for (int value = -128; value <= 127; ++value)
        table[static_cast<uint8_t>(value)] = spelt_short(value, 2);
    return table;
}();

char* put_two_digits(char* at, int8_t value)
{
    const ShortText& t = TWO_DIGIT_TEXTS[static_cast<uint8_t>(value)];
    std::memcpy(at, t.digits, sizeof t.digits);
    return at + t.length;
}

// "%02d-%02d-%02d" of last_dir[1], [2] and [0], as the record form shows it.
char* put_last_dir(char* at, const UserRecord& user)
{
    at = put_two_digits(at, user.last_dir[1]);
    *at++ = '-';
    at = put_two_digits(at, user.last_dir[2]);
    *at++ = '-';
    return put_two_digits(at, user.last_dir[0]);
}

// ---- Table -----------------------------------------------------------

constexpr int GAP = 2;
// Header and rows share these widths. Some equal the heading's length rather than the data's need:
// "Upload ever" takes 11 columns, a 16-bit value at most 6.
constexpr int RECORD_WIDTH = 7, NAME_WIDTH = 31, CITY_WIDTH = 24, SECURITY_WIDTH = 8, TIMES_WIDTH = 8,
              LAST_ON_WIDTH = 14, LAST_DIR_WIDTH = 8, DOWNLOADS_WIDTH = 10, UPLOADS_WIDTH = 11,
              TIME_USED_WIDTH = 9;

char* put_header_cell(char* at, const char* label, int width, bool right)
{
    const int length = static_cast<int>(std::strlen(label));
    if (right)
        at = put_blanks(at, width - length);
    at = put_text(at, label, static_cast<size_t>(length));
    if (!right)
        at = put_blanks(at, width - length);
    return at;
}

void out_table_header(TextOut& out)
{
    struct Column {
        const char* label;
        int width;
        bool right;
    };
    const Column columns[] = {
        {"Record", RECORD_WIDTH, true},       {"Username", NAME_WIDTH, false},
        {"City/state", CITY_WIDTH, false},    {"Security", SECURITY_WIDTH, true},
        {"Times on", TIMES_WIDTH, true},      {"Last on", LAST_ON_WIDTH, false},
        {"Last dir", LAST_DIR_WIDTH, false},  {"Downl ever", DOWNLOADS_WIDTH, true},
        {"Upload ever", UPLOADS_WIDTH, true}, {"Time used", TIME_USED_WIDTH, true},
    };
    char* at = out_room(out);
    for (const Column& c : columns) {
        if (c.label != columns[0].label)
            at = put_blanks(at, GAP);
        at = put_header_cell(at, c.label, c.width, c.right);
    }
    *at++ = '\n';
    out_done(out, at);
}

// A cell wider than its column (escaped control bytes) pushes the rest of
// its row right; the next row is aligned again.
template <size_t N>
char* put_table_text(char* at, const char (&field)[N], int width)
{
    // The start is kept in at because the padding counts columns, which can differ from bytes. A
    // name 5 columns wide gets 31 - 5 + 2 = 28 blanks, the gap included.
    char* end = put_field(at, field, N, TABLE_TEXT);
    return put_blanks(end, width - table_columns(at, end) + GAP);
}

char* put_table_number(char* at, long value, int width)
{
    return put_blanks(put_number(at, value, width), GAP);
}

char* put_table_short(char* at, int16_t value, int width)
{
    return put_blanks(put_short(at, value, width), GAP);
}

char* put_table_row(char* at, long number, const UserRecord& user)
{
    // The order of the cells must match the columns in out_table_header.
    at = put_table_number(at, number, RECORD_WIDTH);
    at = put_table_text(at, user.username, NAME_WIDTH);
    at = put_table_text(at, user.city_state, CITY_WIDTH);
    at = put_table_short(at, user.security, SECURITY_WIDTH);
    at = put_table_short(at, user.times_on, TIMES_WIDTH);
    at = put_table_text(at, user.last_on, LAST_ON_WIDTH);
    char* dir_end = put_last_dir(at, user);
    // The date is plain ASCII, so its bytes are its columns: "07-04-99" fills all 8 and leaves
    // just the 2 blanks of the gap.
    at = put_blanks(dir_end, LAST_DIR_WIDTH - static_cast<int>(dir_end - at) + GAP);
    at = put_table_short(at, user.downloads, DOWNLOADS_WIDTH);
    at = put_table_short(at, user.uploads, UPLOADS_WIDTH);
    // The last cell skips put_table_short, so no gap trails the row.
    at = put_short(at, user.time_used, TIME_USED_WIDTH);
    *at++ = '\n';
    return at;
}

// ---- CSV (RFC 4180: a header row, CRLF after every row) -----------------

constexpr char CSV_HEADER[] =
    "record,username,city_state,security,times_on,last_on,last_dir,downloads,uploads,time_used\r\n";

template <size_t N>
char* put_csv_text(char* at, const char (&field)[N], FieldStyle style)
{
    at = put_field(at, field, N, style);
    *at++ = ',';
    return at;
}

char* put_csv_number(char* at, long value)
{
    at = put_number(at, value);
    *at++ = ',';
    return at;
}

char* put_csv_short(char* at, int16_t value)
{
    at = put_short(at, value);
    *at++ = ',';
    return at;
}

// Every text field quoted, the last dir too, so a spreadsheet keeps it a
// text and not a date.
char* put_csv_row(char* at, long number, const UserRecord& user, FieldStyle style)
{
    // The fields follow the order of CSV_HEADER; a change to one needs the same change to the
    // other.
    at = put_csv_number(at, number);
    at = put_csv_text(at, user.username, style);
    at = put_csv_text(at, user.city_state, style);
    at = put_csv_short(at, user.security);
    at = put_csv_short(at, user.times_on);
    at = put_csv_text(at, user.last_on, style);
    *at++ = '"';
    // The text holds only digits and minus signs, so nothing inside the quotes needs escaping.
    at = put_last_dir(at, user);
    at = put_text(at, "\",");
    at = put_csv_short(at, user.downloads);
    at = put_csv_short(at, user.uploads);
    // Written without put_csv_short, whose comma would add an empty eleventh field.
    at = put_short(at, user.time_used);
    return put_text(at, "\r\n");
}

// ---- JSON (an array of objects, or one object a line) -------------------

char* put_json_object(char* at, long number, const UserRecord& user)
{
    // The inner call writes the key and returns where the outer one puts the value.
    at = put_number(put_text(at, "{\"record\":"), number);
    at = put_field(put_text(at, ",\"username\":"), user.username, sizeof user.username, JSON_TEXT);
    at = put_field(put_text(at, ",\"city_state\":"), user.city_state, sizeof user.city_state, JSON_TEXT);
    at = put_short(put_text(at, ",\"security\":"), user.security);
    at = put_short(put_text(at, ",\"times_on\":"), user.times_on);
    at = put_field(put_text(at, ",\"last_on\":"), user.last_on, sizeof user.last_on, JSON_TEXT);
    // The opening quote ends this key's text and the closing one begins the next key's, as
    // put_last_dir writes none itself.
    at = put_last_dir(put_text(at, ",\"last_dir\":\""), user);
    at = put_short(put_text(at, "\",\"downloads\":"), user.downloads);
    at = put_short(put_text(at, ",\"uploads\":"), user.uploads);
    at = put_short(put_text(at, ",\"time_used\":"), user.time_used);
    *at++ = '}';
    return at;
}

// The array is written as it goes: "[" before the first user, "," before
// every later one, and "]" at the end; "[]" when none is listed.
struct JsonArray {
    bool open = false;
};

char* put_array_step(char* at, JsonArray& array)
{
    // The line break comes with the separator, not after the object, so out_array_end must supply
    // the one before "]".
    at = put_text(at, array.open ? ",\n" : "[\n");
    array.open = true;
    return at;
}

void out_array_end(TextOut& out, const JsonArray& array)
{
    out_text(out, array.open ? "\n]\n" : "[]\n");
}

// What each row needs beyond the record: the CSV's text style, and where
// the JSON array stands.
struct RowShape {
    ListFormat format;
    FieldStyle csv_style;
    JsonArray array;
};

void out_row(TextOut& out, long number, const UserRecord& user, RowShape& shape)
{
    char* at = out_room(out);
    if (shape.format == LIST_TABLE)
        at = put_table_row(at, number, user);
    else if (shape.format == LIST_CSV)
        at = put_csv_row(at, number, user, shape.csv_style);
    else if (shape.format == LIST_JSONL)
        at = put_text(put_json_object(at, number, user), "\n");
    else
        at = put_json_object(put_array_step(at, shape.array), number, user);
    out_done(out, at);
}

}  // namespace

OutputEnd list_user_file(const char* user_file, ListFilter filter, ListFormat format)
{
    ReadOnlyScan scan;
    if (!open_scan(scan, user_file))
        return refuse_unopened(user_file, scan_error_reason(scan));
    choose_field_charset();
    TextOut out = out_begin();
    if (format == LIST_TABLE)
        out_table_header(out);
    else if (format == LIST_CSV)
        out_text(out, CSV_HEADER);
    RowShape shape{format, isatty(STDOUT_FILENO) ? CSV_ON_TERMINAL : CSV_TEXT, {}};
    long number = 0;
    if (!out_stopped(out))
        scan_records(scan, [&](const UserRecord& user) {
            ++number;
            if (!selected(user, number, filter))
                return true;
            out_row(out, number, user, shape);
            return !out_stopped(out);
        });
    close_scan(scan);
    if (format == LIST_JSON)
        out_array_end(out, shape.array);
    return finish_output(out, user_file, scan_error_reason(scan));
}
