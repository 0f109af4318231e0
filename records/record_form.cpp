// The record form: the fixed text, the values of TheUser, and blanking
// them again between records.
#include "records/record_form.h"

#include "records/put_number.h"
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
void put_date()
{
    put_number(TheUser.last_dir[1], 2);
    wputc('-');
    put_number(TheUser.last_dir[2], 2);
    wputc('-');
    put_number(TheUser.last_dir[0], 2);
}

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
    wgotoxy(2, VALUE_COL);
    put_field(TheUser.username);
    wgotoxy(3, VALUE_COL);
    wputs("***************");  // the password itself is never shown
    wgotoxy(4, VALUE_COL);
    put_field(TheUser.city_state);
    wgotoxy(5, VALUE_COL);
    put_number(TheUser.security);
    wgotoxy(6, VALUE_COL);
    put_number(TheUser.times_on);
    wgotoxy(7, VALUE_COL);
    put_field(TheUser.last_on);
    wgotoxy(8, VALUE_COL);
    put_date();
    wgotoxy(9, VALUE_COL);
    put_number(TheUser.downloads);
    wgotoxy(10, VALUE_COL);
    put_number(TheUser.uploads);
    wgotoxy(11, VALUE_COL);
    put_number(TheUser.time_used);
}

void clear_form()
{
    int row = FIRST_VALUE_ROW;
    for (int width : CLEAR_WIDTHS) {
        wgotoxy(row++, VALUE_COL);
        wputs(BLANKS + (BLANKS_LENGTH - width));
    }
}
