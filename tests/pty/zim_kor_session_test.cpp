// The real zim_kor in a pseudo-terminal, driven with the keys an xterm
// sends: the whole menu, the batch run with and without a terminal, and
// the ends before the menu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/named_users.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

constexpr char SYNTAX[] =
    "SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'\n"
    "('search' and 'replace' levels are optional and must be enterd as digits!)\n"
    "\n";

constexpr int XTERM_DARK_GREY = 8;   // the shadow's foreground
constexpr int XTERM_BRIGHT_WHITE = 15;

// Two names hold "smith"; level 30 is held once; level 10 three times,
// one of them beside a record the replace passes over.
const Named PEOPLE[] = {
    {"JOHN SMITH", 10}, {"Mary Jones", 20},   {"Peter Smithers", 10},  {"Anne Visser", 30},
    {"Sysop", 255},     {"Kees Bakker", -1},  {"Linda de Vries", 10}, {"Tom Brown", 50},
};

std::vector<UserRecord> sample_users() { return named_users(PEOPLE, 3); }

std::string write_users(const TempDir& dir, const std::vector<UserRecord>& users)
{
    const std::string path = dir.file("USERS.DAT");
    EXPECT_TRUE(write_user_file(path, users));
    return path;
}

PtyOptions options(std::vector<std::string> argv, const TempDir& dir)
{
    PtyOptions o;
    o.argv = std::move(argv);
    o.cwd = dir.path();
    return o;
}

// The menu with its frame drawn in box characters, as xterm shows it.
bool framed_menu_shown(const PtySession& s)
{
    return menu_shown(s) &&
           s.row_text(MENU_FIRST_ROW).find("│Search & replace sertain levels in the entier database│") !=
               std::string::npos;
}

bool work_file_left(const TempDir& dir)
{
    return std::filesystem::exists(dir.file("ZIM_KOR.OUT"));
}

// A form value, as ASCII; the search form's interior begins at screen
// row 7, column 4.
std::string form_text(const PtySession& s, int row, int col, size_t length)
{
    std::string out;
    for (int c = 4 + col; c < 4 + col + static_cast<int>(length); ++c) {
        const char32_t ch = s.cell(7 + row, c).ch;
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return out;
}

// Waits for the whole picture of a match, as a terminal may show a frame
// half drawn.
void expect_match(PtySession& s, const char* searched, const char* number, const char* name)
{
    EXPECT_TRUE(s.wait_until([&] {
        return s.row_text(7).find("press ESC to quit") != std::string::npos &&
               form_text(s, 0, 34, std::strlen(searched)) == searched && form_text(s, 0, 18, 4) == number &&
               form_text(s, 2, 15, std::strlen(name)) == name && s.row_text(14).find("Enter the i.d.") == std::string::npos;
    })) << searched << " " << number << " " << name << "\n" << s.screen_text();
}

void expect_not_found_then_menu(PtySession& s)
{
    ASSERT_TRUE(s.wait_for_text_at(7, "NOT FOUND!!")) << s.screen_text();
    s.send(" ");
    ASSERT_TRUE(s.wait_until([&] { return framed_menu_shown(s); })) << s.screen_text();
}

TEST(ZimKorSession, WholeMenuFromTheKeyboard)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtySession s(options({zim_kor_binary(), path}, dir));

    // The title over the shaded background, its shadow, the menu's bar.
    ASSERT_TRUE(s.wait_until([&] { return framed_menu_shown(s); })) << s.screen_text();
    EXPECT_TRUE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_EQ(s.cell(0, 0).ch, U'░');
    EXPECT_NE(s.row_text(2).find("ZIM_KOR 2.0"), std::string::npos) << s.row_text(2);
    EXPECT_EQ(s.cell(4, 4).fg, XTERM_BRIGHT_WHITE);
    EXPECT_EQ(s.cell(4, 5).fg, XTERM_DARK_GREY);
    EXPECT_EQ(s.cell(2, 77).fg, XTERM_DARK_GREY);
    EXPECT_EQ(s.cell(4, 5).ch, U'░');
    EXPECT_EQ(s.cell(8, 6).fg, 0);

    // Up on the first entry stays; the name search finds two users.
    s.send(std::string(KEY_UP) + KEY_DOWN + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(14, "Enter the i.d. to search for : ")) << s.screen_text();
    s.send(std::string("smith") + KEY_ENTER);
    expect_match(s, "smith", "0001", "JOHN SMITH");
    s.send(" ");
    expect_match(s, "smith", "0003", "Peter Smithers");
    s.send(" ");
    expect_not_found_then_menu(s);

    // The level search, by the menu's first letter this time.
    s.send(std::string("s") + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(14, "Enter the i.d. to search for : ")) << s.screen_text();
    s.send(std::string("30") + KEY_ENTER);
    expect_match(s, "30", "0004", "Anne Visser");
    s.send(" ");
    expect_not_found_then_menu(s);

    // The replace asks for both levels, rewrites the file, and the menu
    // comes back.
    s.send(KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(7, " search on : ")) << s.screen_text();
    s.send(std::string("10") + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(8, " replace with : ")) << s.screen_text();
    s.send(std::string("99") + KEY_ENTER);
    ASSERT_TRUE(s.wait_until([&] { return framed_menu_shown(s); })) << s.screen_text();
    EXPECT_EQ(read_file(path), bytes_of(replaced(users, 10, 99)));

    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.signo, 0);
    EXPECT_TRUE(s.terminal_normal()) << s.output().substr(s.output().size() > 200 ? s.output().size() - 200 : 0);
    EXPECT_FALSE(work_file_left(dir));
    EXPECT_EQ(read_file(path), bytes_of(replaced(users, 10, 99)));
}

