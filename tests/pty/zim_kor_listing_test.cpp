// The user listing of the real zim_kor: every byte value of the text
// fields read back from the CSV and the JSON and compared with the
// records; the same bytes with no locale at all as in a UTF-8 one; the
// JSON document whole; CSV on a terminal; the name text typed in UTF-8;
// the table's columns; a reader that goes away early and an output that
// cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"
#include "screen/cp437.h"
#include "tests/pty/plain_run.h"
#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/files.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

// Environment entries handed to the child run. LC_ALL outranks LANG and the other LC_ variables,
// so one entry settles the locale whatever else is set.
const std::vector<std::string> UTF8_LOCALE = {"LC_ALL=C.UTF-8"};
const std::vector<std::string> ASCII_LOCALE = {"LC_ALL=C"};

// The counter belongs to the caller and runs on from field to field, so a value missing from one
// field turns up in the next. The whole array is filled and no terminating zero is left, so
// readers must go by N.
template <size_t N>
void fill_counting(char (&field)[N], int& next)
{
    for (char& ch : field)
        ch = static_cast<char>(next++ % 256);
}

// The bytes must fit in N. A shorter text is followed by zeros, and one of exactly N bytes has no
// terminator.
template <size_t N>
void set_text(char (&field)[N], const std::string& bytes)
{
    std::memset(field, 0, N);
    std::memcpy(field, bytes.data(), bytes.size());
}

// Four records run through every byte value in their three text fields;
// the fifth ends its texts in mixed zero and blank padding.
std::vector<UserRecord> every_byte_users()
{
    std::vector<UserRecord> users = generate_users(5, 9);
    int next = 0;
    for (int r = 0; r < 4; ++r) {
        fill_counting(users[r].username, next);
        fill_counting(users[r].city_state, next);
        fill_counting(users[r].last_on, next);
    }
    set_text(users[4].username, std::string("Bob \"the\", ok", 13) + "  \0 \0  " );
    // The explicit length 11 keeps the zero inside the text, where a plain literal would end at
    // "lead". Only padding at the end may be dropped by a listing, so the leading blank and the
    // inner zero have to come through.
    set_text(users[4].city_state, std::string(" lead\0inner", 11) + "   ");
    // A field of nothing but zeros, which must be listed as an empty text.
    set_text(users[4].last_on, "");
    return users;
}

// The expected text of a fixed field: zeros and blanks are dropped from the end in whatever
// mixture, and those further in stay. A field that is all padding gives an empty string.
template <size_t N>
std::string text_of(const char (&field)[N])
{
    size_t length = N;
    while (length > 0 && (field[length - 1] == '\0' || field[length - 1] == ' '))
        --length;
    return std::string(field, length);
}

std::string last_dir_of(const UserRecord& u)
{
    char text[16];
    // The element at index 0 is printed last: 93, 5, 7 in index order gives 05-07-93.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", u.last_dir[1], u.last_dir[2], u.last_dir[0]);
    return text;
}

// What every format must carry for one record, the text fields as bytes.
std::vector<std::string> fields_of(long number, const UserRecord& u)
{
    // The order here is that of FIELD_NAMES and IS_TEXT. The tests walk all three with one index,
    // so a new field goes into the same place in each.
    return {std::to_string(number),      text_of(u.username),         text_of(u.city_state),
            std::to_string(u.security),  std::to_string(u.times_on),  text_of(u.last_on),
            last_dir_of(u),              std::to_string(u.downloads), std::to_string(u.uploads),
            std::to_string(u.time_used)};
}

// Compared with the CSV header row as a whole and with the JSON keys one by one, so the order
// counts as much as the spelling.
const char* const FIELD_NAMES[] = {"record",   "username", "city_state", "security", "times_on",
                                   "last_on",  "last_dir", "downloads",  "uploads",  "time_used"};
// Whether JSON must quote the value. last_dir counts as text because of its dashes, although it is
// made from numbers.
constexpr bool IS_TEXT[] = {false, true, true, false, false, true, true, false, false, false};

// ---- Reading the output back ----------------------------------------------

