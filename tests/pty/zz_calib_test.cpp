/*
 * Measures how long replacing level 10 with 77 takes in a file of 300000 users, driving the
 * program through a pseudo-terminal. After the last key it polls the screen and the files for up
 * to 20 seconds and prints when each stage was first seen. The times are not checked, and a stage
 * never seen prints as -1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include "tests/pty/zim_kor_probe.h"
using Clock = std::chrono::steady_clock;
static double ms_since(Clock::time_point t){ return std::chrono::duration<double,std::milli>(Clock::now()-t).count(); }
TEST(Calib, Replace300k)
{
    TempDir dir;
    make_user_file(dir, 300000, 5);
    struct stat st0; stat(dir.file("USERS.DAT").c_str(), &st0);
    PtySession s(zim_kor_in(dir, {"USERS.DAT"}));
    ASSERT_TRUE(s.wait_until([&]{return menu_shown(s);}));
    ASSERT_TRUE(open_replace(s));
    s.send("10\r");
    ASSERT_TRUE(s.wait_for_text_at(8, " replace with : "));
    s.send("77\r");
    auto t0 = Clock::now();
    double form=-1, full=-1, commit=-1, menu=-1;
    while (ms_since(t0) < 20000) {
        s.pump(1);
        if (form < 0 && s.row_text(COUNTERS_ROW).find("Items processed : [0") != std::string::npos) form = ms_since(t0);
        struct stat st;
        // 38400000 is 128 bytes for each of the 300000 users.
        if (full < 0 && stat(dir.file("ZIM_KOR.OUT").c_str(), &st)==0 && st.st_size >= 38400000-8196) full = ms_since(t0);
        // A new inode number under the same name means the file was replaced, not rewritten in
        // place.
        if (commit < 0 && stat(dir.file("USERS.DAT").c_str(), &st)==0 && st.st_ino != st0.st_ino) commit = ms_since(t0);
        if (menu_shown(s)) { menu = ms_since(t0); break; }
    }
    printf("form %.1f full %.1f commit %.1f menu %.1f\n", form, full, commit, menu);
}