// Over ssh with a LANG whose locale was never generated: a letter the
// level prompt does not take is dropped alone, and the Enter after it ends
// the prompt as ever.
TEST(ZimKorSession, ALetterThePromptDoesNotTakeIsDroppedAloneInASingleByteLocale)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtyOptions o = options({zim_kor_binary(), path}, dir);
    o.env = {"LANG=zz_ZZ.UTF-8"};
    PtySession s(o);
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    s.send(KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(7, " search on : ")) << s.screen_text();
    s.send("1\xC3\xA9" "0" + std::string(KEY_ENTER));
    ASSERT_TRUE(s.wait_for_text_at(8, " replace with : ")) << s.screen_text();
    s.send("\xC3\xA9" + std::string("99") + KEY_ENTER);
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    EXPECT_EQ(read_file(path), bytes_of(replaced(users, 10, 99)));
    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(s.terminal_normal());
}

TEST(ZimKorSession, BatchRunInATerminal)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtySession s(options({zim_kor_binary(), path, "10", "20"}, dir));
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_FALSE(work_file_left(dir));
    EXPECT_EQ(read_file(path), bytes_of(replaced(users, 10, 20)));
}

// Narrowed in a terminal, where the form shows the records as they pass:
// only the records that pass are replaced.
TEST(ZimKorSession, NarrowedBatchRunInATerminal)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtySession s(options({zim_kor_binary(), "--record=2-4,999", path, "10", "20"}, dir));
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(s.terminal_normal());
    std::vector<UserRecord> expected = users;
    for (size_t i = 1; i < 4 && i < users.size(); ++i)
        if (users[i].security == 10)
            expected[i].security = 20;
    EXPECT_NE(bytes_of(expected), bytes_of(users));  // the records picked hold the level
    EXPECT_NE(bytes_of(expected), bytes_of(replaced(users, 10, 20)));  // and others hold it too
    EXPECT_EQ(read_file(path), bytes_of(expected));
}

TEST(ZimKorSession, FatalSignalAtTheMenuRemovesTheWorkFileAndRestoresTheTerminal)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtySession s(options({zim_kor_binary(), "--rename", path}, dir));
    ASSERT_TRUE(s.wait_until([&] { return framed_menu_shown(s); })) << s.screen_text();
    ASSERT_TRUE(work_file_left(dir));
    s.signal(SIGTERM);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 128 + SIGTERM);
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_FALSE(work_file_left(dir));
    EXPECT_EQ(read_file(path), bytes_of(users));
}

// The too-small screen takes no key, and says what does end the run: Ctrl-C
// ends it as an interrupt, the terminal restored and the work file gone.
TEST(ZimKorSession, TheTooSmallScreenSaysCtrlCEndsTheRunAndItDoes)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    PtyOptions o = options({zim_kor_binary(), "--rename", path}, dir);
    o.rows = 20;
    o.cols = 60;
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text("Ctrl-C ends the program")) << s.screen_text();
    ASSERT_TRUE(s.wait_for_key_wait());
    s.send("\033q");  // Esc and a letter: no key reaches the program here
    ASSERT_TRUE(s.wait_for_key_wait());
    EXPECT_NE(s.screen_text().find("Terminal too small"), std::string::npos) << s.screen_text();
    s.send("\003");
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 128 + SIGINT);
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_FALSE(work_file_left(dir));
    EXPECT_EQ(read_file(path), bytes_of(users));
}

