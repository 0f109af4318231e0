// The real zim_kor's ends with an error line: a terminal type that cannot
// do full-screen output, a terminal curses will not take, standard output
// that does not take the text, a user file whose name holds control bytes,
// a batch run past the file size limit, and a work file that cannot be
// removed at the end. Each must end with its status and one line on
// standard error, and leave the terminal as the shell had it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pty/zim_kor_probe.h"

namespace {

struct Ended {
    PtyExit exit;
    std::string err;  // standard error, whole
    bool terminal_normal;
};

// zim_kor with these words in dir, on the pseudo-terminal, with standard
// error (and whatever else redirects names) sent by the shell, after the
// shell ran the commands of before (limits, say).
Ended run_redirected(const TempDir& dir, const std::string& redirects, const std::vector<std::string>& words,
                     const std::vector<std::string>& env = {}, const std::string& before = "")
{
    PtyOptions o;
    o.argv = {"/bin/sh", "-c", before + "exec \"$0\" \"$@\" 2>err.txt " + redirects, zim_kor_binary()};
    o.argv.insert(o.argv.end(), words.begin(), words.end());
    o.env = env;
    o.cwd = dir.path();
    PtySession s(o);
    const PtyExit end = s.wait_exit();
    return Ended{end, read_file(dir.file("err.txt")), s.terminal_normal()};
}

struct TerminalCase {
    const char* what;
    std::vector<std::string> env;
    const char* line;
};

constexpr char HINT[] = "; give both levels for a batch run\n";

TEST(ZimKorErrors, TheMenuOnATerminalThatCannotDoFullScreenEndsWithStatus2NamingTerm)
{
    const TerminalCase cases[] = {
        {"dumb", {"TERM=dumb"}, "zim_kor: no full-screen output with TERM=dumb"},
        {"unknown", {"TERM=zim-kor-no-such-type"},
         "zim_kor: no full-screen output with TERM=zim-kor-no-such-type"},
        {"unset", {"TERM"}, "zim_kor: no full-screen output: TERM is not set"},
        // The type is fine, but no screen of this size can be set up:
        // curses refuses the terminal only once the program takes it.
        {"refused by curses", {"LINES=100000", "COLUMNS=100000"},
         "zim_kor: curses refused TERM=xterm-256color"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_user_file(dir, 20);
        const std::string before = read_file(dir.file("USERS.DAT"));
        const Ended e = run_redirected(dir, "", {"USERS.DAT"}, c.env);
        ASSERT_TRUE(e.exit.exited) << "still running";
        EXPECT_EQ(e.exit.code, 2);
        EXPECT_EQ(e.err, std::string(c.line) + HINT);
        EXPECT_TRUE(e.terminal_normal);
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "err.txt"}));
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), before);
    }
}

TEST(ZimKorErrors, TextThatStandardOutputDoesNotTakeEndsWithStatus5)
{
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
        const std::string label = words.empty() ? "syntax text" : words[0];
        TempDir dir;
        const Ended e = run_redirected(dir, ">/dev/full", words);
        ASSERT_TRUE(e.exit.exited) << label;
        EXPECT_EQ(e.exit.code, 5) << label;
        EXPECT_EQ(e.err, "zim_kor: cannot write standard output: No space left on device\n") << label;
    }
}

// A size limit below the user file's size (ulimit -f): written in place
// the levels past the limit cannot be written, so the replace is refused
// before anything is made; renamed, the work file cannot grow to a whole
// copy. Either way the user file keeps its old contents.
TEST(ZimKorErrors, ABatchRunPastTheFileSizeLimitEndsWithStatus3AndTheOldFile)
{
    const struct {
        std::vector<std::string> words;
        const char* err;
    } cases[] = {
        {{"USERS.DAT", "10", "77"},
         "zim_kor: USERS.DAT not changed: the file size limit (ulimit -f) of 51200 bytes is below its size, so "
         "its levels cannot all be written\n"},
        {{"--rename", "USERS.DAT", "10", "77"}, "zim_kor: USERS.DAT not changed: work file: File too large\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        make_user_file(dir, 2000, 5);  // 256000 bytes
        const std::string before = read_file(dir.file("USERS.DAT"));
        const Ended e = run_redirected(dir, "", c.words, {}, "ulimit -f 100 && ");  // 51200 bytes
        ASSERT_TRUE(e.exit.exited) << "still running";
        EXPECT_EQ(e.exit.code, 3) << e.err;
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "err.txt"}));
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), before);
    }
}

// The immutable flag on a directory, set while this lives: no entry in it
// can be made or removed, not even by root.
class Immutable {
public:
    explicit Immutable(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY))
    {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            error_ = errno;
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        error_ = set_ ? 0 : errno;
    }
    ~Immutable()
    {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool set() const { return set_; }
    int error() const { return error_; }

private:
    int fd_;
    bool set_ = false;
    int error_ = 0;
};

// With --rename, the work file cannot be removed at the end (its
// directory made immutable while the menu is up): the run ends with the
// warning.
TEST(ZimKorErrors, AWorkFileThatCannotBeRemovedEndsWithStatus4)
{
    TempDir dir;
    make_user_file(dir, 20);
    const std::string before = read_file(dir.file("USERS.DAT"));
    PtyOptions o = zim_kor_in(dir, {});
    o.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>err.txt", zim_kor_binary(), "--rename", "USERS.DAT"};
    PtySession s(o);
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    PtyExit end{};
    {
        const Immutable frozen(dir.path());
        if (!frozen.set())
            GTEST_SKIP() << "the immutable flag was refused here: " << std::strerror(frozen.error());
        s.send(std::string(KEY_END) + KEY_ENTER);
        end = s.wait_exit();
    }
    ASSERT_TRUE(end.exited) << "still running";
    EXPECT_EQ(end.code, 4);
    EXPECT_EQ(read_file(dir.file("err.txt")), "zim_kor: cannot remove ZIM_KOR.OUT: Operation not permitted\n");
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_EQ(read_file(dir.file("USERS.DAT")), before);
}

TEST(ZimKorErrors, ControlBytesInAUserFileNameAreWrittenEscaped)
{
    TempDir dir;
    const Ended e = run_redirected(dir, "", {"NO\nFILE\t\033[2J\177\\n.DAT", "10", "20"});
    ASSERT_TRUE(e.exit.exited);
    EXPECT_EQ(e.exit.code, 1);
    EXPECT_EQ(e.err.rfind("zim_kor: ", 0), 0u) << e.err;
    EXPECT_NE(e.err.find("NO\\nFILE\\t\\x1b[2J\\x7f\\\\n.DAT"), std::string::npos) << e.err;
    // One line, and nothing in it that would move the terminal.
    EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << e.err;
    for (const char ch : e.err.substr(0, e.err.size() - 1))
        EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << e.err;
    EXPECT_TRUE(e.terminal_normal);
}

}  // namespace
