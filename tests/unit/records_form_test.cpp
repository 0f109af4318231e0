// The record form: its fixed text, one record's values, and blanking them.
#include <climits>
#include <cstdio>
#include <functional>

#include "records/wput_number.h"
#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

// The labels of rows 2 to 11, 14 characters each; values start at column 15.
const char* const LABELS[] = {" Username   : ", " Password   : ", " City/state : ", " Security   : ",
                              " Times on   : ", " Last on    : ", " Last dir   : ", " Downl ever : ",
                              " Upload ever: ", " Time used  : "};

// Valid for rows 2 to 11 only, as row 2 takes LABELS[0]. The added blank brings the value to
// column 15.
std::string value_row(int row, const std::string& value)
{
    return std::string(LABELS[row - 2]) + " " + value;
}

// The 14 interior rows of the replace form with no record shown. Tests copy it and change the rows
// they expect to differ; the search form shares its first 12 rows apart from row 0.
const std::vector<std::string> EMPTY_REPLACE_FORM = {
    " record number : [    ]",
    "",
    LABELS[0], LABELS[1], LABELS[2], LABELS[3], LABELS[4],
    LABELS[5], LABELS[6], LABELS[7], LABELS[8], LABELS[9],
    "",
    " Items processed : [    ]   changed : [    ]",
};

class RecordForm : public RecordScreens {
protected:
    // Bottom row 19 leaves 12 interior rows (screen 7 to 18) and 21 leaves 14, just enough for
    // each variant's text.
    void open_form(FormVariant variant)
    {
        wopen(6, 3, variant == SEARCH_FORM ? 19 : 21, 50, 1, 15, 14);
        draw_form(variant);
    }

    // Each row is padded to the full 46 columns, so leftovers to the right of the text fail too.
    // The default of -1 skips no row.
    static void expect_rows(const std::vector<std::string>& rows, int skip_row = -1)
    {
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            if (r != skip_row) {
                EXPECT_EQ(form_row(r), pad(rows[r], FORM_WIDTH)) << "row " << r;
            }
        }
    }
};

TEST_F(RecordForm, ShowsEveryValueOfOneRecordInItsPlace)
{
    open_form(REPLACE_FORM);
    TheUser = user("JOHN SMITH", 10);
    show_user();
    // The password row expects fifteen stars for the six letters of SECRET.
    expect_rows({
        " record number : [    ]",
        "",
        value_row(2, "JOHN SMITH"),
        value_row(3, "***************"),
        value_row(4, "AMSTERDAM, NH"),
        value_row(5, "10"),
        value_row(6, "123"),
        value_row(7, "05-12-91 10:30"),
        value_row(8, "05-12-91"),
        value_row(9, "4500"),
        value_row(10, "-7"),
        value_row(11, "32767"),
        "",
        " Items processed : [    ]   changed : [    ]",
    });
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < FORM_WIDTH; ++c)
            ASSERT_EQ(screen_attr(FORM_TOP + r, FORM_LEFT + c), 14) << r << "," << c;
    EXPECT_EQ(screen_text(6, 3, 3), "╔══");
    EXPECT_EQ(screen_attr(6, 3), 15);
}

TEST_F(RecordForm, ClearFormLeavesTheLabelsAndTheCounters)
{
    open_form(REPLACE_FORM);
    // Column 18 is the first cell inside the record number's brackets; column 20 on row 13 is the
    // same for the processed count.
    wgotoxy(0, 18);
    wprintf("0042");
    wgotoxy(13, 20);
    wprintf("0007");
    // Long values give clear_form much to blank: a 31-character name from column 15 ends at column
    // 45, the last one.
    TheUser = user(std::string(31, 'N'), -32768);
    set_text(TheUser.city_state, std::string(24, 'C'));
    show_user();
    clear_form();
    std::vector<std::string> rows = EMPTY_REPLACE_FORM;
    rows[0] = " record number : [0042]";
    rows[13] = " Items processed : [0007]   changed : [    ]";
    expect_rows(rows);
}

TEST_F(RecordForm, SearchVariantEndsOnItsLastRowWithoutScrolling)
{
    // Had the last row scrolled the window, row 0 would no longer hold the record number line.
    open_form(SEARCH_FORM);
    std::vector<std::string> rows(EMPTY_REPLACE_FORM.begin(), EMPTY_REPLACE_FORM.begin() + 12);
    rows[0] = " record number : [    ]  search :";
    expect_rows(rows);
    EXPECT_EQ(screen_text(19, 3, 3), "╚══");  // the bottom border right below row 11
}

// One change to a plain user and the row where it shows, which need not be the changed field's own
// row: a line feed carries text into the next one.
struct FormCase {
    const char* what;
    std::function<void(UserRecord&)> change;
    int row;
    std::string shown;    // the row with the record shown
    std::string cleared;  // the same row after clear_form
};