TEST(ZimKorSession, SyntaxTextOnACleanedScreen)
{
    TempDir dir;
    PtySession s(options({zim_kor_binary()}, dir));
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 9);
    EXPECT_EQ(s.row_text(0).rfind("SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'", 0), 0u)
        << s.screen_text();
    EXPECT_EQ(s.row_text(1).rfind("('search' and 'replace' levels are optional and must be enterd as digits!)", 0), 0u)
        << s.screen_text();
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ZimKorSession, MissingUserFileRestoresTheTerminalAndSaysSoInOneLine)
{
    TempDir dir;
    // The shell only sends standard error to a file; the rest stays on
    // the terminal.
    PtySession s(options({"/bin/sh", "-c", "exec \"$0\" NOFILE.DAT 2>err.txt", zim_kor_binary()}, dir));
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 1);
    EXPECT_TRUE(s.terminal_normal());
    const std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(err.find("NOFILE.DAT"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(work_file_left(dir));
}

// A run as from cron: no terminal at all, no controlling one either.
struct Detached {
    int status;
    std::string out, err;
};

// env: "NAME=value" words set in the run's environment.
Detached run_detached(const std::string& cwd, const std::vector<std::string>& words,
                      std::vector<std::string> env = {})
{
    std::vector<std::string> args = words;
    args.insert(args.begin(), zim_kor_binary());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = cwd + "/.out", err_path = cwd + "/.err";
    ChildProcess program([&] {
        setsid();
        for (std::string& setting : env)
            putenv(setting.data());
        if (chdir(cwd.c_str()) != 0)
            return 126;
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        return 127;
    });
    const int status = program.finish_wait_status();
    Detached d{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return d;
}

TEST(ZimKorDetached, BatchRunWithoutATerminalDoesTheSameWorkSilently)
{
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    write_users(dir, users);
    const Detached d = run_detached(dir.path(), {"USERS.DAT", "10", "20"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(read_file(dir.file("USERS.DAT")), bytes_of(replaced(users, 10, 20)));
    EXPECT_FALSE(work_file_left(dir));
}

// From cron, a level too few or a word too many leaves the program
// nothing to do: it says which file it took and how many words followed,
// and changes nothing.
TEST(ZimKorDetached, AWrongCountOfLevelsWithoutATerminalSaysWhatItFoundAfterWhichFile)
{
    const struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"USERS.DAT"}, "zim_kor: the menu needs a terminal; give both levels for a batch run\n"},
        {{"USERS.DAT", "10"}, "zim_kor: user file USERS.DAT, then 1 word; unattended, a replace takes exactly 2\n"},
        // -b takes no value: numbered is the user file.
        {{"-b", "numbered", "USERS.DAT", "10", "20"},
         "zim_kor: user file numbered, then 3 words; unattended, a replace takes exactly 2\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::vector<UserRecord> users = sample_users();
        write_users(dir, users);
        const Detached d = run_detached(dir.path(), c.words);
        EXPECT_EQ(d.status, 2) << c.words.size();
        EXPECT_EQ(d.err, c.err);
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), bytes_of(users));
        EXPECT_FALSE(work_file_left(dir));
    }
}

// The environment that has a run count its sleeps into a file: the
// counter is preloaded ahead of the sanitizers' runtime, which would
// otherwise refuse to start.
std::vector<std::string> counting_sleeps(const std::string& file)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + ZIM_SLEEP_COUNTER, "ZIM_SLEEP_COUNT=" + file,
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
}

long sleeps_counted(const std::string& file)
{
    // No file: no sleep was counted.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    const long count = error ? 0 : static_cast<long>(size);
    std::filesystem::remove(file, error);
    return count;
}

// A batch run asks for 26 pauses (title, frames, closes, shut-down). In a
// terminal each one sleeps; without one there is nobody to wait for.
TEST(ZimKorDetached, BatchRunWithoutATerminalDoesNotSleep)
{
    constexpr long PAUSES = 26;
    TempDir dir;
    const std::vector<UserRecord> users = sample_users();
    const std::string path = write_users(dir, users);
    const std::string count_file = dir.file(".sleeps");
    const std::vector<std::string> counting = counting_sleeps(count_file);

    PtyOptions in_terminal = options({zim_kor_binary(), path, "10", "20"}, dir);
    in_terminal.env = counting;
    PtySession s(in_terminal);
    ASSERT_TRUE(s.wait_exit().exited);
    EXPECT_GE(sleeps_counted(count_file), PAUSES);

    const Detached d = run_detached(dir.path(), {"USERS.DAT", "20", "10"}, counting);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(sleeps_counted(count_file), 0);
    EXPECT_EQ(read_file(path), bytes_of(replaced(replaced(users, 10, 20), 20, 10)));
}

TEST(ZimKorDetached, EndsBeforeTheMenu)
{
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* out;  // what standard output begins with
        bool whole;       // and is all of it
        bool one_error_line;
    };
    const Case cases[] = {
        {{}, 9, SYNTAX, true, false},
        {{"USERS.DAT"}, 2, "", true, true},
        {{"USERS.DAT", "10"}, 2, "", true, true},
        {{"NOFILE.DAT", "10", "20"}, 1, "", true, true},
        {{"--version"}, 0, "zim_kor 2.0\nCopyright the zim_kor developers\n", false, false},
        {{"--help"}, 0, "Usage: zim_kor ", false, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::vector<UserRecord> users = sample_users();
        write_users(dir, users);
        const std::string label = c.words.empty() ? "no words" : c.words[0] + " +" + std::to_string(c.words.size() - 1);
        const Detached d = run_detached(dir.path(), c.words);
        EXPECT_EQ(d.status, c.status) << label;
        if (c.whole)
            EXPECT_EQ(d.out, c.out) << label;
        else
            EXPECT_EQ(d.out.rfind(c.out, 0), 0u) << label << d.out;
        if (c.one_error_line) {
            EXPECT_EQ(d.err.find('\n'), d.err.size() - 1) << label << d.err;
            EXPECT_EQ(d.err.rfind("zim_kor: ", 0), 0u) << label << d.err;
        }
        else
            EXPECT_EQ(d.err, "") << label;
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), bytes_of(users)) << label;
        EXPECT_FALSE(work_file_left(dir)) << label;
    }
}

}  // namespace
