// A batch replace killed outright at many moments of its run, the commit
// included: the user file must always hold either its old contents or the
// whole new ones, and the next run must work from whatever was left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty/pty_harness.h"
#include "tests/support/files.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long USERS = 100000;
constexpr int16_t LEVEL_A = 10;  // common in sample files
constexpr int16_t LEVEL_B = 77;  // in none of them

// zim_kor USERS.DAT from to, in dir, in a terminal: there the windows
// close at their pace after the commit, a stretch the kills must reach
// (without a terminal the run ends as soon as the commit is done).
std::unique_ptr<PtySession> start_batch(const std::string& dir, int16_t from, int16_t to)
{
    PtyOptions options;
    // The rename's old-or-new guarantee is what the kills aim at; a lane's
    // look at its file at the moment of the run's look would have it
    // written in place, whose kills a journal finishes on the next run.
    options.argv = {zim_kor_binary(), "--rename", "USERS.DAT", std::to_string(from), std::to_string(to)};
    options.cwd = dir;
    return std::make_unique<PtySession>(options);
}

// The exit status, or 1000 + the signal that ended it.
int wait_for(PtySession& run)
{
    const PtyExit end = run.wait_exit();
    if (!end.exited)
        return -1;
    return end.signo != 0 ? 1000 + end.signo : end.code;
}

// Changes when the file is replaced or written to.
std::pair<ino_t, long> identity_of(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return {0, 0};
    return {st.st_ino, st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
}

// One whole run, watched: when the work file starts to fill (the scan
// has begun), when the user file is replaced (the commit), and the end.
struct RunTimes {
    double scan_ms, commit_ms, end_ms;
};

RunTimes watch_run(const std::string& dir, int16_t from, int16_t to)
{
    const std::string user_file = dir + "/USERS.DAT", work_file = dir + "/ZIM_KOR.OUT";
    const auto before = identity_of(user_file);
    const auto start = Clock::now();
    const auto run = start_batch(dir, from, to);
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    RunTimes t{-1, -1, -1};
    PtyExit end{};
    while (!(end = run->wait_exit(0)).exited) {
        std::error_code ec;
        if (t.scan_ms < 0 && std::filesystem::file_size(work_file, ec) > 0 && !ec)
            t.scan_ms = since();
        if (t.commit_ms < 0 && identity_of(user_file) != before)
            t.commit_ms = since();
        run->pump(1);
    }
    t.end_ms = since();
    EXPECT_TRUE(end.signo == 0 && end.code == 0) << "status " << end.code << " signal " << end.signo;
    return t;
}

// The two contents the user file may hold; a run from either gives the
// other, so every run starts from what the last one left.
struct Contents {
    std::string old_bytes, new_bytes;
};

struct Lane {
    int killed = 0, finished = 0, new_after_kill = 0;
    std::string failure;  // empty while all is well
};

void levels_for(bool holds_new, int16_t& from, int16_t& to)
{
    from = holds_new ? LEVEL_B : LEVEL_A;
    to = holds_new ? LEVEL_A : LEVEL_B;
}

// Kills one run at each offset in a directory of its own, then lets one
// run go through to the end.
void kill_at(const std::vector<double>& offsets, const Contents& contents, Lane& lane)
{
    TempDir dir;
    const std::string user_file = dir.file("USERS.DAT");
    std::ofstream(user_file, std::ios::binary) << contents.old_bytes;
    bool holds_new = false;
    int16_t from, to;
    for (double offset : offsets) {
        levels_for(holds_new, from, to);
        const auto start = Clock::now();
        const auto run = start_batch(dir.path(), from, to);
        const auto kill_at = start + std::chrono::duration<double, std::milli>(offset);
        for (auto left = kill_at - Clock::now(); left.count() > 0; left = kill_at - Clock::now())
            run->pump(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        run->signal(SIGKILL);
        const int status = wait_for(*run);
        const std::string now = read_file(user_file);
        const bool is_old = now == (holds_new ? contents.new_bytes : contents.old_bytes);
        const bool is_new = now == (holds_new ? contents.old_bytes : contents.new_bytes);
        if ((status != 1000 + SIGKILL && status != 0) || !(is_old || is_new)) {
            lane.failure = "killed at " + std::to_string(offset) + " ms: status " + std::to_string(status) +
                           ", " + std::to_string(now.size()) + " bytes" + (is_old || is_new ? "" : ", neither file");
            return;
        }
        ++(status == 0 ? lane.finished : lane.killed);
        lane.new_after_kill += status != 0 && is_new ? 1 : 0;
        holds_new = holds_new != is_new;
    }
    levels_for(holds_new, from, to);
    const int status = wait_for(*start_batch(dir.path(), from, to));
    if (status != 0 || read_file(user_file) != (holds_new ? contents.old_bytes : contents.new_bytes))
        lane.failure = "the run after the kills: status " + std::to_string(status);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "USERS.DAT")
            lane.failure = "left behind: " + entry.path().filename().string();
}

struct Tally {
    int killed = 0, finished = 0, new_after_kill = 0;
};

// Kills runs at these offsets, six lanes sharing the time (the runs mostly
// wait out their pauses); every lane's failure is reported.
void fire(const std::vector<double>& offsets, const Contents& contents, Tally& tally)
{
    constexpr size_t LANES = 6;
    std::vector<std::vector<double>> lane_offsets(LANES);
    for (size_t i = 0; i < offsets.size(); ++i)
        lane_offsets[i % LANES].push_back(offsets[i]);
    std::vector<Lane> lanes(LANES);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < LANES; ++i)
        threads.emplace_back(kill_at, std::cref(lane_offsets[i]), std::cref(contents), std::ref(lanes[i]));
    for (std::thread& th : threads)
        th.join();
    for (const Lane& lane : lanes) {
        EXPECT_EQ(lane.failure, "");
        tally.killed += lane.killed;
        tally.finished += lane.finished;
        tally.new_after_kill += lane.new_after_kill;
    }
}

