// Fatal signals at every stage of an interactive run of the real zim_kor:
// at the menu, at a match, in the middle of a replace's scan and around
// its commit. Whenever it comes, the terminal is given back, the status
// says which signal ended the run, no work file or half-made copy stays
// behind, and the user file holds its old contents or the whole new ones.
// Ctrl-Z stops the program and it comes back whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty/zim_kor_probe.h"
#include "tests/support/machine.h"
#include "tests/support/user_bytes.h"
#include "userfile/user_record.h"

namespace {

using Clock = std::chrono::steady_clock;

// Large enough that the scan of a replace takes a good part of a second.
constexpr long BIG_USERS = 300000;
constexpr int16_t FROM_LEVEL = 10;  // common in sample files
constexpr int16_t TO_LEVEL = 77;    // in none of them

struct Delivery {
    const char* name;
    int signo;
    bool typed;  // Ctrl-C typed at the keyboard rather than sent with kill
};

const Delivery DELIVERIES[] = {
    {"SIGINT", SIGINT, false},
    {"Ctrl-C", SIGINT, true},
    {"SIGTERM", SIGTERM, false},
    {"SIGHUP", SIGHUP, false},
    {"SIGQUIT", SIGQUIT, false},
};

void deliver(PtySession& s, const Delivery& d)
{
    if (d.typed)
        s.send("\003");
    else
        s.signal(d.signo);
}

// The big user file as it is and as the replace of FROM_LEVEL by TO_LEVEL
// makes it, built once for every test here.
struct BigFile {
    TempDir dir;
    std::string path;
    std::string old_bytes, new_bytes;
};

const BigFile& big_file()
{
    static const std::unique_ptr<BigFile> file = [] {
        auto f = std::make_unique<BigFile>();
        f->path = make_user_file(f->dir, BIG_USERS, 5);
        f->old_bytes = read_file(f->path);
        f->new_bytes = replaced(f->old_bytes, FROM_LEVEL, TO_LEVEL);
        return f;
    }();
    return *file;
}

// What a run left behind, checked as every fatal signal must leave it.
enum class Left { OldFile, NewFile, Damage };

Left check_end(PtySession& s, const Delivery& d, const std::string& cwd, const std::string& user_file,
               std::string& failure)
{
    const PtyExit end = s.wait_exit();
    const std::string user_dir = std::filesystem::path(user_file).parent_path().string();
    const std::string now = read_file(user_file);
    const BigFile& big = big_file();
    const Left left = now == big.old_bytes ? Left::OldFile : now == big.new_bytes ? Left::NewFile : Left::Damage;
    failure.clear();
    if (!end.exited || end.code != 128 + d.signo || end.signo != 0)
        failure += " status " + std::to_string(end.code) + " signal " + std::to_string(end.signo) +
                   (end.exited ? "" : " (still running)");
    if (!s.terminal_normal())
        failure += " terminal not restored";
    for (const std::string& name : files_in(user_dir))
        if (name != "USERS.DAT")
            failure += " left " + name;
    if (cwd != user_dir && !files_in(cwd).empty())
        failure += " left " + files_in(cwd).front() + " in the working directory";
    if (left == Left::Damage)
        failure += " user file neither old nor new (" + std::to_string(now.size()) + " bytes)";
    return left;
}

// From the menu: the replace of FROM_LEVEL by TO_LEVEL asked for.
bool start_replace(PtySession& s)
{
    if (!open_replace(s))
        return false;
    s.send(std::to_string(FROM_LEVEL) + KEY_ENTER);
    if (!s.wait_for_text_at(BOX_ROW + 1, " replace with : "))
        return false;
    s.send(std::to_string(TO_LEVEL) + KEY_ENTER);
    return true;
}

enum class Moment { Menu, Match, Scan };

const char* moment_name(Moment m)
{
    return m == Moment::Menu ? "the menu" : m == Moment::Match ? "a match" : "the replace's scan";
}

bool reach(PtySession& s, Moment m)
{
    if (!s.wait_until([&] { return menu_shown(s); }))
        return false;
    if (m == Moment::Menu)
        return true;
    if (m == Moment::Match) {
        // An empty text finds the first user with a name.
        if (!open_name_search(s))
            return false;
        s.send(KEY_ENTER);
        return s.wait_for_text_at(BOX_ROW, "press ESC to quit");
    }
    // Counted records on the form: the scan is under way, far from its end.
    return start_replace(s) && s.wait_until([&] {
        const std::string row = s.row_text(COUNTERS_ROW);
        const size_t at = row.find("Items processed : [");
        return at != std::string::npos && row[at + 19] >= '0' && row[at + 19] <= '9';
    });
}

TEST(ZimKorSignals, FatalSignalBeforeTheCommitLeavesTheOldFileAndAClearedTerminal)
{
    const BigFile& big = big_file();
    for (const Moment m : {Moment::Menu, Moment::Match, Moment::Scan})
        for (const Delivery& d : DELIVERIES) {
            if (m == Moment::Menu && d.signo == SIGTERM && !d.typed)
                continue;  // ZimKorSession covers it
            SCOPED_TRACE(std::string(d.name) + " at " + moment_name(m));
            TempDir dir;
            std::filesystem::copy_file(big.path, dir.file("USERS.DAT"));
            // In a scan the signal must land before the commit: the
            // rename's scan copies every record and so lasts long enough
            // on a busy machine; a replace in place, killed at every call,
            // is the unit tests' sweep.
            const std::vector<std::string> words =
                m == Moment::Scan ? std::vector<std::string>{"--rename", "USERS.DAT"} : std::vector<std::string>{"USERS.DAT"};
            PtySession s(with_default_signals(zim_kor_in(dir, words)));
            ASSERT_TRUE(reach(s, m)) << s.screen_text();
            deliver(s, d);
            std::string failure;
            EXPECT_EQ(check_end(s, d, dir.path(), dir.file("USERS.DAT"), failure), Left::OldFile);
            EXPECT_EQ(failure, "");
        }
}

// One signal around the end of a replace's scan: once the work file holds
// the given share of its records, then after a wait.
struct CommitShot {
    double share;     // of the work file's final size
    int after_ms;
    bool other_filesystem;
};

struct Lane {
    int old_files = 0, new_files = 0;
    std::vector<std::string> failures;
};

std::string shot_name(const Delivery& d, const CommitShot& shot)
{
    char when[64];
    std::snprintf(when, sizeof when, " with the work file at %.2f%% + %d ms", shot.share * 100, shot.after_ms);
    return d.name + std::string(when) + (shot.other_filesystem ? ", user file on another filesystem" : "");
}

// Waits, reading the terminal all the while so the program never blocks
// on its output, until the work file in cwd reaches size bytes, or the run
// is seen past that share already: the last blocks come in one write and
// the commit may follow at once, and a loaded machine can keep this
// thread from looking for the whole of a scan. The commit renames a new
// file over the user file, whose inode was user_inode before the run; a
// run past it, or a work file seen shrinking or gone after it grew, sends
// the shot late, not never.
bool wait_work_file(PtySession& s, const std::string& cwd, off_t size, const std::string& user_file,
                    ino_t user_inode)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(PTY_TIMEOUT_MS);
    const std::string work = cwd + "/ZIM_KOR.OUT";
    off_t seen = -1;
    struct stat st;
    for (;;) {
        const bool there = ::stat(work.c_str(), &st) == 0;
        if (there && st.st_size >= size)
            return true;
        if (seen > 0 && (!there || st.st_size < seen))
            return true;
        if (there)
            seen = std::max(seen, st.st_size);
        struct stat user;
        if (::stat(user_file.c_str(), &user) == 0 && user.st_ino != user_inode)
            return true;
        if (Clock::now() > deadline)
            return false;
        s.pump(1);
    }
}

