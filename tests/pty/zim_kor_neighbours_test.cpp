// The real program with others around it: a FIFO given as the user file,
// a second run in a directory where a menu is open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/user_bytes.h"

namespace {

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A user file that is not a plain file is refused at once, from the menu
// and from cron alike: opening a FIFO must never wait for a writer.
TEST(ZimKorFifo, AFifoAsTheUserFileIsRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("USERS.DAT");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& words : {std::vector<std::string>{fifo}, {fifo, "10", "20"}}) {
        SCOPED_TRACE(words.size() == 1 ? "menu" : "batch");
        std::vector<std::string> argv{zim_kor_binary()};
        argv.insert(argv.end(), words.begin(), words.end());
        PtySession s({.argv = argv, .cwd = dir.path()});
        const PtyExit end = s.wait_exit();
        ASSERT_TRUE(end.exited) << "still waiting on the FIFO:\n" << s.screen_text();
        EXPECT_EQ(end.code, 1);
        EXPECT_NE(s.output().find("cannot open " + fifo + ": not a regular file"), std::string::npos) << s.output();
        EXPECT_FALSE(std::filesystem::exists(dir.file("ZIM_KOR.OUT")));
    }
}

// While a menu with --rename is open, a second such run in its directory,
// of another user file, menu or batch, refuses before it draws anything;
// the open run goes on and ends as usual.
TEST(ZimKorNeighbours, ASecondRunWhereAMenuIsOpenRefusesBeforeDrawing)
{
    TempDir dir;
    const std::string first_file = make_user_file(dir, 50, 1, "A.DAT");
    const std::string second_file = make_user_file(dir, 50, 2, "B.DAT");
    const std::string second_bytes = read_all(second_file);
    PtySession first({.argv = {zim_kor_binary(), "--rename", first_file}, .cwd = dir.path()});
    ASSERT_TRUE(first.wait_for_text("Exit this fine & fast program !")) << first.screen_text();
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--rename", second_file}, {"--rename", second_file, "10", "20"}}) {
        SCOPED_TRACE(words.size() == 1 ? "menu" : "batch");
        std::vector<std::string> argv{zim_kor_binary()};
        argv.insert(argv.end(), words.begin(), words.end());
        PtySession second({.argv = argv, .cwd = dir.path()});
        const PtyExit end = second.wait_exit();
        ASSERT_TRUE(end.exited) << second.screen_text();
        EXPECT_EQ(end.code, 1);
        EXPECT_NE(second.output().find("ZIM_KOR.OUT is in use by another run in this directory"), std::string::npos)
            << second.output();
        EXPECT_EQ(second.screen_text().find("BBS user file"), std::string::npos) << second.screen_text();
        EXPECT_EQ(read_all(second_file), second_bytes);
    }
    first.send(std::string("\033[F") + "\r");  // End, Enter: the exit entry
    const PtyExit end = first.wait_exit();
    ASSERT_TRUE(end.exited) << first.screen_text();
    EXPECT_EQ(end.code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ZIM_KOR.OUT")));
}

// --wait holds for a replace from the menu too: another program's lock
// is tried for as long as it says, and the box says how long it waited.
TEST(ZimKorNeighbours, AMenuReplaceTriesAHeldLockForTheWaitGiven)
{
    TempDir dir;
    const std::string path = make_user_file(dir, 50);
    const std::string before = read_all(path);
    const int holder = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
    PtySession s(zim_kor_in(dir, {"--wait=0.2", "USERS.DAT"}));
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    ASSERT_TRUE(open_replace(s)) << s.screen_text();
    s.send(std::string("10") + KEY_ENTER + "20" + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text("USER FILE NOT CHANGED!!")) << s.screen_text();
    EXPECT_TRUE(s.wait_for_text("the user file is in use by another program (waited 0.2 seconds)")) << s.screen_text();
    EXPECT_EQ(read_all(path), before);
    s.send(" ");
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited) << s.screen_text();
    EXPECT_EQ(end.code, 0);
    ::close(holder);
}

// While it waits, the replace says so over its blank form, and for how
// long at most; once the other program lets go, the box is gone, the scan
// runs and the file is replaced. The wait is ended by the lock alone.
TEST(ZimKorNeighbours, AMenuReplaceSaysItWaitsForTheLockAndHowLongAtMost)
{
    TempDir dir;
    const std::string path = make_user_file(dir, 50);
    const std::string before = read_all(path);
    // Not passed on to the program, so closing it here lets the lock go.
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
    PtySession s(zim_kor_in(dir, {"--wait=600", "USERS.DAT"}));
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    ASSERT_TRUE(open_replace(s)) << s.screen_text();
    s.send(std::string("10") + KEY_ENTER + "20" + KEY_ENTER);
    // The program sends no more while it waits: each row is read until it is whole.
    ASSERT_TRUE(s.wait_for_text_at(12, "waiting for the user file's lock")) << s.screen_text();
    EXPECT_TRUE(s.wait_for_text_at(13, "held by another program")) << s.screen_text();
    EXPECT_TRUE(s.wait_for_text_at(14, "for at most 600 seconds")) << s.screen_text();
    ::close(holder);
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("waiting for"), std::string::npos) << s.screen_text();
    EXPECT_EQ(read_all(path), replaced(before, 10, 20));
    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited) << s.screen_text();
    EXPECT_EQ(end.code, 0);
}

}  // namespace