// One whole run, to see where in time its scan and commit lie.
RunTimes measure(const Contents& contents)
{
    TempDir dir;
    std::ofstream(dir.file("USERS.DAT"), std::ios::binary) << contents.old_bytes;
    const RunTimes t = watch_run(dir.path(), LEVEL_A, LEVEL_B);
    EXPECT_EQ(read_file(dir.file("USERS.DAT")), contents.new_bytes);
    EXPECT_GT(t.scan_ms, 0) << "the scan was not seen";
    EXPECT_GT(t.commit_ms, t.scan_ms) << "the commit was not seen";
    return t;
}

// count offsets spread evenly from from_ms on, short of to_ms.
void spread(std::vector<double>& offsets, int count, double from_ms, double to_ms)
{
    for (int i = 0; i < count; ++i)
        offsets.push_back(from_ms + (to_ms - from_ms) * i / count);
}

TEST(RecordsCrash, KilledBatchRunLeavesTheOldFileOrTheWholeNewOne)
{
    const std::vector<UserRecord> users = generate_users(USERS, 5);
    Contents contents;
    contents.old_bytes = bytes_of(users);
    contents.new_bytes = bytes_of(replaced(users, LEVEL_A, LEVEL_B));
    ASSERT_NE(contents.new_bytes, contents.old_bytes);  // some user has LEVEL_A

    RunTimes t = measure(contents);
    ASSERT_FALSE(HasFailure());

    // Most kills fall from the scan to just after the commit, where the
    // file is at stake; the rest over start-up, the closes and shut-down.
    std::vector<double> offsets;
    const double busy_end = t.commit_ms + 20;
    spread(offsets, 12, 0, t.scan_ms);
    spread(offsets, 40, t.scan_ms, busy_end);
    spread(offsets, 8, busy_end, t.end_ms);
    Tally tally;
    fire(offsets, contents, tally);

    // A loaded machine can make runs quicker or slower than the one
    // measured, so that kills miss the stretch they were aimed at: then
    // more kills are aimed anew, so that only damage fails the test.
    constexpr int KILLS = 50;
    constexpr int MORE_ROUNDS = 4;
    for (int round = 0; round < MORE_ROUNDS && (tally.killed < KILLS || tally.new_after_kill == 0); ++round) {
        t = measure(contents);
        ASSERT_FALSE(HasFailure());
        offsets.clear();
        if (tally.killed < KILLS)
            spread(offsets, KILLS - tally.killed, t.scan_ms, t.commit_ms + 20);
        if (tally.new_after_kill == 0)
            spread(offsets, 12, t.commit_ms, t.end_ms);
        fire(offsets, contents, tally);
    }
    EXPECT_GE(tally.killed, KILLS) << tally.finished << " runs ended before their kill";
    EXPECT_GT(tally.new_after_kill, 0) << "no kill fell between the commit and the end";
    RecordProperty("kills", tally.killed);
    RecordProperty("new_after_kill", tally.new_after_kill);
}

}  // namespace