// UTF-8 to code page 437 bytes; false on anything that is neither.
bool cp437_bytes(const std::string& utf8, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The number of bytes that follow the lead byte. A byte from 0x80 to 0xBF cannot start a
        // character and gives -1.
        const int extra = lead < 0x80 ? 0 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        // A character cut off by the end of the text is refused: a two-byte lead at the last index
        // has i + 1 equal to the size. For a single byte the bound is one higher, so it does not
        // trip.
        if (extra < 0 || i + extra >= utf8.size() + (extra == 0 ? 1 : 0))
            return false;
        char32_t u = extra == 0 ? lead : extra == 1 ? lead & 0x1F : lead & 0x0F;
        // Each following byte adds six bits. For C3 BC the lead leaves 3, and 3 * 64 + 0x3C is
        // 0xFC, the u with diaeresis.
        for (int k = 1; k <= extra; ++k)
            u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // The lower half is the same in both codes. Control values stay control bytes here and are
        // not looked up as the PC's pictures for them.
        if (u < 0x80) {
            bytes += static_cast<char>(u);
            continue;
        }
        int found = -1;
        // The table goes from byte to character, so the way back is a search of its upper half.
        // U+00FC is found at 0x81.
        for (int ch = 0x80; ch < 256; ++ch)
            if (cp437_unicode[ch] == u)
                found = ch;
        if (found < 0)
            return false;
        bytes += static_cast<char>(found);
    }
    return true;
}

// RFC 4180: fields split by commas, rows ended by CR LF, a quoted field
// with its quotes doubled. False on anything else.
bool parse_csv(const std::string& text, std::vector<std::vector<std::string>>& rows)
{
    // The last row is always the one being filled. Each CR LF opens another, so a complete text
    // leaves one empty row over, which is taken off at the end.
    rows.assign(1, {});
    size_t i = 0;
    while (i < text.size()) {
        std::string field;
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return false;
                // The doubled quote has to be tested before the single one, or the field would end
                // at its first inner quote. One quote is kept and the loop's own step passes the
                // other: "a""b" gives a"b.
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    field += text[i++];
                else if (text[i] == '"')
                    break;
                else
                    field += text[i];
            }
            // Past the closing quote. Only a comma or CR LF is accepted next, so stray text after
            // a quoted field fails.
            ++i;
        } else {
            for (; i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n'; ++i) {
                // A quote inside a field that did not start with one means the writer failed to
                // quote it.
                if (text[i] == '"')
                    return false;
                field += text[i];
            }
        }
        rows.back().push_back(field);
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            i += 2;
            rows.emplace_back();
        } else {
            // Also reached when the text stops right after a field, since the empty rest does not
            // compare equal to CR LF.
            return false;
        }
    }
    // A text that stops right after a comma gets here, with its last row still holding fields.
    if (!rows.back().empty())
        return false;  // the last row had no CR LF
    rows.pop_back();
    return true;
}

// One flat JSON object of strings and integers; strings come back as
// UTF-8. False on anything else.
bool parse_json_line(const std::string& line, std::vector<std::pair<std::string, std::string>>& members)
{
    size_t i = 0;
    // Expects i at the opening quote and leaves it just past the closing one, so the calls for key
    // and value can follow each other on the same index.
    auto read_string = [&](std::string& out) {
        if (line[i] != '"')
            return false;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            const auto ch = static_cast<unsigned char>(line[i]);
            // JSON does not allow raw control bytes in a string, so one that was not escaped fails
            // here.
            if (ch < 0x20)
                return false;
            if (ch != '\\') {
                out += line[i];
                continue;
            }
            const char e = line[++i];
            // The two strings run in parallel: the place of the letter in the first is the place
            // of its byte in the second, so n at index 5 gives a line feed.
            const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                out += meaning[simple.find(e)];
            } else if (e == 'u' && i + 4 < line.size()) {
                append_utf8(out, static_cast<char32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16)));
                // Stops on the last hex digit, and the loop's step moves past it.
                i += 4;
            } else {
                return false;
            }
        }
        // False if the line ran out before a closing quote; otherwise this also steps over that
        // quote.
        return i++ < line.size();
    };
    if (line.empty() || line[i++] != '{')
        return false;
    while (i < line.size()) {
        std::string key, value;
        if (!read_string(key) || line[i++] != ':')
            return false;
        if (line[i] == '"') {
            if (!read_string(value))
                return false;
        } else {
            // Takes digits and minus signs without checking their order. A malformed or missing
            // number is caught when the caller compares the value with the record.
            for (; i < line.size() && (line[i] == '-' || (line[i] >= '0' && line[i] <= '9')); ++i)
                value += line[i];
        }
        members.emplace_back(key, value);
        // The closing brace must be the last byte of the line, so nothing may trail the object.
        if (line[i] == '}')
            return i + 1 == line.size();
        if (line[i++] != ',')
            return false;
    }
    return false;
}

