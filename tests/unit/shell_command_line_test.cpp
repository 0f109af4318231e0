// The command line: the syntax text, the two roads, --help and --version,
// and the runs that end before the menu.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>

#include "userfile/io_faults.h"
#include "userfile/io_seam.h"

#include "tests/support/child_process.h"
#include "tests/unit/shell_fixture.h"

namespace {

// Runs the whole program inside the test process with run() and judges it by its exit status, its
// message, the console events the script recorded and the bytes left in the user file. The scratch
// directory is the current one, so plain names such as users.dat and ZIM_KOR.OUT mean files in it.
// Program state and script outlast a run, so tests that loop over cases in this process call
// reset_program() at the start of a pass, before they set the terminal or the keys. The signal
// test uses child processes instead, since its handler ends the process.
constexpr char SYNTAX[] =
    "SYNTAX : ZIM_KOR2 [Userfile] 'search level' 'replace level'\n"
    "('search' and 'replace' levels are optional and must be enterd as digits!)\n"
    "\n";

class CommandLine : public ProgramRun {};

// Looks through the events recorded since the script was last reset, so the caller has to reset
// before the run it asks about.
bool cleared()
{
    for (const ScriptEvent& e : script_events())
        if (e.kind == ScriptEventKind::Clear)
            return true;
    return false;
}

struct StdoutCase {
    const char* name;
    bool terminal;
};

// Returns the master side of a new pseudo-terminal, or -1. The caller opens the other side by
// ptsname() and must hold the master open while that side is in use. O_NOCTTY keeps the terminal
// from becoming the test process's controlling one.
int open_terminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    return master;
}

TEST_F(CommandLine, NoUserFileWritesTheSyntaxTextAndEndsWithStatus9)
{
    for (const StdoutCase c : {StdoutCase{"terminal", true}, StdoutCase{"pipe", false}}) {
        reset_program();
        int master = -1, out = -1;
        if (c.terminal) {
            master = open_terminal();
            ASSERT_GE(master, 0);
            out = open(ptsname(master), O_RDWR | O_NOCTTY);
        } else {
            // The case labelled pipe opens /dev/null: all it has to be is something other than a
            // terminal.
            out = open("/dev/null", O_WRONLY);
        }
        ASSERT_GE(out, 0);
        // The run has to find the chosen output on descriptor 1 itself, so the real one is set
        // aside and put back straight after. No check stands between the two dup2 calls, since a
        // failure there would report into the diverted output.
        const int saved = dup(STDOUT_FILENO);
        dup2(out, STDOUT_FILENO);
        const RunResult r = run({});
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(out);
        if (master >= 0)
            close(master);

        EXPECT_EQ(r.status, 9) << c.name;
        // The text comes from the script's own record, not from the terminal or /dev/null. It is
        // the same in both cases; the kind of descriptor shows in the clear event alone.
        EXPECT_EQ(script_stdout(), SYNTAX) << c.name;
        EXPECT_EQ(cleared(), c.terminal) << c.name;
        EXPECT_FALSE(script_console_open()) << c.name;
        EXPECT_EQ(window_state.total, 0) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.name;
    }
}