void fire_shot(const Delivery& d, const CommitShot& shot, const std::string& other_fs, Lane& lane)
{
    const BigFile& big = big_file();
    TempDir cwd;
    // The user file beside the working directory, or on the other filesystem.
    const TempDir home(shot.other_filesystem ? other_fs : std::filesystem::path(cwd.path()).parent_path().string());
    const std::string user_file = home.path() + "/USERS.DAT";
    std::filesystem::copy_file(big.path, user_file);
    const std::string label = shot_name(d, shot);
    struct stat before;
    if (::stat(user_file.c_str(), &before) != 0) {
        lane.failures.push_back(label + ": cannot stat " + user_file);
        return;
    }

    // The rename's work file is what the shots aim at; the lanes' other
    // runs may hold this file open for a moment, which would have it
    // written in place.
    PtySession s(with_default_signals(zim_kor_in(cwd, {"--rename", user_file})));
    if (!s.wait_until([&] { return menu_shown(s); }) || !start_replace(s)) {
        lane.failures.push_back(label + ": the replace did not start\n" + s.screen_text());
        return;
    }
    const auto size = static_cast<off_t>(static_cast<double>(big.old_bytes.size()) * shot.share);
    if (!wait_work_file(s, cwd.path(), size, user_file, before.st_ino)) {
        lane.failures.push_back(label + ": the work file did not grow");
        return;
    }
    s.pump(shot.after_ms);
    deliver(s, d);
    std::string failure;
    const Left left = check_end(s, d, cwd.path(), user_file, failure);
    if (!failure.empty())
        lane.failures.push_back(label + ":" + failure);
    ++(left == Left::NewFile ? lane.new_files : lane.old_files);
}