size_t line_count(const std::string& text)
{
    // Counts line feeds, so a last line without one is not counted.
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    return lines;
}

// True if the text has only printable ASCII and the listed controls. DEL is refused along with the
// upper half.
bool plain_ascii(const std::string& text, const std::string& allowed_controls)
{
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x7F || (b < 0x20 && allowed_controls.find(ch) == std::string::npos))
            return false;
    }
    return true;
}

// Runs in the directory of the user file, so the file goes by its bare name. The options stand
// between -l and that name.
PlainRun list(const TempDir& dir, std::vector<std::string> options, const std::vector<std::string>& env)
{
    options.insert(options.begin(), "-l");
    options.push_back("USERS.DAT");
    return run_plain({.words = options, .cwd = dir.path(), .env = env});
}

// ---- Tests ---------------------------------------------------------------

TEST(ZimKorListing, CsvCarriesEveryByteOfTheTextFields)
{
    TempDir dir;
    const std::vector<UserRecord> users = every_byte_users();
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    const PlainRun r = list(dir, {"--format=csv"}, UTF8_LOCALE);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(parse_csv(r.out, rows)) << r.out;
    // One row more than there are users, for the header. Line breaks within a name must not add
    // rows.
    ASSERT_EQ(rows.size(), users.size() + 1);
    EXPECT_EQ(rows[0], std::vector<std::string>(std::begin(FIELD_NAMES), std::end(FIELD_NAMES)));
    for (size_t n = 0; n < users.size(); ++n) {
        const std::vector<std::string> expected = fields_of(static_cast<long>(n) + 1, users[n]);
        // Fatal, because the loop below indexes the row by the expected count.
        ASSERT_EQ(rows[n + 1].size(), expected.size()) << "record " << n + 1;
        for (size_t f = 0; f < expected.size(); ++f) {
            std::string bytes;
            // Turned back into code page bytes, so the comparison is with what the record holds
            // and not with a second UTF-8 rendering.
            ASSERT_TRUE(cp437_bytes(rows[n + 1][f], bytes)) << "record " << n + 1 << " " << FIELD_NAMES[f];
            EXPECT_EQ(bytes, expected[f]) << "record " << n + 1 << " " << FIELD_NAMES[f];
        }
    }
}

TEST(ZimKorListing, JsonLinesCarryEveryByteOfTheTextFieldsInAnyLocale)
{
    TempDir dir;
    const std::vector<UserRecord> users = every_byte_users();
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    // The same expectations for both locales: the characters beyond ASCII must come back from the
    // C locale too.
    for (const auto& env : {UTF8_LOCALE, ASCII_LOCALE}) {
        const PlainRun r = list(dir, {"--format=jsonl"}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), users.size()) << env[0];
        for (size_t n = 0; n < users.size(); ++n) {
            // Fresh for each line, as the parser appends to it and does not clear it.
            std::vector<std::pair<std::string, std::string>> members;
            ASSERT_TRUE(parse_json_line(lines[n], members)) << env[0] << ": " << lines[n];
            const std::vector<std::string> expected = fields_of(static_cast<long>(n) + 1, users[n]);
            ASSERT_EQ(members.size(), expected.size());
            for (size_t f = 0; f < expected.size(); ++f) {
                EXPECT_EQ(members[f].first, FIELD_NAMES[f]);
                std::string bytes;
                ASSERT_TRUE(cp437_bytes(members[f].second, bytes)) << env[0] << " " << FIELD_NAMES[f];
                EXPECT_EQ(bytes, expected[f]) << env[0] << " record " << n + 1 << " " << FIELD_NAMES[f];
                // Numbers stand unquoted, texts quoted.
                EXPECT_EQ(lines[n].find("\"" + members[f].first + "\":\"") != std::string::npos, IS_TEXT[f]);
            }
        }
    }
}

