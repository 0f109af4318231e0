// The menu's replace beside an interrupted replace in place: it finishes
// that one first, its screens stay as they are, and the line that says so
// comes after the run, on the restored terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/pty/interrupted_replace.h"
#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/files.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"

namespace {

constexpr int16_t FROM = 10;
constexpr int16_t TO = 99;

TEST(ZimKorInPlace, TheMenusReplaceFinishesAnInterruptedOneFirstAndSaysSoAfterTheRun)
{
    TempDir dir;
    const std::string path = dir.file("USERS.DAT");
    const std::string old_bytes = bytes_of(generate_users(40, 5));
    std::ofstream(path, std::ios::binary) << old_bytes;
    leave_interrupted_replace(path, old_bytes, FROM, TO);

    PtySession s(zim_kor_in(dir, {"USERS.DAT"}));
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    ASSERT_TRUE(open_replace(s)) << s.screen_text();
    s.send(std::string("50") + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(BOX_ROW + 1, " replace with : ")) << s.screen_text();
    s.send(std::string("51") + KEY_ENTER);
    // No box: the menu comes back as after any replace.
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("press any key"), std::string::npos) << s.screen_text();
    EXPECT_EQ(read_file(path), replaced(replaced(old_bytes, FROM, TO), 50, 51));
    EXPECT_FALSE(std::filesystem::exists(journal_path(path)));

    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_NE(s.output().find("zim_kor: USERS.DAT: an interrupted replace was finished first ("), std::string::npos)
        << s.output().substr(s.output().size() > 300 ? s.output().size() - 300 : 0);
}

}  // namespace