// Fires the shots, one lane for each way of delivering the signal, the
// shots dealt out in turn so each lane spans the whole stretch; adds what
// the lanes saw to the counts and reports every failure.
void fire_shots(const std::vector<CommitShot>& shots, const std::string& other_fs, int& old_files, int& new_files)
{
    std::vector<Lane> lanes(std::size(DELIVERIES));
    std::vector<std::thread> threads;
    for (size_t l = 0; l < lanes.size(); ++l)
        threads.emplace_back([&, l] {
            for (size_t i = l; i < shots.size(); i += lanes.size())
                fire_shot(DELIVERIES[l], shots[i], other_fs, lanes[l]);
        });
    for (std::thread& t : threads)
        t.join();
    for (const Lane& lane : lanes) {
        for (const std::string& failure : lane.failures)
            ADD_FAILURE() << failure;
        old_files += lane.old_files;
        new_files += lane.new_files;
    }
}

// The shots straddle the commit: some must find the old file, some the
// new one. A loaded machine can shift the whole schedule past the commit
// or before it; then more shots go further out that way, so that only
// damage fails the test, never a missed schedule.
void straddle_the_commit(bool other, const std::string& other_fs)
{
    big_file();
    // The last buffer of the work file is written by the commit itself, so
    // 99.98% is the scan's last records; the commit's own work (the last
    // write, the sync, the rename, the new work file) follows within some
    // tens of milliseconds.
    std::vector<CommitShot> shots{{0.97, 0, other}};
    for (const int after : {0, 3, 6, 10, 15, 20, 30, 40, 55, 70, 100, 150, 250})
        shots.push_back({0.9998, after, other});
    // Well after even a slow disk's sync: the new file must be in place.
    shots.push_back({0.9998, 1500, other});

    int old_files = 0, new_files = 0;
    constexpr int MORE_ROUNDS = 4;
    fire_shots(shots, other_fs, old_files, new_files);
    for (int round = 1; round <= MORE_ROUNDS && (old_files == 0 || new_files == 0); ++round) {
        shots.clear();
        for (size_t lane = 0; lane < std::size(DELIVERIES); ++lane)
            shots.push_back(old_files == 0 ? CommitShot{0.97 / (round + 1), 0, other}
                                           : CommitShot{0.9998, 1500 << round, other});
        fire_shots(shots, other_fs, old_files, new_files);
    }
    EXPECT_GT(old_files, 0);
    EXPECT_GT(new_files, 0);
    ::testing::Test::RecordProperty("old_files", old_files);
    ::testing::Test::RecordProperty("new_files", new_files);
}