// CSV and JSON are data: cron runs with no locale at all, and gets the
// bytes a UTF-8 terminal gets, the PC characters as UTF-8.
TEST(ZimKorListing, CsvAndJsonAreTheSameBytesWithoutALocaleAsInUtf8)
{
    TempDir dir;
    const std::vector<UserRecord> users = every_byte_users();
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    for (const char* format : {"--format=csv", "--format=json", "--format=jsonl"}) {
        const PlainRun utf8 = list(dir, {format}, UTF8_LOCALE);
        // Called directly because list() always passes an environment, and this run must have
        // none, not even LC_ALL.
        const PlainRun bare = run_plain({.words = {"-l", format, "USERS.DAT"}, .cwd = dir.path(), .empty_env = true});
        const PlainRun ascii = list(dir, {format}, ASCII_LOCALE);
        ASSERT_EQ(utf8.status, 0) << format << utf8.err;
        ASSERT_EQ(bare.status, 0) << format << bare.err;
        EXPECT_EQ(bare.out, utf8.out) << format;
        EXPECT_EQ(ascii.out, utf8.out) << format;
        EXPECT_FALSE(plain_ascii(utf8.out, "\r\n")) << format;  // the PC characters came through
    }
}

// The whole output is one JSON document, an array of the users as the
// lines of jsonl give them, [] when none is listed.
TEST(ZimKorListing, JsonIsOneDocumentWithOrWithoutMatches)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const std::vector<UserRecord> users = every_byte_users();
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    // The second filter is meant to match nobody and so reach the empty array.
    for (const std::vector<std::string>& filter : {std::vector<std::string>{}, {"--name=nobody by that name"}}) {
        std::vector<std::string> json = filter, jsonl = filter;
        json.push_back("--format=json");
        jsonl.push_back("--format=jsonl");
        const PlainRun document = list(dir, json, UTF8_LOCALE);
        ASSERT_EQ(document.status, 0) << document.err;
        // The expected document is built from a jsonl run with the same filter, so the two formats
        // are held to the same objects. Two objects a and b give "[", "a,", "b" and "]" on lines
        // of their own.
        const std::vector<std::string> objects = lines_of(list(dir, jsonl, UTF8_LOCALE).out);
        std::string expected = "[]\n";
        if (!objects.empty()) {
            expected = "[\n";
            for (size_t n = 0; n < objects.size(); ++n)
                expected += objects[n] + (n + 1 < objects.size() ? ",\n" : "\n");
            expected += "]\n";
        }
        EXPECT_EQ(document.out, expected);
        write_bytes(dir.file("out.json"), document.out);
        // A JSON parser that owes nothing to the helpers above. It exits with a nonzero status on
        // a document it cannot read.
        const std::string check = "python3 -m json.tool " + dir.file("out.json") + " >/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0) << document.out;
    }
}

// A caller chooses its own name, and a raw ESC would drive the operator's
// terminal: there CSV escapes its control bytes as the table does.
TEST(ZimKorListing, CsvOnATerminalEscapesItsControlBytes)
{
    TempDir dir;
    std::vector<UserRecord> users = generate_users(2, 3);
    // The name ends in a real backslash and x. On the terminal that backslash must come out
    // doubled, or the typed text could pass for an escape.
    set_text(users[0].username, "Eve\x1b]2;owned\x07\\x");
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // itself.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    tcgetattr(terminal, &raw);
    // Raw mode turns off output processing, which could otherwise put a carriage return before
    // each line feed and change the bytes under test.
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    const PlainRun r = run_plain({.words = {"-l", "--format=csv", "USERS.DAT"}, .cwd = dir.path(), .env = UTF8_LOCALE,
                                  .stdout_fd = terminal});
    // Closed before reading: once no descriptor of the terminal side is open, the read on the
    // master fails on Linux instead of waiting, and that ends the loop below.
    close(terminal);
    std::string shown;
    char chunk[4096];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(shown.find("\"Eve\\x1b]2;owned\\x07\\\\x\""), std::string::npos) << shown;
    EXPECT_TRUE(plain_ascii(shown, "\r\n")) << shown;

    // The same record through a pipe, where the raw control bytes and the single backslash must be
    // kept as data.
    const PlainRun piped = list(dir, {"--format=csv"}, UTF8_LOCALE);
    EXPECT_NE(piped.out.find("\"Eve\x1b]2;owned\x07\\x\""), std::string::npos) << piped.out;
}