TEST_F(RecordForm, ValuesThatFillOrEscapeTheirField)
{
    // Two of the widths, worked out: "-100--100--100" has 14 characters from column 15, so ten
    // blanks leave the last "-100". For the tab, A stands at column 15 and the cursor at 16,
    // already a multiple of 8, so B lands at 24 after eight blanks.
    const FormCase cases[] = {
        {"a 31-byte name reaches the last column", [](UserRecord& u) { set_text(u.username, std::string(31, 'N')); },
         2, value_row(2, std::string(31, 'N')), LABELS[0]},
        {"-32768 takes the six cells clear_form blanks", [](UserRecord& u) { u.security = -32768; },
         5, value_row(5, "-32768"), LABELS[3]},
        {"a negative count keeps its sign", [](UserRecord& u) { u.times_on = -1; },
         6, value_row(6, "-1"), LABELS[4]},
        {"a date shown month-day-year", [](UserRecord& u) { u.last_dir[0] = 91, u.last_dir[1] = 5, u.last_dir[2] = 12; },
         8, value_row(8, "05-12-91"), LABELS[6]},
        {"a negative month keeps its sign",
         [](UserRecord& u) { u.last_dir[0] = 88, u.last_dir[1] = -56, u.last_dir[2] = 31; },
         8, value_row(8, "-56-31-88"), LABELS[6]},
        {"date bytes are signed, shown [1]-[2]-[0]",
         [](UserRecord& u) { u.last_dir[0] = -1, u.last_dir[1] = 1, u.last_dir[2] = 2; },
         8, value_row(8, "01-02--1"), LABELS[6]},
        {"date bytes of zero", [](UserRecord& u) { u.last_dir[0] = u.last_dir[1] = u.last_dir[2] = 0; },
         8, value_row(8, "00-00-00"), LABELS[6]},
        {"a wide date outlives clear_form's ten blanks",
         [](UserRecord& u) { u.last_dir[0] = u.last_dir[1] = u.last_dir[2] = -100; },
         8, value_row(8, "-100--100--100"), value_row(8, std::string(10, ' ') + "-100")},
        // "CD" at columns 0-1, its 19 zero bytes blank columns 2-20, then the
        // security level is written at column 15 as usual.
        {"a byte 10 goes on at the next row, over its label",
         [](UserRecord& u) { set_text(u.city_state, "AB\nCD"); },
         5, "CD" + std::string(13, ' ') + "10", "CD"},
        {"a byte 8 steps back one cell", [](UserRecord& u) { set_text(u.last_on, "AB\bC"); },
         7, value_row(7, "AC"), LABELS[5]},
        {"a byte 13 goes back to the row's start", [](UserRecord& u) { set_text(u.last_on, "\rXY"); },
         7, "XY", "XY"},
        {"a tab moves to the next multiple of 8", [](UserRecord& u) { set_text(u.city_state, "A\tB"); },
         4, value_row(4, "A" + std::string(8, ' ') + "B"), LABELS[2]},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The windows are never closed here, so every case starts from a reset kit.
        kit_reset();
        open_form(REPLACE_FORM);
        TheUser = user("JOHN SMITH", 10);
        c.change(TheUser);
        show_user();
        EXPECT_EQ(form_row(c.row), pad(c.shown, FORM_WIDTH));
        clear_form();
        // Every other row must be blanked completely; the case's own row is compared apart, since
        // text outside the value's cells can outlast clear_form.
        expect_rows(EMPTY_REPLACE_FORM, c.row);
        EXPECT_EQ(form_row(c.row), pad(c.cleared, FORM_WIDTH));
    }
}

TEST_F(RecordForm, ZeroBytesOverwriteWhatTheRowHeld)
{
    open_form(REPLACE_FORM);
    TheUser = user("JOHN SMITH", 10);
    set_text(TheUser.city_state, std::string(24, 'Z'));
    show_user();
    // set_text fills the rest of the field with zero bytes. If show_user stopped at the first of
    // them, the row would read "ABZZZ" and so on.
    set_text(TheUser.city_state, "AB");
    show_user();
    EXPECT_EQ(form_row(4), pad(value_row(4, "AB"), FORM_WIDTH));
    // From column 17, after "AB", the grid holds zero bytes and not spaces, though screen_text
    // reads them as blanks.
    for (int c = 17; c < 15 + 24; ++c)
        EXPECT_EQ(screen_grid[FORM_TOP + 4][FORM_LEFT + c].ch, 0) << c;
}

TEST_F(RecordForm, NumbersAreWrittenAsPrintfWritesThem)
{
    wopen(0, 0, 2, 79, 0, 15, 14);
    for (long value : {0L, 5L, -5L, 42L, -128L, 9999L, 10000L, 32767L, -32768L, 1000000L, LONG_MAX, LONG_MIN}) {
        for (int width : {0, 2, 4}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%0*ld", width, value);
            wcclear(14);
            wput_number(value, width);
            EXPECT_EQ(screen_text(1, 1, 30), pad(expected, 30)) << value << " width " << width;
        }
    }
}

TEST_F(RecordForm, PasswordIsNeverShown)
{
    open_form(REPLACE_FORM);
    TheUser = user("JOHN SMITH", 10);
    set_text(TheUser.password, "HUNTER2");
    show_user();
    // Searches the whole screen, not just the password row.
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(screen_row(r).find("HUNTER2"), std::string::npos) << r;
}

}  // namespace
