// The default replace (written in place) against the C commit yardstick
// (1 MiB blocks patched, written beside the file, fsync, rename, fsync of
// the directory), side by side in one run on a million records, at one
// change in 1,000, one in 8 and every record, on tmpfs and on a disk; with
// a backup against the yardstick plus a cp of the file; and the peak
// memory of the default against --rename at several sizes.
//
// Each round the program replaces 10 by 11 and the yardstick puts 11 back
// by 10, so both change the same records every round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

constexpr long RECORDS = 1000000;

// A fresh directory under parent with USERS.DAT of count records, one in
// `stride` holding level 10, on the disk already (a user file the BBS has
// used for a while is) and in the page cache.
struct StridedFile {
    std::string dir, path;
    bool made = false;

    StridedFile(const std::string& parent, long count, long stride)
    {
        std::string pattern = parent + "/zim_kor_bench_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        path = dir + "/USERS.DAT";
        std::vector<UserRecord> users = generate_users(count, 3);
        for (long n = 0; n < count; ++n)
            users[static_cast<size_t>(n)].security = n % stride == 0 ? 10 : 5;
        made = write_user_file(path, users);
        const int fd = made ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        made = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~StridedFile()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    StridedFile(const StridedFile&) = delete;
    StridedFile& operator=(const StridedFile&) = delete;
};

std::string parent_of(bool tmpfs)
{
    return tmpfs ? "/dev/shm" : "/var/tmp";
}

struct Side {
    double seconds = 0;
    bool failed = false;
    void add(double s)
    {
        failed = failed || s < 0;
        seconds += s;
    }
};

void report(benchmark::State& state, const Side& program, const Side& yardstick, bool tmpfs)
{
    const double rounds = static_cast<double>(state.iterations());
    state.counters["zim_kor_ms"] = 1000 * program.seconds / rounds;
    state.counters["c_ms"] = 1000 * yardstick.seconds / rounds;
    state.counters["ratio_to_c"] = program.seconds / yardstick.seconds;
    state.SetLabel(tmpfs ? "tmpfs" : "disk");
}

// Rounds of the default replace against the yardstick, on a file of
// RECORDS with one record in state.range(0) changed, on tmpfs when
// state.range(1) is 1 (else the disk). With a backup, the program runs
// with -b and the yardstick's side adds a cp of the file, as a backup by
// copy writes it.
void replace_against_c(benchmark::State& state, bool backup)
{
    const bool tmpfs = state.range(1) != 0;
    const StridedFile file(parent_of(tmpfs), RECORDS, state.range(0));
    if (!file.made) {
        state.SkipWithError("no user file");
        return;
    }
    std::vector<std::string> replace{ZIM_KOR_BINARY, "USERS.DAT", "10", "11"};
    if (backup)
        replace.insert(replace.begin() + 1, "-b");
    Side program, yardstick;
    for (auto _ : state) {
        const double one = timed_run(replace, file.dir, "/dev/null", true);
        program.add(one);
        if (backup)
            yardstick.add(timed_run({"/bin/cp", "USERS.DAT", "C_COPY.DAT"}, file.dir, "", true));
        yardstick.add(timed_run({YARDSTICK_COMMIT, "USERS.DAT", "11", "10"}, file.dir, "/dev/null", true));
        if (backup)
            std::filesystem::remove(file.dir + "/C_COPY.DAT");
        if (program.failed || yardstick.failed) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(one);
    }
    report(state, program, yardstick, tmpfs);
}

void BM_DefaultReplaceAgainstC(benchmark::State& state)
{
    replace_against_c(state, false);
}
BENCHMARK(BM_DefaultReplaceAgainstC)
    ->ArgNames({"one_in", "tmpfs"})
    ->ArgsProduct({{1000, 8, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_DefaultReplaceWithBackupAgainstCAndCp(benchmark::State& state)
{
    replace_against_c(state, true);
}
BENCHMARK(BM_DefaultReplaceWithBackupAgainstCAndCp)
    ->ArgNames({"one_in", "tmpfs"})
    ->ArgsProduct({{1000, 8, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The peak resident set of one run, in kilobytes; negative when it failed.
long peak_kilobytes(const std::vector<std::string>& argv, const std::string& dir)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        exec_in(argv, dir);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Args: records; 1 for the default way, 0 for --rename. One in 8 changed.
void BM_PeakMemory(benchmark::State& state)
{
    const bool in_place = state.range(1) != 0;
    const StridedFile file(parent_of(false), state.range(0), 8);
    if (!file.made) {
        state.SkipWithError("no user file");
        return;
    }
    long peak = 0;
    std::vector<std::string> argv = {ZIM_KOR_BINARY, "USERS.DAT", "10", "11"};
    if (!in_place)
        argv.insert(argv.begin() + 1, "--rename");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const long once = peak_kilobytes(argv, file.dir);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Back to 10 for the next round.
        peak_kilobytes({ZIM_KOR_BINARY, "USERS.DAT", "11", "10"}, file.dir);
        if (once < 0) {
            state.SkipWithError("the run failed");
            break;
        }
        peak = std::max(peak, once);
    }
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
    state.SetLabel(in_place ? "default (in place)" : "--rename");
}
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"records", "in_place"})
    ->ArgsProduct({{10000, 100000, 1000000, 8000000}, {1, 0}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