// The name text is typed in the terminal's characters and compared with
// the records' code page 437 bytes; a character the code page lacks is
// refused by name. The C locale, and no locale at all, read a text that
// is UTF-8 as UTF-8, and any other bytes as they come.
TEST(ZimKorListing, TheNameTextIsTakenInTheTerminalsCharacters)
{
    TempDir dir;
    std::vector<UserRecord> users = generate_users(3, 5);
    set_text(users[1].username, "Hans M\x81ller");  // u with diaeresis
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    const char* const LACKING = "zim_kor: --name: code page 437 has no '\xE2\x82\xAC' (U+20AC) (see zim_kor --help)\n";
    const struct {
        const char* name;
        std::vector<std::string> env;
        bool empty_env;
        int status;
        const char* err;  // nullptr: the one user found, nothing on standard error
    } cases[] = {
        {"M\xC3\xBCller", UTF8_LOCALE, false, 0, nullptr},
        {"M\xC3\xBCller", ASCII_LOCALE, false, 0, nullptr},
        {"M\xC3\xBCller", {"LC_ALL=POSIX"}, false, 0, nullptr},
        {"M\xC3\xBCller", {}, true, 0, nullptr},
        {"M\x81ller", ASCII_LOCALE, false, 0, nullptr},
        {"M\x81ller", {}, true, 0, nullptr},
        {"M\xE2\x82\xACller", UTF8_LOCALE, false, 64, LACKING},
        {"M\xE2\x82\xACller", ASCII_LOCALE, false, 64, LACKING},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.name) + (c.empty_env ? " with no locale" : " under " + c.env[0]);
        const PlainRun r = run_plain({.words = {"-l", std::string("--name=") + c.name, "--format=jsonl", "USERS.DAT"},
                                      .cwd = dir.path(), .env = c.env, .empty_env = c.empty_env});
        EXPECT_EQ(r.status, c.status) << where << ": " << r.err;
        if (c.err == nullptr) {
            EXPECT_EQ(r.out.rfind("{\"record\":2,\"username\":\"Hans M\xC3\xBCller\"", 0), 0u) << where << ": " << r.out;
            EXPECT_EQ(line_count(r.out), 1u) << where << ": " << r.out;
            EXPECT_EQ(r.err, "") << where;
        } else {
            EXPECT_EQ(r.out, "") << where;
            EXPECT_EQ(r.err, c.err) << where;
        }
    }
}

TEST(ZimKorListing, TableEscapesControlBytesAndAlignsItsColumns)
{
    TempDir dir;
    const std::vector<UserRecord> users = every_byte_users();
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    for (const auto& env : {UTF8_LOCALE, ASCII_LOCALE}) {
        const PlainRun r = list(dir, {}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string bytes;
        // Only the verdict matters here: the table must be readable as UTF-8 and use no character
        // outside the code page, in either locale.
        EXPECT_TRUE(cp437_bytes(r.out, bytes)) << env[0];
        for (char ch : r.out)
            EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << env[0] << " byte " << int(ch);
        // A line feed in a name must not split its row, so there is one line for the header and
        // one for each user.
        EXPECT_EQ(line_count(r.out), users.size() + 1);
        // Record 1's name starts at byte 0: \x00\x01... and then the
        // printable bytes of the first record's name, beyond 0x1F.
        EXPECT_NE(r.out.find("\\x00\\x01\\x02"), std::string::npos) << env[0];
        EXPECT_NE(r.out.find("\\x7f"), std::string::npos) << env[0];
        EXPECT_NE(r.out.find("Bob \"the\", ok  "), std::string::npos) << env[0];
        if (env == ASCII_LOCALE) {
            EXPECT_TRUE(plain_ascii(r.out, "\n"));
        }
    }

    // Without control bytes every row is as wide as the header, and the
    // numbers end where their headers end.
    TempDir plain;
    make_user_file(plain, 40, 4);
    const PlainRun r = list(plain, {}, UTF8_LOCALE);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 41u);
    // Counts characters, not bytes, by leaving out the UTF-8 continuation bytes: C3 BC is one.
    auto width = [](const std::string& line) {
        size_t n = 0;
        for (char ch : line)
            n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        return n;
    };
    for (const std::string& line : lines)
        EXPECT_EQ(width(line), width(lines[0])) << line;
    // The last header is nine characters long and has no blanks after it. With all rows equally
    // wide, the numbers below it end in the same column.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 9), "Time used");
}