TEST_F(CommandLine, MissingUserFileEndsWithStatus1NamingIt)
{
    // One word leads to the menu and no keys are scripted, so a run that got as far as the menu
    // would come back as -1, not 1.
    const RunResult r = run({"missing.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.message.find("missing.dat"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
    EXPECT_EQ(window_state.total, 5);  // the title screen stood as it ended
    EXPECT_FALSE(script_console_open());           // but the terminal is back
    EXPECT_TRUE(script_cursor_visible());
    EXPECT_FALSE(exists("ZIM_KOR.OUT"));
    EXPECT_FALSE(exists("missing.dat"));
}

// The program's ending for fatal signals is the console's before the work
// file exists: a signal just before the open that makes it, or between
// that open and the lock (the file there, not yet noted as the run's),
// ends the run with 128 + N and leaves no work file. The scripted console
// catches no signal, so here a handler calls the hook as the terminal
// console's does; with no hook set yet it ends as the bare signal would.
TEST_F(CommandLine, ASignalAsTheWorkFileIsMadeLeavesNoWorkFile)
{
    const struct {
        const char* moment;
        const char* call;
        bool made;  // the work file exists when the signal comes
    } cases[] = {
        {"before the open that makes it", "open", false},
        {"between that open and its lock", "flock", true},
    };
    make_users("users.dat", 5);
    const std::string before = file_bytes("users.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        const int status = in_child_process([&] {
            struct sigaction action {};
            action.sa_handler = [](int signo) {
                if (const ScriptSignalHook hook = script_signal_hook())
                    hook(signo);
                ::_exit(128 + signo);  // no hook: nothing is cleared
            };
            ::sigaction(SIGTERM, &action, nullptr);
            const bool made = c.made;
            io_before(c.call, 1, [made] {
                if (exists("ZIM_KOR.OUT") != made)
                    ::_exit(97);  // not the moment meant
                ::raise(SIGTERM);
            });
            return run({"--rename", "users.dat", "10", "42"}).status;
        });
        EXPECT_EQ(status, 128 + SIGTERM);
        EXPECT_FALSE(exists("ZIM_KOR.OUT"));
        EXPECT_EQ(file_bytes("users.dat"), before);
    }
}

// The words are what follows the program name, so a user file with two levels makes three.
struct RoadCase {
    std::vector<std::string> words;
    bool menu;
};

TEST_F(CommandLine, TwoLevelsMakeABatchRunAndAnyOtherCountTheMenu)
{
    const RoadCase cases[] = {
        {{"users.dat"}, true},
        {{"users.dat", "10"}, true},
        {{"users.dat", "10", "20"}, false},
        {{"users.dat", "10", "20", "30"}, true},
        {{"users.dat", "10", "20", "30", "40"}, true},
    };
    for (const RoadCase& c : cases) {
        reset_program();
        const std::vector<UserRecord> users = make_users("users.dat", 60);
        const std::string label = std::to_string(c.words.size()) + " words";
        // End and Enter take the menu's last entry, which ends the run. The batch case gets no
        // keys, so a wait for one would turn its status into -1.
        if (c.menu)
            script_keys({K_END, K_ENTER});
        const RunResult r = run(c.words);

        EXPECT_EQ(r.status, 0) << label;
        ASSERT_GE(script_events().size(), 1u) << label;
        if (c.menu) {
            // One wait for each scripted key: no prompt came up besides the menu.
            ASSERT_EQ(key_waits(), 2) << label;
            // The first entry begins at row 8, column 6, and 36 columns take in part of its 54.
            // The spelling is the screen's own and has to match it.
            EXPECT_EQ(screen_text(script_key_wait_screens()[0], 8, 6, 36),
                      "Search & replace sertain levels in t")
                << label;
            EXPECT_EQ(file_bytes("users.dat"), bytes_of(users)) << label;
        } else {
            EXPECT_EQ(key_waits(), 0) << label;
            EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, 10, 20))) << label;
        }
        EXPECT_FALSE(exists("ZIM_KOR.OUT")) << label;
    }
}

TEST_F(CommandLine, OneLevelIsIgnoredAndTheMenusReplaceAsksForBoth)
{
    const std::vector<UserRecord> users = make_users("users.dat", 80);
    // The bar starts on entry 0, so pick_entry(0) is a lone Enter. The two levels follow, each
    // closed by Enter, and End with Enter leaves the menu.
    script_keys(pick_entry(0) + typed("20") + typed("30") + std::vector{K_END, K_ENTER});
    EXPECT_EQ(run({"users.dat", "10"}).status, 0);
    EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, 20, 30)));
    // 20 and not 10: the level from the command line did not stay behind as the search level.
    EXPECT_EQ(search_security, 20);
}

