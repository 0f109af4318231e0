// The default replace (written in place) against two C commits, side by
// side in one run on a million records, at one change in 1,000, one in 8
// and every record, on a disk (ext4 under /var/tmp) and on tmpfs
// (/dev/shm): the C commit in place (the records noted in 1 MiB blocks,
// a journal of their offsets synced with its directory, each level's two
// bytes written, the file synced, the journal removed, the directory
// synced) and the C commit that rewrites (1 MiB blocks patched, written
// beside the file, fsync, rename, fsync of the directory). With a backup,
// each C commit has a cp of the file beside it. Also the peak memory of
// the default against --rename at several sizes.
//
// Every run, the program's and each yardstick's, replaces 10 by 11 on a
// fresh copy of the same file, made the same way (written, synced, the
// file system synced: on the disk and in the page cache, nothing left to
// write), and its result is checked against the file as the replace must
// leave it. A round runs the three once each, in an order that turns
// round by round; a ratio is the program's time over a yardstick's in the
// same round, its minimum and median over the rounds reported. On the
// disk alone, the comparison in one command:
//   build/default/bench/commit_way_bench --benchmark_filter='AgainstC/.*tmpfs:0'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/exec_in.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

constexpr long RECORDS = 1000000;
constexpr size_t BLOCK = 1 << 20;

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

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file as a replace of 10 by 11 must leave it.
std::string replaced(std::string text)
{
    const int16_t from = 10, to = 11;
    for (size_t at = 0; at + RECORD_SIZE <= text.size(); at += RECORD_SIZE) {
        int16_t level;
        std::memcpy(&level, text.data() + at + offsetof(UserRecord, security), sizeof level);
        if (level == from)
            std::memcpy(text.data() + at + offsetof(UserRecord, security), &to, sizeof to);
    }
    return text;
}

// A copy of the file as USERS.DAT in a fresh directory under parent, written
// in 1 MiB blocks and synced with its directory and its file system, so
// every run starts from the same state; removed when done.
struct FreshCopy {
    std::string dir;
    bool made = false;

    FreshCopy(const std::string& parent, const std::string& from)
    {
        std::string pattern = parent + "/zim_kor_run_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open((dir + "/USERS.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        std::vector<char> block(BLOCK);
        made = in >= 0 && out >= 0;
        for (ssize_t got; made && (got = ::read(in, block.data(), block.size())) != 0;)
            made = got > 0 && ::write(out, block.data(), static_cast<size_t>(got)) == got;
        made = made && ::fsync(out) == 0 && synced_directory(dir) && ::syncfs(out) == 0;
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
    }
    static bool synced_directory(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool done = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }
    ~FreshCopy()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    FreshCopy(const FreshCopy&) = delete;
    FreshCopy& operator=(const FreshCopy&) = delete;
};

using Argv = std::vector<std::string>;

// One contestant: the runs it makes on its own copy, timed together, and
// their times round by round.
struct Side {
    std::vector<Argv> runs;
    std::vector<double> seconds;
};

// The side's runs on a fresh copy: their seconds, or a negative number
// when one failed or the file was not left as expected.
double timed_on_copy(const Side& side, const StridedFile& master, const std::string& expected)
{
    const FreshCopy copy(master.dir, master.path);
    if (!copy.made)
        return -1;
    double seconds = 0;
    for (const Argv& argv : side.runs) {
        const double one = timed_run(argv, copy.dir, "/dev/null", true);
        if (one < 0)
            return -1;
        seconds += one;
    }
    return file_text(copy.dir + "/USERS.DAT") == expected ? seconds : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The program's time over the yardstick's, round by round.
std::vector<double> ratios(const Side& program, const Side& yardstick)
{
    std::vector<double> each;
    for (size_t round = 0; round < program.seconds.size(); ++round)
        each.push_back(program.seconds[round] / yardstick.seconds[round]);
    return each;
}

void report(benchmark::State& state, const Side& program, const Side& in_place, const Side& rename, bool tmpfs)
{
    state.counters["zim_kor_ms"] = 1000 * median(program.seconds);
    state.counters["c_in_place_ms"] = 1000 * median(in_place.seconds);
    state.counters["c_rename_ms"] = 1000 * median(rename.seconds);
    const std::vector<double> to_in_place = ratios(program, in_place), to_rename = ratios(program, rename);
    state.counters["in_place_min"] = *std::min_element(to_in_place.begin(), to_in_place.end());
    state.counters["in_place_median"] = median(to_in_place);
    state.counters["rename_min"] = *std::min_element(to_rename.begin(), to_rename.end());
    state.counters["rename_median"] = median(to_rename);
    state.SetLabel(tmpfs ? "tmpfs /dev/shm" : "disk /var/tmp");
}

// Rounds of the default replace against both C commits, on a file of
// RECORDS with one record in state.range(0) changed, on tmpfs when
// state.range(1) is 1 (else the disk). With a backup, the program runs
// with -b and each C commit comes after a cp of the file, as a backup by
// copy writes it.
void replace_against_c(benchmark::State& state, bool backup)
{
    const bool tmpfs = state.range(1) != 0;
    const StridedFile file(parent_of(tmpfs), RECORDS, state.range(0));
    if (!file.made) {
        state.SkipWithError("no user file");
        return;
    }
    const std::string expected = replaced(file_text(file.path));
    const Argv cp{"/bin/cp", "USERS.DAT", "C_COPY.DAT"};
    Side program{{{ZIM_KOR_BINARY, "USERS.DAT", "10", "11"}}, {}};
    Side in_place{{{YARDSTICK_COMMIT_IN_PLACE, "USERS.DAT", "10", "11"}}, {}};
    Side rename{{{YARDSTICK_COMMIT, "USERS.DAT", "10", "11"}}, {}};
    if (backup) {
        program.runs[0].insert(program.runs[0].begin() + 1, "-b");
        in_place.runs.insert(in_place.runs.begin(), cp);
        rename.runs.insert(rename.runs.begin(), cp);
    }
    Side* const sides[] = {&program, &in_place, &rename};
    size_t round = 0;
    for (auto _ : state) {
        bool failed = false;
        for (size_t turn = 0; turn < 3; ++turn) {
            Side& side = *sides[(round + turn) % 3];
            side.seconds.push_back(timed_on_copy(side, file, expected));
            failed = failed || side.seconds.back() < 0;
        }
        if (failed) {
            state.SkipWithError("a run failed or left the file other than the replace must");
            return;
        }
        state.SetIterationTime(program.seconds.back());
        ++round;
    }
    report(state, program, in_place, rename, tmpfs);
}

void BM_DefaultReplaceAgainstC(benchmark::State& state)
{
    replace_against_c(state, false);
}
BENCHMARK(BM_DefaultReplaceAgainstC)
    ->ArgNames({"one_in", "tmpfs"})
    ->ArgsProduct({{1000, 8, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(7)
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
