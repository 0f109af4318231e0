// The runs for scripts against cp of the same user file of a million
// records (128 MB): the listing as CSV into a file, and the dry run of a
// replace (a quarter of the records would change) into a file. Each
// ratio is the run's time over cp's, both reading the file from the page
// cache and writing into the same directory.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"

namespace {

constexpr long USERS = 1000000;

void against_cp(benchmark::State& state, const std::vector<std::string>& words)
{
    const UserFileDir s("/tmp", USERS);
    std::vector<std::string> argv = {ZIM_KOR_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    double zim = 0, cp = 0;
    for (auto _ : state) {
        const double copy = timed_run({"/bin/cp", s.users, s.dir + "/COPY.DAT"}, s.dir);
        std::filesystem::remove(s.dir + "/COPY.DAT");
        const double run = timed_run(argv, s.dir, s.dir + "/OUT");
        const auto out_bytes = std::filesystem::file_size(s.dir + "/OUT");
        std::filesystem::remove(s.dir + "/OUT");
        if (copy < 0 || run < 0) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(run);
        state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
        zim += run;
        cp += copy;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["zim_kor_s"] = zim / rounds;
    state.counters["cp_s"] = cp / rounds;
    state.counters["ratio_to_cp"] = zim / cp;
}

void BM_ListCsvMillionUsers(benchmark::State& state)
{
    against_cp(state, {"--list", "--format=csv", "USERS.DAT"});
}
BENCHMARK(BM_ListCsvMillionUsers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DryRunMillionRecords(benchmark::State& state)
{
    against_cp(state, {"--dry-run", "USERS.DAT", "10", "77"});
}
BENCHMARK(BM_DryRunMillionRecords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
