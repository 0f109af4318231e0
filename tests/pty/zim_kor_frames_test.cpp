// A batch replace of a large file as the operator watches it in a
// terminal: every picture of the record form the terminal shows is one
// record of the file, whole, with the counters as they stood after it,
// however fast the scan runs past the records nobody sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "userfile/user_record.h"

namespace {

// The form window's interior on the screen.
constexpr int FORM_TOP = 7, FORM_LEFT = 4, FORM_WIDTH = 46;
constexpr int VALUE_COL = 15;
constexpr int16_t SEARCHED = 10, REPLACEMENT = 11;

struct Counts {
    long teller = 0;
    long changed = 0;
};

// Records of the file as bytes, and the counters after each of them.
struct ReplaceScan {
    std::vector<UserRecord> users;
    std::vector<Counts> after;  // after[n - 1]: the counters once record n has passed
    long last_shown = 0;        // the last record the form shows
};

ReplaceScan scan_of(const std::string& bytes)
{
    ReplaceScan scan;
    scan.users.resize(bytes.size() / RECORD_SIZE);
    std::memcpy(scan.users.data(), bytes.data(), scan.users.size() * RECORD_SIZE);
    Counts counts;
    for (size_t n = 0; n < scan.users.size(); ++n) {
        const int16_t level = scan.users[n].security;
        if (!is_reserved_security(level)) {
            ++counts.teller;
            counts.changed += level == SEARCHED;
            scan.last_shown = static_cast<long>(n + 1);
        }
        scan.after.push_back(counts);
    }
    return scan;
}

std::string four_digits(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%04ld", value);
    return text;
}

// text written over base from col on, the whole padded to the form's width.
std::string overlay(std::string base, int col, const std::string& text)
{
    base.resize(FORM_WIDTH, ' ');
    base.replace(static_cast<size_t>(col), text.size(), text);
    return base.substr(0, FORM_WIDTH);
}

template <size_t N>
std::string field_text(const char (&field)[N])
{
    std::string text(field, N);
    for (char& ch : text)
        if (ch == '\0')
            ch = ' ';  // a zero byte shows as an empty cell
    return text;
}

std::string date_text(const UserRecord& user)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", user.last_dir[1], user.last_dir[2], user.last_dir[0]);
    return text;
}

// The form's rows as they must stand with record number on it.
std::vector<std::string> form_rows(const ReplaceScan& scan, long number)
{
    const UserRecord& user = scan.users[static_cast<size_t>(number - 1)];
    const Counts counts = scan.after[static_cast<size_t>(number - 1)];
    const auto value = [](const char* label, const std::string& text) { return overlay(label, VALUE_COL, text); };
    std::string counters = overlay(" Items processed : [    ]   changed : [    ]", 20, four_digits(counts.teller));
    counters = overlay(counters, 39, four_digits(counts.changed));
    return {
        overlay(" record number : [    ]", 18, four_digits(number)),
        overlay("", 0, ""),
        value(" Username   :", field_text(user.username)),
        value(" Password   :", "***************"),
        value(" City/state :", field_text(user.city_state)),
        value(" Security   :", std::to_string(user.security)),
        value(" Times on   :", std::to_string(user.times_on)),
        value(" Last on    :", field_text(user.last_on)),
        value(" Last dir   :", date_text(user)),
        value(" Downl ever :", std::to_string(user.downloads)),
        value(" Upload ever:", std::to_string(user.uploads)),
        value(" Time used  :", std::to_string(user.time_used)),
        overlay("", 0, ""),
        counters,
    };
}

std::string form_row(const PtySession& s, int row)
{
    std::string text;
    for (int col = FORM_LEFT; col < FORM_LEFT + FORM_WIDTH; ++col)
        append_utf8(text, s.cell(FORM_TOP + row, col).ch);
    return text;
}

bool form_shown(const PtySession& s)
{
    return form_row(s, 0).starts_with(" record number : [") && form_row(s, 13).starts_with(" Items processed : [");
}

// The record number the form shows; 0 when it shows none.
long shown_number(const PtySession& s)
{
    const std::string row = form_row(s, 0);
    long number = 0;
    for (size_t at = 18; at < row.size() && row[at] >= '0' && row[at] <= '9'; ++at)
        number = number * 10 + (row[at] - '0');
    return number;
}

// What is wrong with the picture on the screen; empty when it is one
// record of the file, whole.
std::string fault_of_picture(const PtySession& s, const ReplaceScan& scan)
{
    const long number = shown_number(s);
    if (number < 1 || number > static_cast<long>(scan.users.size()))
        return "no record number: " + form_row(s, 0);
    if (is_reserved_security(scan.users[static_cast<size_t>(number - 1)].security))
        return "record " + std::to_string(number) + " is one the replace passes over";
    const std::vector<std::string> want = form_rows(scan, number);
    for (int row = 0; row < static_cast<int>(want.size()); ++row)
        if (form_row(s, row) != want[static_cast<size_t>(row)])
            return "record " + std::to_string(number) + ", form row " + std::to_string(row) + ": shows \"" +
                   form_row(s, row) + "\", not \"" + want[static_cast<size_t>(row)] + "\"";
    return "";
}

}  // namespace

TEST(ZimKorFrames, EveryPictureOfABatchReplaceIsOneRecordWholeAndTheLastHasTheFinalCounts)
{
    TempDir dir;
    // Many blocks of the scan, each passed at once.
    const std::string path = make_user_file(dir, 100000, 5);
    const ReplaceScan scan = scan_of(read_file(path));
    ASSERT_GT(scan.last_shown, 0);

    PtySession s(zim_kor_in(dir, {path, std::to_string(SEARCHED), std::to_string(REPLACEMENT)}));
    std::vector<long> numbers;  // of the pictures of the form, in the order shown
    std::vector<std::string> faults;
    s.on_picture([&] {
        if (!form_shown(s))
            return;
        numbers.push_back(shown_number(s));
        const std::string fault = fault_of_picture(s, scan);
        if (!fault.empty() && faults.size() < 5)
            faults.push_back(fault);
    });
    const PtyExit end = s.wait_exit(60000);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);

    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    // The first block is shown at once, after the pause of the last frame
    // that opened, and the last record at the end: at least those two.
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_LT(numbers.front(), scan.last_shown);
    EXPECT_EQ(numbers.back(), scan.last_shown);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_LT(numbers[i - 1], numbers[i]) << "picture " << i;
}
