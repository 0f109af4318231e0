// The options of the real zim_kor, run without a terminal: a table of
// command lines against their statuses, outputs and the user files'
// bytes, and the dry run's count against a real run's over random files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty/plain_run.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/named_users.h"
#include "tests/support/user_bytes.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/files.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

// Rows with no user file compare their whole output with this text, so its spelling and the blank
// line at the end are part of what must not change.
constexpr char SYNTAX[] =
    "SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'\n"
    "('search' and 'replace' levels are optional and must be enterd as digits!)\n"
    "\n";

// Only the first line of the help: the rows that use it check how the output begins, so the option
// list below it can grow without a change here.
constexpr char USAGE[] = "Usage: zim_kor [OPTION]... USERFILE [SEARCH REPLACE]\n";
constexpr char VERSION[] =
    "zim_kor 2.0\n"
    "Copyright the zim_kor developers\n"
    "License MIT <https://opensource.org/license/mit>; there is NO WARRANTY.\n";
// Looked for inside the error line, not compared with all of it; the word that was refused may
// stand before it.
constexpr char MISPLACED[] = "after the user file: options come before the user file";

// "smith" in records 1 and 3; level 10 in records 1 and 5; one reserved.
const Named PEOPLE[] = {
    {"JOHN SMITH", 10}, {"Mary Jones", 20}, {"Peter Smithers", 20},
    {"Kees Bakker", -1}, {"Linda de Vries", 10}, {"Tom Brown", 50},
};

// PEOPLE has six records, yet the total is 5: record 4 has the reserved level -1 and is not
// counted. Level 10 stands in records 1 and 5, which gives the two lines and the "2 of 5". A
// change to PEOPLE changes this text, and the counts and record numbers in CASES too.
constexpr char PREVIEW_10_20[] =
    "      1  JOHN SMITH                       10 -> 20\n"
    "      5  Linda de Vries                   10 -> 20\n"
    "2 of 5 records would change\n";

std::vector<UserRecord> sample_users() { return named_users(PEOPLE, 5); }

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
size_t line_count(const std::string& text)
{
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    return lines;
}

// OUT_EXACT compares the whole output; OUT_STARTS only its beginning, and such a row can pin down
// the rest by its number of lines.
enum OutCheck { OUT_EXACT, OUT_STARTS };

// One command line and all it may leave behind: status, both outputs, and the bytes of the user
// files. A row with rewritten set expects that file alone to change; one without it expects both
// files untouched.
struct Case {
    std::vector<std::string> words;
    int status;
    OutCheck out_check;
    std::string out;
    int out_lines;         // -1: any count
    // With "" the text search matches anything, but the line must still begin with the program's
    // name and be the only one.
    const char* err;       // nullptr: nothing; else one line holding this ("": any line)
    const char* rewritten; // the file a replace rewrites, or nullptr
    // Read only when rewritten is set. These are the levels the program works with, not the words
    // typed: the row with "abc" and "99" has 0 and 99 here. No sample user has level 0, so that
    // file comes out unchanged.
    int from, to;
};