TEST_F(CommandLine, BatchLevelsAreReadAsNumbersWithoutRefusal)
{
    struct LevelCase {
        const char* search;
        const char* replace;
        int16_t from, to;
    };
    // A leading blank or plus sign is accepted, reading stops at the first character that is no
    // digit, and a word without digits gives 0. The result is then cut to 16 signed bits: 65566 -
    // 65536 = 30, and 40000 - 65536 = -25536.
    const LevelCase cases[] = {
        {" 10", "+7", 10, 7},
        {"20abc", "abc", 20, 0},
        {"65566", "-1", 30, -1},
        {"99", "40000", 99, -25536},
    };
    for (const LevelCase& c : cases) {
        reset_program();
        const std::vector<UserRecord> users = make_users("users.dat", 100);
        EXPECT_EQ(run({"users.dat", c.search, c.replace}).status, 0) << c.search;
        EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, c.from, c.to))) << c.search;
    }
}

TEST_F(CommandLine, BatchRunWithoutATerminalChangesTheFileAlike)
{
    std::string with_terminal;
    // The pass with a terminal must go first, because it fills with_terminal for the other to be
    // compared with. Both passes start from the same 130 records, as count and seed are equal, so
    // a difference can come from the run alone.
    for (const bool terminal : {true, false}) {
        reset_program();
        script_set_terminal(terminal);
        make_users("users.dat", 130);
        EXPECT_EQ(run({"users.dat", "10", "99"}).status, 0) << terminal;
        EXPECT_FALSE(exists("ZIM_KOR.OUT")) << terminal;
        EXPECT_EQ(key_waits(), 0) << terminal;
        if (terminal)
            with_terminal = file_bytes("users.dat");
        else
            EXPECT_EQ(file_bytes("users.dat"), with_terminal);
    }
}

// The title, the frames and the closes pause for the eye; a run from cron
// asks for the same pauses and spends no time on them.
TEST_F(CommandLine, BatchRunWithoutATerminalSpendsNoTimeOnItsPauses)
{
    std::vector<int> asked_with_terminal;
    for (const bool terminal : {true, false}) {
        reset_program();
        script_set_terminal(terminal);
        make_users("users.dat", 30);
        ASSERT_EQ(run({"users.dat", "10", "99"}).status, 0) << terminal;
        std::vector<int> asked;
        long total = 0;
        for (const ScriptEvent& e : script_events())
            if (e.kind == ScriptEventKind::Pause) {
                asked.push_back(e.ms);
                total += e.ms;
            }
        if (terminal) {
            // Title 3 x 50, frames 7 x 50, closes 9 x 30, shut-down 7 x 75.
            EXPECT_EQ(total, 1295);
            // The script's clock holds the time really spent, the events the time asked for. Here
            // the two agree; without a terminal the clock stays at 0.
            EXPECT_EQ(script_clock(), total);
            asked_with_terminal = asked;
        } else {
            // Comparing the lists and not their sums makes the number, order and length of the
            // pauses agree.
            EXPECT_EQ(asked, asked_with_terminal);
            EXPECT_EQ(script_clock(), 0);
        }
    }
}

// A run that did its work but must warn its caller says so in its status.
TEST_F(CommandLine, ABatchRunDoneWithAWarningEndsWithStatus4)
{
    const struct {
        const char* what;
        const char* call;
        int nth;
        bool work_file_left;
    } cases[] = {
        {"the directory cannot be synced after the rename", "fsync", 3, false},
        {"the work file cannot be removed at the end", "unlink", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program();
        std::filesystem::remove("ZIM_KOR.OUT");
        const std::vector<UserRecord> users = make_users("users.dat", 40);
        io_fail_named(c.call, c.nth, EIO);
        EXPECT_EQ(run({"--rename", "users.dat", "10", "99"}).status, EXIT_WARNING);
        io_seam_reset();
        EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, 10, 99)));
        EXPECT_EQ(exists("ZIM_KOR.OUT"), c.work_file_left);
    }
}