TEST(ZimKorListing, AReaderThatGoesEndsQuietlyAndAFailedWriteDoesNot)
{
    TempDir dir;
    make_user_file(dir, 50000, 2);  // far more than a pipe holds
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-l", "USERS.DAT"}, {"-l", "--format=csv", "USERS.DAT"},
          {"-n", "USERS.DAT", "100", "1"}}) {
        std::string first_line;
        // Reads a byte at a time up to the first line feed and then stops, with most of the output
        // still to be written.
        const PlainRun gone = run_plain({.words = words, .cwd = dir.path(), .read_stdout = [&](int fd) {
                                             char ch;
                                             while (read(fd, &ch, 1) == 1 && ch != '\n')
                                                 first_line += ch;
                                         }});
        // A reader that has seen enough, such as head, is no error: status 0 and no message, for
        // the listings and for the -n run.
        EXPECT_EQ(gone.status, 0) << words[1] << gone.err;
        EXPECT_EQ(gone.err, "") << words[1];
        EXPECT_FALSE(first_line.empty()) << words[1];

        // /dev/full opens like any file, but writes to it fail for lack of space, so the error can
        // only show once output is written.
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const PlainRun failed = run_plain({.words = words, .cwd = dir.path(), .stdout_fd = full});
        close(full);
        // Status 5 and the system's own reason tell this apart from the reader that left, though
        // both runs lose output.
        EXPECT_EQ(failed.status, 5) << words[1];
        EXPECT_EQ(failed.err, "zim_kor: cannot write standard output: No space left on device\n") << words[1];
    }
}

// A user file of 100 or 130 bytes: what follows the last whole record is
// no user. The runs that report say so on standard error, and a replace
// keeps those bytes; a run without -v says nothing.
TEST(ZimKorListing, BytesAfterTheLastWholeRecordAreToldAndKept)
{
    std::vector<UserRecord> users = generate_users(1, 4);
    users[0].security = 10;  // so the replace changes it
    const struct {
        std::string bytes;
        const char* line;
    } files[] = {
        {std::string(100, 'x'), "zim_kor: USERS.DAT: 100 bytes after its 0 whole records, kept as they are\n"},
        {bytes_of(users) + "zz", "zim_kor: USERS.DAT: 2 bytes after its 1 whole record, kept as they are\n"},
    };
    const std::vector<std::vector<std::string>> telling = {
        {"-l", "USERS.DAT"}, {"-n", "USERS.DAT", "10", "20"}, {"-v", "USERS.DAT", "10", "20"},
        {"-n", "--levels-from=COPY.DAT", "USERS.DAT"}, {"-v", "--levels-from=COPY.DAT", "USERS.DAT"}};
    for (const auto& f : files) {
        for (const std::vector<std::string>& words : telling) {
            SCOPED_TRACE(words[0] + " " + words[1] + " on " + std::to_string(f.bytes.size()) + " bytes");
            TempDir dir;
            write_bytes(dir.file("USERS.DAT"), f.bytes);
            write_bytes(dir.file("COPY.DAT"), f.bytes);
            const PlainRun r = run_plain({.words = words, .cwd = dir.path()});
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_GE(r.err.size(), std::string(f.line).size()) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - std::string(f.line).size()), f.line) << r.err;
            const std::string now = read_file(dir.file("USERS.DAT"));
            EXPECT_EQ(now.substr(now.size() - f.bytes.size() % RECORD_SIZE),
                      f.bytes.substr(f.bytes.size() - f.bytes.size() % RECORD_SIZE));
        }
        TempDir dir;
        write_bytes(dir.file("USERS.DAT"), f.bytes);
        EXPECT_EQ(run_plain({.words = {"USERS.DAT", "10", "20"}, .cwd = dir.path()}).err, "");
    }
}

}  // namespace