const Case CASES[] = {
    {{"--help"}, 0, OUT_STARTS, USAGE, -1, nullptr, nullptr, 0, 0},
    {{"-h"}, 0, OUT_STARTS, USAGE, -1, nullptr, nullptr, 0, 0},
    {{"--help", "USERS.DAT", "10", "20"}, 0, OUT_STARTS, USAGE, -1, nullptr, nullptr, 0, 0},
    {{"-h", "USERS.DAT", "10", "20"}, 0, OUT_STARTS, USAGE, -1, nullptr, nullptr, 0, 0},
    {{"--", "-h", "10", "20"}, 1, OUT_EXACT, "", -1, "-h", nullptr, 0, 0},
    {{"--version"}, 0, OUT_EXACT, VERSION, -1, nullptr, nullptr, 0, 0},
    // The dry run, alone and with -v, short, long and abbreviated.
    {{"-n", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, PREVIEW_10_20, -1, nullptr, nullptr, 0, 0},
    {{"--dry-run", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, PREVIEW_10_20, -1, nullptr, nullptr, 0, 0},
    {{"--dry", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, PREVIEW_10_20, -1, nullptr, nullptr, 0, 0},
    {{"-nv", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, PREVIEW_10_20, -1,
     "USERS.DAT: 2 of 5 records would change, level 10 to 20", nullptr, 0, 0},
    {{"-n", "USERS.DAT", "-1", "20"}, 0, OUT_EXACT, "0 of 5 records would change\n", -1, nullptr, nullptr, 0, 0},
    {{"-n", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "--dry-run needs", nullptr, 0, 0},
    {{"-n", "USERS.DAT", "10"}, 64, OUT_EXACT, "", -1, "--dry-run needs", nullptr, 0, 0},
    {{"-n", "USERS.DAT", "10", "20", "30"}, 64, OUT_EXACT, "", -1, "--dry-run needs", nullptr, 0, 0},
    {{"-n", "NOFILE.DAT", "10", "20"}, 1, OUT_EXACT, "", -1, "cannot open NOFILE.DAT", nullptr, 0, 0},
    // The unattended replace: silent, or one summary line with -v.
    {{"USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 10, 20},
    {{"-v", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, "USERS.DAT: 2 of 5 records changed, level 10 to 20",
     "USERS.DAT", 10, 20},
    {{"--verbose", "--", "USERS.DAT", "50", "7"}, 0, OUT_EXACT, "", -1,
     "USERS.DAT: 1 of 5 records changed, level 50 to 7", "USERS.DAT", 50, 7},
    // The way of the commit, named or the default, and said by -v.
    {{"-v", "--in-place", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1,
     "USERS.DAT: 2 of 5 records changed, level 10 to 20, written in place (--in-place)", "USERS.DAT", 10, 20},
    {{"-v", "--rename", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1,
     "USERS.DAT: 2 of 5 records changed, level 10 to 20, renamed into place (--rename)", "USERS.DAT", 10, 20},
    {{"-v", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1,
     "USERS.DAT: 2 of 5 records changed, level 10 to 20, written in place (the default)", "USERS.DAT", 10, 20},
    {{"-v", "USERS.DAT", "77", "20"}, 0, OUT_EXACT, "", -1,
     "USERS.DAT: 0 of 5 records changed, level 77 to 20, nothing written (no level changed)", "USERS.DAT", 77, 20},
    {{"--in-place", "--rename", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1,
     "--in-place and --rename do not go together", nullptr, 0, 0},
    // --wait: seconds, fractions allowed, 0 for one try, at most a day;
    // anything else is refused before anything is read, naming the word.
    {{"--wait=0", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 10, 20},
    {{"--wait=0.25", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 10, 20},
    {{"--wait", ".5", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 10, 20},
    {{"--wait=86400", "USERS.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 10, 20},
    {{"--wait=-1", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: '-1' is negative", nullptr, 0, 0},
    {{"--wait=-0.5", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: '-0.5' is negative", nullptr, 0, 0},
    {{"--wait=abc", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: 'abc' is not a number of seconds",
     nullptr, 0, 0},
    {{"--wait=", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: '' is not a number of seconds", nullptr,
     0, 0},
    {{"--wait=1e3", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: '1e3' is not a number of seconds",
     nullptr, 0, 0},
    {{"--wait=1.5.2", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1,
     "--wait: '1.5.2' is not a number of seconds", nullptr, 0, 0},
    {{"--wait=3s", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--wait: '3s' is not a number of seconds",
     nullptr, 0, 0},
    {{"--wait=86400.5", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1,
     "--wait: '86400.5' seconds is more than a day", nullptr, 0, 0},
    {{"--wait=99999999999999999999", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1,
     "--wait: '99999999999999999999' seconds is more than a day", nullptr, 0, 0},
    {{"--wait"}, 64, OUT_EXACT, "", -1, "option '--wait' needs a value", nullptr, 0, 0},
    // The listing and its filters.
    {{"-l", "USERS.DAT"}, 0, OUT_STARTS, " Record  Username  ", 7, nullptr, nullptr, 0, 0},
    {{"--list", "--format=csv", "USERS.DAT"}, 0, OUT_STARTS, "record,username,city_state,", 7, nullptr, nullptr, 0, 0},
    {{"-l", "--format", "jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":1,\"username\":\"JOHN SMITH\",", 6,
     nullptr, nullptr, 0, 0},
    {{"-l", "--format", "json", "USERS.DAT"}, 0, OUT_STARTS, "[\n{\"record\":1,\"username\":\"JOHN SMITH\",", 8,
     nullptr, nullptr, 0, 0},
    {{"-l", "--name=smith", "--format=jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":1,", 2, nullptr, nullptr, 0, 0},
    {{"-l", "--level=10", "--format=csv", "USERS.DAT"}, 0, OUT_STARTS, "record,", 3, nullptr, nullptr, 0, 0},
    {{"-l", "--level", "-1", "--format=jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":4,", 1, nullptr, nullptr, 0, 0},
    {{"-l", "--name=SMITH", "--level=10", "--format=jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":1,", 1,
     nullptr, nullptr, 0, 0},
    {{"-l", "--name=nobody", "--format=json", "USERS.DAT"}, 0, OUT_EXACT, "[]\n", -1, nullptr, nullptr, 0, 0},
    {{"-lv", "--name=nobody", "USERS.DAT"}, 0, OUT_STARTS, " Record", 1, nullptr, nullptr, 0, 0},
    {{"-l", "NOFILE.DAT"}, 1, OUT_EXACT, "", -1, "cannot open NOFILE.DAT", nullptr, 0, 0},
    {{"-l", "--format=xml", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "unknown format 'xml'", nullptr, 0, 0},
    {{"-l", "--format"}, 64, OUT_EXACT, "", -1, "option '--format' needs a value", nullptr, 0, 0},
    {{"-l", "--name"}, 64, OUT_EXACT, "", -1, "option '--name' needs a value", nullptr, 0, 0},
    {{"--name=smith", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "'--name' does not go with the menu", nullptr, 0, 0},
    {{"--record=1", "USERS.DAT", "10"}, 64, OUT_EXACT, "", -1, "'--record' does not go with the menu", nullptr, 0, 0},
    {{"--level=10", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "'--level' goes with --list", nullptr, 0, 0},
    {{"-l", "--record=2-3,9", "--format=jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":2,", 2, nullptr, nullptr, 0, 0},
    {{"-l", "--record=4", "--name=kees", "--format=jsonl", "USERS.DAT"}, 0, OUT_STARTS, "{\"record\":4,", 1, nullptr,
     nullptr, 0, 0},
    // A bad --record list is refused before the user file is even opened.
    {{"--record=0", "NOFILE.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "--record=0: '0' is no record", nullptr, 0, 0},
    {{"-n", "--record=1,3-1", "NOFILE.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "'3-1' runs backwards", nullptr, 0, 0},
    {{"--record=5-", "NOFILE.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "'5-' is open", nullptr, 0, 0},
    {{"--record=", "NOFILE.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "the list is empty", nullptr, 0, 0},
    {{"-l", "--record=18446744073709551617", "NOFILE.DAT"}, 64, OUT_EXACT, "", -1, "past the largest record number",
     nullptr, 0, 0},
    {{"--record=x", "--levels-from=NOFILE.DAT", "NOFILE.DAT"}, 64, OUT_EXACT, "", -1,
     "'x' is not a record number", nullptr, 0, 0},
    {{"--format=csv", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "'--format' goes with --list", nullptr, 0, 0},
    {{"-l", "-n", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "do not go together", nullptr, 0, 0},
    {{"-l", "USERS.DAT", "10"}, 64, OUT_EXACT, "", -1, "--list takes the user file alone", nullptr, 0, 0},
    {{"-l", "USERS.DAT", "--name=smith"}, 64, OUT_EXACT, "", -1, "--list takes the user file alone", nullptr, 0, 0},
    // Options the program does not know.
    {{"--foo", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "unknown option '--foo'", nullptr, 0, 0},
    {{"--foo=bar", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "unknown option '--foo'", nullptr, 0, 0},
    {{"-x", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "unknown option '-x'", nullptr, 0, 0},
    {{"-nx", "USERS.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "unknown option '-x'", nullptr, 0, 0},
    {{"--list=yes", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "option '--list' takes no value", nullptr, 0, 0},
    {{"--l", "USERS.DAT"}, 64, OUT_EXACT, "", -1, "ambiguous option '--l'", nullptr, 0, 0},
    {{"-DASH.DAT", "10", "20"}, 64, OUT_EXACT, "", -1, "unknown option '-D'", nullptr, 0, 0},
    // After the user file a word that can only be an option is refused
    // before anything is read or made; a dash and a digit is a level, and
    // so is every other word, through the level rule.
    {{"USERS.DAT", "-n", "10", "20"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "10", "-v"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "-n", "10"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "10", "--dry-run"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "-x", "10"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "10", "20", "-v"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    {{"USERS.DAT", "-"}, 2, OUT_EXACT, "", -1, "", nullptr, 0, 0},
    {{"USERS.DAT", "50", "-5"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 50, -5},
    {{"USERS.DAT", "20", "-32000"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 20, -32000},
    {{"USERS.DAT", "abc", "99"}, 0, OUT_EXACT, "", -1, nullptr, "USERS.DAT", 0, 99},
    {{"-n", "USERS.DAT", "-1", "-5"}, 0, OUT_EXACT, "0 of 5 records would change\n", -1, nullptr, nullptr, 0, 0},
    {{"--", "USERS.DAT", "10", "-v"}, 64, OUT_EXACT, "", -1, MISPLACED, nullptr, 0, 0},
    // -- reaches a user file whose name begins with -.
    {{"--", "-DASH.DAT", "10", "20"}, 0, OUT_EXACT, "", -1, nullptr, "-DASH.DAT", 10, 20},
    {{"-n", "--", "-DASH.DAT", "10", "20"}, 0, OUT_EXACT, PREVIEW_10_20, -1, nullptr, nullptr, 0, 0},
};

// The words are joined by single spaces without quotes, enough to find the row in CASES when a
// check fails.
std::string label_of(const Case& c)
{
    std::string label = "zim_kor";
    for (const std::string& w : c.words)
        label += " " + w;
    return label;
}

// Holds the error output of one run against its row: nothing at all, or exactly one line under the
// program's name that contains the row's text.
void expect_error_line(const std::string& err, const Case& c, const std::string& label)
{
    if (c.err == nullptr) {
        EXPECT_EQ(err, "") << label;
        return;
    }
    // rfind from position 0 can match only at the very start, so this asks whether the text begins
    // so. It is also the check that catches an empty error output: there the newline check below
    // would compare npos with 0 - 1, which are equal.
    EXPECT_EQ(err.rfind("zim_kor: ", 0), 0u) << label << ": " << err;
    // The first newline must be the last character, which means one line, and a finished one.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << label << ": " << err;
    EXPECT_NE(err.find(c.err), std::string::npos) << label << ": " << err;
    // The rows with status 64 are command lines refused as wrongly put together; their message
    // must also point to the help.
    if (c.status == 64) {
        EXPECT_NE(err.find("zim_kor --help"), std::string::npos) << label << ": " << err;
    }
}

// No user file: the bare program writes its syntax text to standard
// output; after options that text, and a line pointing at --help, go to
// standard error, so a listing sent to a file never holds it.
TEST(ZimKorOptions, AMissingUserFileGivesTheSyntaxTextAndStatus9)
{
    const std::string POINTER = "zim_kor: no user file after the options (see zim_kor --help)\n";
    const struct {
        std::vector<std::string> words;
        const char* out;
        std::string err;
    } cases[] = {
        {{}, SYNTAX, ""},
        {{"--"}, "", SYNTAX + POINTER},
        {{"-n"}, "", SYNTAX + POINTER},
        {{"-l", "--format=csv"}, "", SYNTAX + POINTER},
        {{"-v", "--"}, "", SYNTAX + POINTER},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const PlainRun r = run_plain({.words = c.words, .cwd = dir.path()});
        std::string label = "zim_kor";
        for (const std::string& w : c.words)
            label += " " + w;
        EXPECT_EQ(r.status, 9) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST(ZimKorOptions, CommandLinesAgainstStatusesOutputsAndFiles)
{
    // Shared by all rows and never changed: the files are written from it, and the expected bytes
    // are worked out from it.
    const std::vector<UserRecord> users = sample_users();
    for (const Case& c : CASES) {
        const std::string label = label_of(c);
        TempDir dir;
        // Both files are there for every row, also when the command names one or neither, so a
        // write to the wrong file shows up.
        ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
        ASSERT_TRUE(write_user_file(dir.file("-DASH.DAT"), users));
        const PlainRun r = run_plain({.words = c.words, .cwd = dir.path()});

        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        if (c.out_check == OUT_EXACT) {
            EXPECT_EQ(r.out, c.out) << label;
        } else {
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << label << "\n" << r.out;
        }
        // -1 has to be sorted out before the cast, which would turn it into a huge count.
        if (c.out_lines >= 0) {
            EXPECT_EQ(line_count(r.out), static_cast<size_t>(c.out_lines)) << label << "\n" << r.out;
        }
        expect_error_line(r.err, c, label);
        // The expected bytes come from replaced() on the sample users, not from the program. The
        // null test must come before strcmp, since most rows rewrite nothing.
        for (const char* name : {"USERS.DAT", "-DASH.DAT"}) {
            const bool rewritten = c.rewritten != nullptr && std::strcmp(c.rewritten, name) == 0;
            const std::vector<UserRecord> expected =
                rewritten ? replaced(users, static_cast<int16_t>(c.from), static_cast<int16_t>(c.to)) : users;
            EXPECT_EQ(read_file(dir.file(name)), bytes_of(expected)) << label << ": " << name;
        }
        // Whether the run replaced, listed or refused, no working file may stay behind. The names
        // are compared in order, and '-' sorts before 'U'.
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"-DASH.DAT", "USERS.DAT"})) << label;
    }
}

// ---- A narrowed replace --------------------------------------------------

// Replaces of 10 by 20 narrowed by --name and --record: exactly the records
// that pass every filter change, every other byte stays, and the counts
// count the records compared.
TEST(ZimKorOptions, ANarrowedReplaceChangesOnlyTheRecordsThatPass)
{
    const struct {
        std::vector<std::string> words;
        std::string out;
        std::string err;          // the whole of standard error
        std::set<size_t> changed; // record numbers, from 1
    } cases[] = {
        {{"-v", "--name=smith", "USERS.DAT", "10", "20"}, "",
         "zim_kor: USERS.DAT: 1 of 2 records changed (narrowed by --name=\"smith\"), level 10 to 20, written in place "
         "(the default)\n",
         {1}},
        // Record 4 is reserved and 9 lies past the end: one record compared.
        {{"-nv", "--record=4-5,9", "USERS.DAT", "10", "20"},
         "      5  Linda de Vries                   10 -> 20\n1 of 1 records would change\n",
         "zim_kor: USERS.DAT: 1 of 1 records would change (narrowed by --record=4-5,9), level 10 to 20\n", {}},
        {{"-v", "--record=2,5", "--name=DE", "--rename", "USERS.DAT", "10", "20"}, "",
         "zim_kor: USERS.DAT: 1 of 1 records changed (narrowed by --name=\"DE\" --record=2,5), level 10 to 20, renamed "
         "into place (--rename)\n",
         {5}},
        {{"--record=5", "USERS.DAT", "10", "20"}, "", "", {5}},
        {{"-v", "--record=7-100", "USERS.DAT", "10", "20"}, "",
         "zim_kor: USERS.DAT: 0 of 0 records changed (narrowed by --record=7-100), level 10 to 20, nothing written (no "
         "level changed)\n",
         {}},
        {{"-n", "--name=nobody", "USERS.DAT", "10", "20"}, "0 of 0 records would change\n", "", {}},
    };
    const std::vector<UserRecord> users = sample_users();
    for (const auto& c : cases) {
        std::string label = "zim_kor";
        for (const std::string& w : c.words)
            label += " " + w;
        TempDir dir;
        ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
        const PlainRun r = run_plain({.words = c.words, .cwd = dir.path()});
        EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
        std::vector<UserRecord> expected = users;
        for (size_t number : c.changed)
            expected[number - 1].security = 20;
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), bytes_of(expected)) << label;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"USERS.DAT"}) << label;
    }
}

// ---- The dry run against a real run -------------------------------------

struct Preview {
    // The record numbers the dry run printed, counted from 1.
    std::set<long> records;
    // -1 stays when no summary line was found, a value no real count can have.
    long changing = -1, compared = -1;
};

// Reads the format shown in PREVIEW_10_20 back into numbers. From "      5  Linda de Vries ..."
// stol skips the blanks, takes 5 and stops at the next blank. A line that does not begin with a
// number makes it throw, which fails the test.
Preview read_preview(const std::string& out)
{
    Preview p;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The summary has to be picked out first: "2 of 5 records would change" begins with a
        // number too and would go in as record 2.
        if (line.find(" records would change") != std::string::npos) {
            std::sscanf(line.c_str(), "%ld of %ld", &p.changing, &p.compared);
            continue;
        }
        p.records.insert(std::stol(line));
    }
    return p;
}

// Gives the numbers of the changed records, counted from 1 as the program prints them: a
// difference at offset RECORD_SIZE is record 2.
std::set<long> records_that_differ(const std::string& before, const std::string& after)
{
    std::set<long> differ;
    // The condition asks for a whole record, so a shorter piece at the end is not compared.
    for (size_t at = 0; at + RECORD_SIZE <= before.size(); at += RECORD_SIZE)
        if (before.compare(at, RECORD_SIZE, after, at, RECORD_SIZE) != 0)
            differ.insert(static_cast<long>(at / RECORD_SIZE) + 1);
    return differ;
}

TEST(ZimKorOptions, DryRunCountsExactlyWhatTheReplaceChanges)
{
    const int16_t LEVELS[] = {10, 20, 0, 255, -1, -32000, 32767, -32768};
    std::mt19937 random(13);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        TempDir dir;
        std::vector<UserRecord> users = generate_users(std::uniform_int_distribution<long>(0, 400)(random), seed);
        for (UserRecord& u : users)
            u.security = LEVELS[random() % std::size(LEVELS)];
        // Now and then a trailing piece shorter than a record, which is no record.
        const std::string before = bytes_of(users) + std::string(random() % 3 == 0 ? random() % RECORD_SIZE : 0, 'x');
        write_bytes(dir.file("USERS.DAT"), before);
        const int16_t from = LEVELS[random() % std::size(LEVELS)];
        int16_t to = LEVELS[random() % std::size(LEVELS)];
        if (to == from)
            to = static_cast<int16_t>(from ^ 1);
        const std::string label = "seed " + std::to_string(seed) + ": " + std::to_string(from) + " to " + std::to_string(to);
        // Every other seed narrows both runs to a few stretches of records.
        std::vector<std::string> narrowing;
        std::set<long> narrowed_to;
        if (seed % 2 == 0) {
            std::string list;
            for (int stretch = 0; stretch < 3; ++stretch) {
                const long first = 1 + static_cast<long>(random() % 300), last = first + static_cast<long>(random() % 60);
                list += (list.empty() ? "" : ",") + std::to_string(first) + "-" + std::to_string(last);
                for (long n = first; n <= last; ++n)
                    narrowed_to.insert(n);
            }
            narrowing = {"--record=" + list};
        }
        const auto words = [&](const char* option) {
            std::vector<std::string> all = {option};
            all.insert(all.end(), narrowing.begin(), narrowing.end());
            all.insert(all.end(), {"USERS.DAT", std::to_string(from), std::to_string(to)});
            return all;
        };

        const PlainRun dry = run_plain({.words = words("-n"), .cwd = dir.path()});
        ASSERT_EQ(dry.status, 0) << label << dry.err;
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), before) << label;
        const Preview p = read_preview(dry.out);

        const PlainRun real = run_plain({.words = words("-v"), .cwd = dir.path()});
        ASSERT_EQ(real.status, 0) << label << real.err;
        long changed = -1, processed = -1;
        std::sscanf(real.err.c_str(), "zim_kor: USERS.DAT: %ld of %ld records changed", &changed, &processed);
        const std::set<long> differ = records_that_differ(before, read_file(dir.file("USERS.DAT")));

        EXPECT_EQ(p.changing, changed) << label;
        EXPECT_EQ(p.compared, processed) << label;
        EXPECT_EQ(p.changing, static_cast<long>(p.records.size())) << label;
        EXPECT_EQ(p.records, differ) << label;
        for (long number : differ)
            EXPECT_TRUE(narrowing.empty() || narrowed_to.count(number) == 1) << label << ": record " << number;
    }
}

// A dry run must get by with reading alone: it may neither open the user file for writing nor make
// a file beside it. Root is not held back by these modes, so the checks on the directory and the
// bytes at the end are needed as well.
TEST(ZimKorOptions, DryRunNeedsNoWritableFileOrDirectory)
{
    TempDir dir;
    const std::string sub = dir.file("ro");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::vector<UserRecord> users = sample_users();
    ASSERT_TRUE(write_user_file(sub + "/USERS.DAT", users));
    chmod((sub + "/USERS.DAT").c_str(), 0444);
    // Set last, since no file could be made in the directory afterwards. Without write permission
    // nothing can be created there, but it can still be entered and read.
    chmod(sub.c_str(), 0555);
    const PlainRun r = run_plain({.words = {"-nv", "USERS.DAT", "10", "20"}, .cwd = sub});
    // Given back before the checks, so the directory can be emptied again whatever they find;
    // deleting a file needs write permission on its directory.
    chmod(sub.c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, PREVIEW_10_20);
    // Here the whole line is compared, where the table only looks for a part of it.
    EXPECT_EQ(r.err, "zim_kor: USERS.DAT: 2 of 5 records would change, level 10 to 20\n");
    EXPECT_EQ(files_in(sub), std::vector<std::string>{"USERS.DAT"});
    EXPECT_EQ(read_file(sub + "/USERS.DAT"), bytes_of(users));
}

}  // namespace
