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
#include "tools/usergen.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long USERS = 100000;
constexpr int16_t LEVEL_A = 10;  // common in sample files
constexpr int16_t LEVEL_B = 77;  // in none of them

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string bytes_of(const std::vector<UserRecord>& users)
{
    return std::string(reinterpret_cast<const char*>(users.data()), users.size() * sizeof(UserRecord));
}

// zim_kor USERS.DAT from to, in dir, in a terminal: there the windows
// close at their pace after the commit, a stretch the kills must reach
// (without a terminal the run ends as soon as the commit is done).
std::unique_ptr<PtySession> start_batch(const std::string& dir, int16_t from, int16_t to)
{
    PtyOptions options;
    options.argv = {zim_kor_binary(), "USERS.DAT", std::to_string(from), std::to_string(to)};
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

TEST(RecordsCrash, KilledBatchRunLeavesTheOldFileOrTheWholeNewOne)
{
    std::vector<UserRecord> users = generate_users(USERS, 5);
    Contents contents;
    contents.old_bytes = bytes_of(users);
    long changes = 0;
    for (UserRecord& u : users)
        if (u.security == LEVEL_A) {
            u.security = LEVEL_B;
            ++changes;
        }
    ASSERT_GT(changes, 0);
    contents.new_bytes = bytes_of(users);

    // One whole run first, to see where in time its scan and commit lie.
    RunTimes t;
    {
        TempDir dir;
        std::ofstream(dir.file("USERS.DAT"), std::ios::binary) << contents.old_bytes;
        t = watch_run(dir.path(), LEVEL_A, LEVEL_B);
        ASSERT_EQ(read_file(dir.file("USERS.DAT")), contents.new_bytes);
    }
    ASSERT_GT(t.scan_ms, 0) << "the scan was not seen";
    ASSERT_GT(t.commit_ms, t.scan_ms) << "the commit was not seen";

    // Most kills fall from the scan to just after the commit, where the
    // file is at stake; the rest over start-up, the closes and shut-down.
    std::vector<double> offsets;
    const double busy_end = t.commit_ms + 20;
    for (int i = 0; i < 12; ++i)
        offsets.push_back(t.scan_ms * i / 12);
    for (int i = 0; i < 40; ++i)
        offsets.push_back(t.scan_ms + (busy_end - t.scan_ms) * i / 40);
    for (int i = 0; i < 8; ++i)
        offsets.push_back(busy_end + (t.end_ms - busy_end) * i / 8);

    // The runs mostly wait out their pauses, so six lanes share the time.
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

    int killed = 0, finished = 0, new_after_kill = 0;
    for (const Lane& lane : lanes) {
        EXPECT_EQ(lane.failure, "");
        killed += lane.killed;
        finished += lane.finished;
        new_after_kill += lane.new_after_kill;
    }
    EXPECT_GE(killed, 50) << finished << " runs ended before their kill";
    EXPECT_GT(new_after_kill, 0) << "no kill fell between the commit and the end";
    RecordProperty("kills", killed);
    RecordProperty("new_after_kill", new_after_kill);
}

}  // namespace
