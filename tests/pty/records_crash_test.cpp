// A batch replace killed outright at many moments of its run, the commit
// included: the user file must always hold either its old contents or the
// whole new ones, and the next run must work from whatever was left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Where a kill lands, told by what the run has done, not by a clock: a
// moment of start-up, a share of the work file written (and a few
// milliseconds more, into the commit), or the commit done and the run
// asleep in one of its closing pauses.
struct KillPoint {
    int start_ms = -1;   // >= 0: this long after the start
    double share = 0;    // > 0: once the work file holds this share of the records
    int after_ms = 0;    // then this much longer
    bool in_closing = false;
};

// The program sleeps in its own pause (the windows closing, one by one).
bool sleeps_in_pause(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false;
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// Reads the terminal all the while, so the run never blocks on its output,
// until the point is reached; false when the run ended first. A run seen
// past the point (its work file shrinking or gone, or the user file
// replaced) has reached it, late.
bool reach(PtySession& run, const KillPoint& point, const std::string& dir, std::pair<ino_t, long> before,
           off_t full_size, Clock::time_point start)
{
    const std::string user_file = dir + "/USERS.DAT", work_file = dir + "/ZIM_KOR.OUT";
    off_t seen = -1;
    for (;;) {
        if (run.wait_exit(0).exited)
            return false;
        const bool committed = identity_of(user_file) != before;
        if (point.start_ms >= 0 && Clock::now() - start >= std::chrono::milliseconds(point.start_ms))
            return true;
        if (point.in_closing && committed && sleeps_in_pause(run.pid()))
            return true;
        if (point.share > 0) {
            struct stat st;
            const bool there = ::stat(work_file.c_str(), &st) == 0;
            if (committed || (there && st.st_size >= static_cast<off_t>(static_cast<double>(full_size) * point.share)) ||
                (seen > 0 && (!there || st.st_size < seen))) {
                run.pump(point.after_ms);
                return true;
            }
            if (there)
                seen = std::max(seen, st.st_size);
        }
        run.pump(1);
    }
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

std::string point_name(const KillPoint& p)
{
    if (p.start_ms >= 0)
        return std::to_string(p.start_ms) + " ms after the start";
    if (p.in_closing)
        return "a closing pause";
    return std::to_string(p.share * 100) + "% of the work file + " + std::to_string(p.after_ms) + " ms";
}

// Kills one run at each point in a directory of its own, then lets one
// run go through to the end.
void kill_at(const std::vector<KillPoint>& points, const Contents& contents, Lane& lane)
{
    TempDir dir;
    const std::string user_file = dir.file("USERS.DAT");
    std::ofstream(user_file, std::ios::binary) << contents.old_bytes;
    bool holds_new = false;
    int16_t from, to;
    for (const KillPoint& point : points) {
        levels_for(holds_new, from, to);
        const auto before = identity_of(user_file);
        const auto start = Clock::now();
        const auto run = start_batch(dir.path(), from, to);
        if (reach(*run, point, dir.path(), before, static_cast<off_t>(contents.old_bytes.size()), start))
            run->signal(SIGKILL);
        const int status = wait_for(*run);
        const std::string now = read_file(user_file);
        const bool is_old = now == (holds_new ? contents.new_bytes : contents.old_bytes);
        const bool is_new = now == (holds_new ? contents.old_bytes : contents.new_bytes);
        if ((status != 1000 + SIGKILL && status != 0) || !(is_old || is_new)) {
            lane.failure = "killed at " + point_name(point) + ": status " + std::to_string(status) + ", " +
                           std::to_string(now.size()) + " bytes" + (is_old || is_new ? "" : ", neither file");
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

// Kills runs at these points, six lanes sharing the time (the runs mostly
// wait out their pauses); every lane's failure is reported.
void fire(const std::vector<KillPoint>& points, const Contents& contents, Tally& tally)
{
    constexpr size_t LANES = 6;
    std::vector<std::vector<KillPoint>> lane_points(LANES);
    for (size_t i = 0; i < points.size(); ++i)
        lane_points[i % LANES].push_back(points[i]);
    std::vector<Lane> lanes(LANES);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < LANES; ++i)
        threads.emplace_back(kill_at, std::cref(lane_points[i]), std::cref(contents), std::ref(lanes[i]));
    for (std::thread& th : threads)
        th.join();
    for (const Lane& lane : lanes) {
        EXPECT_EQ(lane.failure, "");
        tally.killed += lane.killed;
        tally.finished += lane.finished;
        tally.new_after_kill += lane.new_after_kill;
    }
}

TEST(RecordsCrash, KilledBatchRunLeavesTheOldFileOrTheWholeNewOne)
{
    const std::vector<UserRecord> users = generate_users(USERS, 5);
    Contents contents;
    contents.old_bytes = bytes_of(users);
    contents.new_bytes = bytes_of(replaced(users, LEVEL_A, LEVEL_B));
    ASSERT_NE(contents.new_bytes, contents.old_bytes);  // some user has LEVEL_A

    // Most kills fall over the scan and the commit, where the file is at
    // stake; the rest over start-up (the title and the opening frames take
    // half a second of pauses) and the closing pauses after the commit.
    std::vector<KillPoint> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({.start_ms = i * 60});
    for (int i = 1; i <= 30; ++i)
        points.push_back({.share = i / 30.0});
    for (int after = 0; after < 20; after += 2)
        points.push_back({.share = 1.0, .after_ms = after});
    for (int i = 0; i < 8; ++i)
        points.push_back({.in_closing = true});
    Tally tally;
    fire(points, contents, tally);

    // A kill lands before the run could end (the closes alone take most of
    // a second) unless the machine holds the test back that long; those in
    // a closing pause find the new records in place.
    EXPECT_GE(tally.killed, static_cast<int>(points.size()) - 6) << tally.finished << " runs ended before their kill";
    EXPECT_GT(tally.new_after_kill, 0) << "no kill fell between the commit and the end";
    RecordProperty("kills", tally.killed);
    RecordProperty("new_after_kill", tally.new_after_kill);
}

}  // namespace