TEST(ZimKorSignals, FatalSignalAroundTheCommitLeavesTheOldFileOrTheWholeNewOne)
{
    straddle_the_commit(false, "");
}

TEST(ZimKorSignals, FatalSignalAroundACommitByCopyLeavesTheOldFileOrTheWholeNewOne)
{
    const std::string other_fs = other_filesystem_base();
    if (other_fs.empty())
        GTEST_SKIP() << NO_OTHER_FILESYSTEM;
    straddle_the_commit(true, other_fs);
}

// A terminal window closed while the menu waits for a key, the program
// ignoring SIGHUP (started under nohup, say): reads fail from then on,
// and the program must end as a hang-up ends it, not spin on them.
TEST(ZimKorSignals, ATerminalThatHangsUpEndsTheRunWithStatus129)
{
    TempDir dir;
    const std::string path = make_user_file(dir, 20);
    const std::string before = read_file(path);
    PtyOptions options = zim_kor_in(dir, {"USERS.DAT"});
    options.argv.insert(options.argv.begin(), {"env", "--default-signal=INT,QUIT,TERM", "--ignore-signal=HUP"});
    PtySession s(options);
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    s.hang_up();
    const PtyExit end = s.wait_exit();
    ASSERT_TRUE(end.exited) << "still running after the hang-up";
    EXPECT_EQ(end.code, 128 + SIGHUP);
    EXPECT_EQ(end.signo, 0);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"USERS.DAT"});
    EXPECT_EQ(read_file(path), before);
}

// Job control needs a shell: zim_kor runs as a job of an interactive bash.
TEST(ZimKorSignals, CtrlZAtTheMenuStopsAndTheScreenComesBackWhole)
{
    if (!on_path("bash"))
        GTEST_SKIP() << "bash is not installed";
    TempDir dir;
    const std::string path = make_user_file(dir, 20);
    const std::string before = read_file(path);
    PtyOptions options;
    options.argv = {"bash", "--norc", "--noprofile", "-i"};
    options.env = {"PS1=shell> "};
    options.cwd = dir.path();
    PtySession s(options);
    ASSERT_TRUE(s.wait_for_text("shell> ")) << s.screen_text();
    s.send(zim_kor_binary() + " USERS.DAT\r");
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << s.screen_text();
    // Nothing more is coming once the program waits for a key.
    ASSERT_TRUE(s.watch_job());
    ASSERT_TRUE(s.wait_for_key_wait());
    const std::string menu = s.screen_text();
    ASSERT_NE(menu.find("ZIM_KOR 2.0"), std::string::npos) << menu;

    s.send("\032");
    ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen_text();
    EXPECT_TRUE(s.wait_until([&] { return !s.alt_screen() && s.cursor_visible(); }));

    s.send("fg\r");
    ASSERT_TRUE(s.wait_until([&] { return s.alt_screen() && s.screen_text() == menu && menu_shown(s); }))
        << "before:\n" << menu << "after:\n" << s.screen_text();
    EXPECT_EQ(s.cell(4, 5).fg, 8);  // the title's shadow came back too
    // The menu still answers: the bar moves, then the exit entry ends it.
    s.send(KEY_DOWN);
    ASSERT_TRUE(s.wait_until([&] { return s.cell(MENU_FIRST_ROW + 1, 6).bg == 7; })) << s.screen_text();
    s.send(std::string(KEY_END) + KEY_ENTER);
    ASSERT_TRUE(s.wait_until([&] { return !s.alt_screen(); }));
    s.send("echo status=$?\r");
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.screen_text();
    s.send("exit\r");
    EXPECT_TRUE(s.wait_exit().exited);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"USERS.DAT"});
    EXPECT_EQ(read_file(path), before);
}

}  // namespace
