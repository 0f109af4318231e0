// The real program with others around it: a FIFO given as the user file,
// a second run in a directory where a menu is open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pty/pty_harness.h"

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

// While a menu is open, a second run in its directory, of another user
// file, menu or batch, refuses before it draws anything; the open run
// goes on and ends as usual.
TEST(ZimKorNeighbours, ASecondRunWhereAMenuIsOpenRefusesBeforeDrawing)
{
    TempDir dir;
    const std::string first_file = make_user_file(dir, 50, 1, "A.DAT");
    const std::string second_file = make_user_file(dir, 50, 2, "B.DAT");
    const std::string second_bytes = read_all(second_file);
    PtySession first({.argv = {zim_kor_binary(), first_file}, .cwd = dir.path()});
    ASSERT_TRUE(first.wait_for_text("Exit this fine & fast program !")) << first.screen_text();
    for (const std::vector<std::string>& words : {std::vector<std::string>{second_file}, {second_file, "10", "20"}}) {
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

}  // namespace
