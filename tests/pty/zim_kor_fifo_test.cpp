// A user file that is not a plain file is refused at once, from the menu
// and from cron alike: opening a FIFO must never wait for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty/pty_harness.h"

namespace {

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

}  // namespace
