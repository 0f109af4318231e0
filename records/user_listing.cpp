#include "records/user_listing.h"

#include <cstring>
#include <string>

#include "records/field_text.h"
#include "records/text_out.h"
#include "screen/kit.h"
#include "userfile/read_only_scan.h"

namespace {

// The name test of the name search: the text occurs in the name up to
// its first zero byte, letters compared without case.
bool name_holds(const UserRecord& user, const char* text)
{
    char name[sizeof user.username + 1];
    std::memcpy(name, user.username, sizeof user.username);
    name[sizeof user.username] = '\0';
    return strisocc(name, text) > 0;
}

// The level search compares every record, the reserved levels included.
bool selected(const UserRecord& user, const ListFilter& filter)
{
    if (filter.name_text != nullptr && !name_holds(user, filter.name_text))
        return false;
    return !filter.by_level || user.security == filter.level;
}

// "%02d-%02d-%02d" of last_dir[1], [2] and [0], as the record form shows it.
void out_last_dir(const UserRecord& user)
{
    const int8_t parts[] = {user.last_dir[1], user.last_dir[2], user.last_dir[0]};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out_char('-');
        if (parts[i] >= 0 && parts[i] < 10)
            out_char('0');
        out_number(parts[i]);
    }
}

int number_length(long value)
{
    int length = value < 0 ? 2 : 1;
    for (long rest = value / 10; rest != 0; rest /= 10)
        ++length;
    return length;
}

int last_dir_length(const UserRecord& user)
{
    int length = 2;  // the hyphens
    for (int8_t part : {user.last_dir[0], user.last_dir[1], user.last_dir[2]})
        length += part >= 0 && part < 10 ? 2 : number_length(part);
    return length;
}

// ---- Table -----------------------------------------------------------

constexpr int GAP = 2;
constexpr int RECORD_WIDTH = 7, NAME_WIDTH = 31, CITY_WIDTH = 24, SECURITY_WIDTH = 8, TIMES_WIDTH = 8,
              LAST_ON_WIDTH = 14, LAST_DIR_WIDTH = 8, DOWNLOADS_WIDTH = 10, UPLOADS_WIDTH = 11,
              TIME_USED_WIDTH = 9;

void out_header_cell(const char* label, int width, bool right)
{
    const int pad = width - static_cast<int>(std::strlen(label));
    if (right)
        out_blanks(pad);
    out_text(label);
    if (!right)
        out_blanks(pad);
}

void out_table_header()
{
    out_header_cell("Record", RECORD_WIDTH, true);
    out_blanks(GAP);
    out_header_cell("Username", NAME_WIDTH, false);
    out_blanks(GAP);
    out_header_cell("City/state", CITY_WIDTH, false);
    out_blanks(GAP);
    out_header_cell("Security", SECURITY_WIDTH, true);
    out_blanks(GAP);
    out_header_cell("Times on", TIMES_WIDTH, true);
    out_blanks(GAP);
    out_header_cell("Last on", LAST_ON_WIDTH, false);
    out_blanks(GAP);
    out_header_cell("Last dir", LAST_DIR_WIDTH, false);
    out_blanks(GAP);
    out_header_cell("Downl ever", DOWNLOADS_WIDTH, true);
    out_blanks(GAP);
    out_header_cell("Upload ever", UPLOADS_WIDTH, true);
    out_blanks(GAP);
    out_header_cell("Time used", TIME_USED_WIDTH, true);
    out_char('\n');
}

// A cell wider than its column (escaped control bytes) pushes the rest of
// its row right; the next row is aligned again.
template <size_t N>
void out_table_text(const char (&field)[N], int width)
{
    out_blanks(width - out_field(field, N, TABLE_TEXT) + GAP);
}

void out_table_number(long value, int width)
{
    out_number(value, width);
    out_blanks(GAP);
}

void out_table_row(long number, const UserRecord& user)
{
    out_table_number(number, RECORD_WIDTH);
    out_table_text(user.username, NAME_WIDTH);
    out_table_text(user.city_state, CITY_WIDTH);
    out_table_number(user.security, SECURITY_WIDTH);
    out_table_number(user.times_on, TIMES_WIDTH);
    out_table_text(user.last_on, LAST_ON_WIDTH);
    out_last_dir(user);
    out_blanks(LAST_DIR_WIDTH - last_dir_length(user) + GAP);
    out_table_number(user.downloads, DOWNLOADS_WIDTH);
    out_table_number(user.uploads, UPLOADS_WIDTH);
    out_number(user.time_used, TIME_USED_WIDTH);
    out_char('\n');
}

// ---- CSV (RFC 4180: a header row, CRLF after every row) -----------------

void out_csv_header()
{
    out_text("record,username,city_state,security,times_on,last_on,last_dir,downloads,uploads,time_used\r\n");
}

void out_csv_row(long number, const UserRecord& user)
{
    out_number(number);
    out_char(',');
    out_field(user.username, sizeof user.username, CSV_TEXT);
    out_char(',');
    out_field(user.city_state, sizeof user.city_state, CSV_TEXT);
    out_char(',');
    out_number(user.security);
    out_char(',');
    out_number(user.times_on);
    out_char(',');
    out_field(user.last_on, sizeof user.last_on, CSV_TEXT);
    out_char(',');
    out_last_dir(user);
    out_char(',');
    out_number(user.downloads);
    out_char(',');
    out_number(user.uploads);
    out_char(',');
    out_number(user.time_used);
    out_text("\r\n");
}

// ---- JSON (one object a line) -----------------------------------------

void out_json_row(long number, const UserRecord& user)
{
    out_text("{\"record\":");
    out_number(number);
    out_text(",\"username\":");
    out_field(user.username, sizeof user.username, JSON_TEXT);
    out_text(",\"city_state\":");
    out_field(user.city_state, sizeof user.city_state, JSON_TEXT);
    out_text(",\"security\":");
    out_number(user.security);
    out_text(",\"times_on\":");
    out_number(user.times_on);
    out_text(",\"last_on\":");
    out_field(user.last_on, sizeof user.last_on, JSON_TEXT);
    out_text(",\"last_dir\":\"");
    out_last_dir(user);
    out_text("\",\"downloads\":");
    out_number(user.downloads);
    out_text(",\"uploads\":");
    out_number(user.uploads);
    out_text(",\"time_used\":");
    out_number(user.time_used);
    out_text("}\n");
}

void out_row(long number, const UserRecord& user, ListFormat format)
{
    if (format == LIST_TABLE)
        out_table_row(number, user);
    else if (format == LIST_CSV)
        out_csv_row(number, user);
    else
        out_json_row(number, user);
}

}  // namespace

int list_user_file(const char* user_file, ListFilter filter, ListFormat format)
{
    if (!open_scan(user_file)) {
        report_line((std::string("cannot open ") + user_file + ": " + scan_error_reason).c_str());
        return 1;
    }
    choose_field_charset();
    out_begin();
    if (format == LIST_TABLE)
        out_table_header();
    else if (format == LIST_CSV)
        out_csv_header();
    long number = 0;
    for (const UserRecord* user; !out_stopped() && (user = next_scanned_user()) != nullptr;) {
        ++number;
        if (selected(*user, filter))
            out_row(number, *user, format);
    }
    close_scan();
    return finish_output(user_file, scan_error_reason);
}
