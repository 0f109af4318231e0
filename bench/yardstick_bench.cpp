// The program against C programs doing the same work as plainly as C
// allows (bench/yardsticks/), in one run, on a user file of a million
// records (128 MB) read from the page cache:
// - the headless replace (no terminal, as from cron) against the C commit
//   (1 MiB blocks patched, written beside the file, fsync, rename, fsync
//   of the directory), on tmpfs and on a disk;
// - the listing's name and level filters with no match against the C
//   reader (1 MiB blocks, the same test on every record);
// - the table listing against the C writer of the same rows, both into
//   /dev/null, once checked byte for byte into files.
// Each ratio is the program's time over the yardstick's; the label names
// the filesystem the file lies on.
#include <benchmark/benchmark.h>

#include <sys/vfs.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/exec_in.h"

namespace {

constexpr long USERS = 1000000;
constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;

// tmpfs where it exists; a disk wherever /var/tmp is not tmpfs.
std::string parent_on(bool tmpfs)
{
    return tmpfs ? "/dev/shm" : "/var/tmp";
}

std::string filesystem_of(const std::string& path)
{
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0)
        return "unknown";
    if (fs.f_type == TMPFS_MAGIC_NUMBER)
        return "tmpfs";
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, best_type = "disk", rest;
    size_t best = 0;
    while (mounts >> device >> point >> type && std::getline(mounts, rest))
        if (path.compare(0, point.size(), point) == 0 && point.size() >= best) {
            best = point.size();
            best_type = type + " on " + device;
        }
    return best_type;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Times the program and its yardstick in turns; rounds of both are summed.
struct Duel {
    double program = 0, yardstick = 0;
    bool failed = false;

    void round(double program_s, double yardstick_s)
    {
        failed = failed || program_s < 0 || yardstick_s < 0;
        program += program_s;
        yardstick += yardstick_s;
    }

    void report(benchmark::State& state, const std::string& where) const
    {
        const double rounds = static_cast<double>(state.iterations());
        state.counters["zim_kor_s"] = program / rounds;
        state.counters["c_s"] = yardstick / rounds;
        state.counters["ratio_to_c"] = program / yardstick;
        state.SetLabel(where);
    }
};

// Arg 1: the user file on tmpfs; 0: on a disk.
void BM_HeadlessReplaceAgainstC(benchmark::State& state)
{
    const UserFileDir s(parent_on(state.range(0) != 0), USERS);
    Duel duel;
    for (auto _ : state) {
        // The program replaces 10 by 77, the C commit puts 10 back; then the
        // other way round.
        double zim = 0;
        for (const auto& [from, to] : {std::pair{"10", "77"}, std::pair{"77", "10"}}) {
            const double one = timed_run({ZIM_KOR_BINARY, "USERS.DAT", from, to}, s.dir, "/dev/null", true);
            duel.round(one, timed_run({YARDSTICK_COMMIT, "USERS.DAT", to, from}, s.dir, "/dev/null", true));
            zim += one;
        }
        if (duel.failed) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(zim);
    }
    duel.report(state, filesystem_of(s.dir));
}
BENCHMARK(BM_HeadlessReplaceAgainstC)->ArgName("tmpfs")->Arg(1)->Arg(0)->UseManualTime()->Iterations(5)->Unit(
    benchmark::kMillisecond);

// The same scan by both, into /dev/null.
void duel_on_tmpfs(benchmark::State& state, const std::vector<std::string>& program_words,
                   const std::vector<std::string>& yardstick)
{
    const UserFileDir s(parent_on(true), USERS);
    std::vector<std::string> argv = {ZIM_KOR_BINARY};
    argv.insert(argv.end(), program_words.begin(), program_words.end());
    Duel duel;
    for (auto _ : state) {
        const double zim = timed_run(argv, s.dir, "/dev/null");
        duel.round(zim, timed_run(yardstick, s.dir, "/dev/null"));
        if (duel.failed) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(zim);
    }
    duel.report(state, filesystem_of(s.dir));
}

void BM_ListingNameNoMatchAgainstC(benchmark::State& state)
{
    duel_on_tmpfs(state, {"--list", "--name=QXZQ", "USERS.DAT"}, {YARDSTICK_READER, "USERS.DAT", "name", "QXZQ"});
}
BENCHMARK(BM_ListingNameNoMatchAgainstC)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ListingLevelNoMatchAgainstC(benchmark::State& state)
{
    duel_on_tmpfs(state, {"--list", "--level=-9", "USERS.DAT"}, {YARDSTICK_READER, "USERS.DAT", "level", "-9"});
}
BENCHMARK(BM_ListingLevelNoMatchAgainstC)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TableListingAgainstC(benchmark::State& state)
{
    {
        const UserFileDir s(parent_on(true), 20000);
        timed_run({ZIM_KOR_BINARY, "--list", "USERS.DAT"}, s.dir, s.dir + "/PROGRAM.TXT");
        timed_run({YARDSTICK_TABLE, "USERS.DAT"}, s.dir, s.dir + "/C.TXT");
        if (file_text(s.dir + "/PROGRAM.TXT") != file_text(s.dir + "/C.TXT")) {
            state.SkipWithError("the C writer does not write the program's rows");
            return;
        }
    }
    duel_on_tmpfs(state, {"--list", "USERS.DAT"}, {YARDSTICK_TABLE, "USERS.DAT"});
}
BENCHMARK(BM_TableListingAgainstC)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
