// --levels-from over a million records (128 MB), without a terminal: the
// user file and a backup read side by side, every record whose level
// differs written back in place behind the journal, against the replace in
// place that writes the same levels and against cp of the user file. Each
// round restores the levels of a backup in which every 10 of the sample is
// 77, then replaces 77 by 10 again in place (replace_s), so every round
// starts from the same file and writes the same levels.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"

namespace {

constexpr long USERS = 1000000;

void BM_RestoreMillionRecords(benchmark::State& state)
{
    const UserFileDir s("/tmp", USERS);
    const std::string run = s.dir + "/RUN.DAT";
    std::filesystem::copy_file(s.users, run);
    if (timed_run({ZIM_KOR_BINARY, "--in-place", "USERS.DAT", "10", "77"}, s.dir, "", true) < 0) {
        state.SkipWithError("the replace that makes the second backup failed");
        return;
    }
    std::filesystem::rename(s.users, s.dir + "/SEVENTIES.DAT");
    double restore = 0, replace = 0, cp = 0;
    for (auto _ : state) {
        const double restored =
            timed_run({ZIM_KOR_BINARY, "--levels-from=SEVENTIES.DAT", "RUN.DAT"}, s.dir, "", true);
        const double replaced = timed_run({ZIM_KOR_BINARY, "--in-place", "RUN.DAT", "77", "10"}, s.dir, "", true);
        const double copied = timed_run({"/bin/cp", run, s.dir + "/COPY.DAT"}, s.dir);
        std::filesystem::remove(s.dir + "/COPY.DAT");
        if (restored < 0 || replaced < 0 || copied < 0) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(restored);
        restore += restored;
        replace += replaced;
        cp += copied;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["restore_s"] = restore / rounds;
    state.counters["replace_s"] = replace / rounds;
    state.counters["cp_s"] = cp / rounds;
    state.counters["ratio_to_replace"] = restore / replace;
    state.counters["ratio_to_cp"] = restore / cp;
}
BENCHMARK(BM_RestoreMillionRecords)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
