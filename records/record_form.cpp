// The record form: the fixed text, the values of TheUser, and blanking
// them again between records.
#include "records/record_form.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "records/wput_number.h"
#include "screen/kit.h"
#include "userfile/user_record.h"

namespace {

constexpr int VALUE_COL = 15;
constexpr int FIRST_VALUE_ROW = 2;

// Every run of blanks that clear_form writes is a tail of this constant.
constexpr char BLANKS[] = "                                ";
constexpr int BLANKS_LENGTH = sizeof BLANKS - 1;
static_assert(BLANKS_LENGTH == 32);

// Blanks per value row, from row 2 on. The name's 32 run one cell past the
// interior and wrap onto the blank that begins the password label.
constexpr int CLEAR_WIDTHS[] = {32, 15, 25, 6, 6, 14, 10, 10, 10, 10};

// A text field goes out byte by byte over its whole width, zero bytes and
// control bytes included, so the form shows exactly what the record holds.
template <size_t N>
void put_field(const char (&field)[N])
{
    for (char ch : field)
        wputc(static_cast<unsigned char>(ch));
}

// "%02d-%02d-%02d" of the signed bytes at offsets 120, 121 and 119.
void put_date(const UserRecord& user)
{
    wput_number(user.last_dir[1], 2);
    wputc('-');
    wput_number(user.last_dir[2], 2);
    wputc('-');
    wput_number(user.last_dir[0], 2);
}

// Cells a date byte takes with "%02d".
constexpr int date_part_width(int8_t value)
{
    return value >= 100 ? 3 : value > -10 ? 2 : value > -100 ? 3 : 4;
}

constexpr int DATE_CLEAR_WIDTH = CLEAR_WIDTHS[8 - FIRST_VALUE_ROW];

constexpr uint64_t BYTE_ONES = ~0ull / 255;

// Whether some byte of the word lies strictly between low and high (at
// most 128), for all eight bytes at once, without a carry from one byte
// reaching the next.
constexpr bool has_byte_between(uint64_t word, uint64_t low, uint64_t high)
{
    const uint64_t low_bits = word & BYTE_ONES * 127;
    return ((BYTE_ONES * (127 + high) - low_bits) & ~word & (low_bits + BYTE_ONES * (127 - low)) &
            BYTE_ONES * 128) != 0;
}

// The words first pass over bytes 7 to 13, a few more than is_control
// takes, and only then look closer.
constexpr uint64_t CONTROL_LOW = 6, CONTROL_HIGH = 14;

constexpr bool control_filter_holds()
{
    for (unsigned ch = 0; ch < 256; ++ch) {
        if (is_control(static_cast<uint8_t>(ch)) && !(ch > CONTROL_LOW && ch < CONTROL_HIGH))
            return false;
        for (unsigned at = 0; at < 64; at += 8) {
            const uint64_t word = static_cast<uint64_t>(ch) << at | (at == 0 ? 0xFF00 : 0xFF);
            if (has_byte_between(word, CONTROL_LOW, CONTROL_HIGH) != (ch > CONTROL_LOW && ch < CONTROL_HIGH))
                return false;
        }
    }
    return true;
}
static_assert(control_filter_holds());

// Checked a word at a time: it runs on every record of a scan. The last
// word of a field may overlap the one before it.
template <size_t N>
bool holds_control(const char (&field)[N])
{
    static_assert(N >= sizeof(uint64_t));
    for (size_t at = 0; at < N; at += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, field + std::min(at, N - sizeof word), sizeof word);
        if (has_byte_between(word, CONTROL_LOW, CONTROL_HIGH))
            return std::any_of(field, field + N, [](char ch) { return is_control(static_cast<uint8_t>(ch)); });
    }
    return false;
}

// Every number but the date is a 16-bit "%d": six cells at most, and
// clear_form blanks at least six on each of those rows.
static_assert(CLEAR_WIDTHS[5 - FIRST_VALUE_ROW] >= 6 && CLEAR_WIDTHS[6 - FIRST_VALUE_ROW] >= 6 &&
              CLEAR_WIDTHS[9 - FIRST_VALUE_ROW] >= 6 && CLEAR_WIDTHS[10 - FIRST_VALUE_ROW] >= 6 &&
              CLEAR_WIDTHS[11 - FIRST_VALUE_ROW] >= 6);
// The text fields, written from column 15, fit their blanks as well.
static_assert(CLEAR_WIDTHS[0] >= sizeof(UserRecord::username) &&
              CLEAR_WIDTHS[4 - FIRST_VALUE_ROW] >= sizeof(UserRecord::city_state) &&
              CLEAR_WIDTHS[7 - FIRST_VALUE_ROW] >= sizeof(UserRecord::last_on));

}  // namespace

void draw_form(FormVariant variant)
{
    if (variant == SEARCH_FORM)
        wprintf(" record number : [    ]  search :\n\n");
    else
        wprintf(" record number : [    ]\n\n");
    wprintf(" Username   : \n");
    wprintf(" Password   : \n");
    wprintf(" City/state : \n");
    wprintf(" Security   : \n");
    wprintf(" Times on   : \n");
    wprintf(" Last on    : \n");
    wprintf(" Last dir   : \n");
    wprintf(" Downl ever : \n");
    wprintf(" Upload ever: \n");
    if (variant == SEARCH_FORM) {
        wprintf(" Time used  : ");  // the window's last row: a line end would scroll it
    } else {
        wprintf(" Time used  : \n\n");
        wprintf(" Items processed : [    ]   changed : [    ]");
    }
}

void show_user()
{
    show_record(TheUser);
}

void show_record(const UserRecord& user)
{
    wgotoxy(2, VALUE_COL);
    put_field(user.username);
    wgotoxy(3, VALUE_COL);
    wputs("***************");  // the password itself is never shown
    wgotoxy(4, VALUE_COL);
    put_field(user.city_state);
    wgotoxy(5, VALUE_COL);
    wput_number(user.security);
    wgotoxy(6, VALUE_COL);
    wput_number(user.times_on);
    wgotoxy(7, VALUE_COL);
    put_field(user.last_on);
    wgotoxy(8, VALUE_COL);
    put_date(user);
    wgotoxy(9, VALUE_COL);
    wput_number(user.downloads);
    wgotoxy(10, VALUE_COL);
    wput_number(user.uploads);
    wgotoxy(11, VALUE_COL);
    wput_number(user.time_used);
}

bool shows_in_place(const UserRecord& user)
{
    const int date_width = date_part_width(user.last_dir[0]) + date_part_width(user.last_dir[1]) +
                           date_part_width(user.last_dir[2]) + 2;
    return date_width <= DATE_CLEAR_WIDTH && !holds_control(user.username) &&
           !holds_control(user.city_state) && !holds_control(user.last_on);
}

void clear_form()
{
    int row = FIRST_VALUE_ROW;
    for (int width : CLEAR_WIDTHS) {
        wgotoxy(row++, VALUE_COL);
        wputs(BLANKS + (BLANKS_LENGTH - width));
    }
}