TEST_F(CommandLine, MenuWithoutATerminalEndsWithStatus2BeforeOpeningAnything)
{
    const struct {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"users.dat"}, "zim_kor: the menu needs a terminal; give both levels for a batch run"},
        {{"users.dat", "10"}, "zim_kor: user file users.dat, then 1 word; unattended, a replace takes exactly 2"},
    };
    for (const auto& [words, message] : cases) {
        reset_program();
        script_set_terminal(false);
        const std::vector<UserRecord> users = make_users("users.dat", 10);
        const RunResult r = run(words);
        EXPECT_EQ(r.status, EXIT_NO_TERMINAL);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(key_waits(), 0);
        EXPECT_FALSE(exists("ZIM_KOR.OUT"));
        EXPECT_EQ(file_bytes("users.dat"), bytes_of(users));
    }
}

// Curses can refuse a terminal whose type looked usable: the menu would
// then read Esc for ever from no keyboard. A batch run needs no terminal.
TEST_F(CommandLine, ATerminalCursesRefusesEndsTheMenuWithStatus2)
{
    const char* const saved = std::getenv("TERM");
    const std::string saved_term = saved != nullptr ? saved : "";
    setenv("TERM", "vt-refused", 1);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"users.dat"}, std::vector<std::string>{"users.dat", "10", "20"}}) {
        reset_program();
        script_refuse_terminal(true);
        const std::vector<UserRecord> users = make_users("users.dat", 40);
        const bool batch = words.size() == 3;
        const RunResult r = run(words);
        EXPECT_EQ(key_waits(), 0);
        EXPECT_FALSE(exists("ZIM_KOR.OUT"));
        EXPECT_FALSE(script_console_open());
        if (batch) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, 10, 20)));
        } else {
            EXPECT_EQ(r.status, EXIT_NO_TERMINAL);
            EXPECT_EQ(r.message, "zim_kor: curses refused TERM=vt-refused; give both levels for a batch run");
            EXPECT_EQ(file_bytes("users.dat"), bytes_of(users));
        }
    }
    if (saved != nullptr)
        setenv("TERM", saved_term.c_str(), 1);
    else
        unsetenv("TERM");
}

TEST_F(CommandLine, HelpAndVersionPrintAndEndWithStatus0)
{
    for (const char* word : {"--help", "--version"}) {
        reset_program();
        // The two numbers give the line the shape of a batch run, yet the option wins. Taken as a
        // user file, the word would not be found in the empty directory and the run would end with
        // status 1.
        const RunResult r = run({word, "10", "20"});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_FALSE(script_console_open()) << word;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << word;
    }
    // The script was reset before each word, so this is the output of the last one, --version.
    EXPECT_NE(script_stdout().find("zim_kor 2.0\nCopyright the zim_kor developers\n"), std::string::npos)
        << script_stdout();
    reset_program();
    run({"--help"});
    const std::string help = script_stdout();
    EXPECT_EQ(help.rfind("Usage: zim_kor [OPTION]... USERFILE", 0), 0u) << help;
    // The space after the number ends it: without it, 1 would also be found at the start of the
    // 128+N line.
    for (const char* status : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "9 ", "128+N "})
        EXPECT_NE(help.find("\n  " + std::string(status)), std::string::npos) << status;
}

TEST_F(CommandLine, AUserFileNamedLikeAnOptionIsReachedWithItsDirectory)
{
    // The helpers open the bare name as a plain file. On the command line that word would be the
    // option, and the leading ./ is what makes it a path.
    const std::vector<UserRecord> users = make_users("--help", 20);
    EXPECT_EQ(run({"./--help", "10", "11"}).status, 0);
    EXPECT_EQ(file_bytes("--help"), bytes_of(replaced(users, 10, 11)));
    EXPECT_EQ(script_stdout(), "");
}

}  // namespace
