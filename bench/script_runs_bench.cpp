// The runs for scripts against cp of the same user file of a million
// records (128 MB): the listing as CSV into a file, and the dry run of a
// replace (a quarter of the records would change) into a file. Each
// ratio is the run's time over cp's, both reading the file from the page
// cache and writing into the same directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"

namespace {

constexpr long USERS = 1000000;

// Runs argv in dir with standard output into out_path (or left alone);
// the seconds it took, or a negative number when it failed.
double timed_run(const std::vector<std::string>& argv, const std::string& dir, const std::string& out_path = "")
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!out_path.empty()) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
        }
        exec_in(argv, dir);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Scratch {
    std::string dir, users;
    Scratch()
    {
        char pattern[] = "/tmp/zim_script_XXXXXX";
        dir = mkdtemp(pattern);
        users = dir + "/USERS.DAT";
        timed_run({ZIM_MAKE_USERFILE, users, std::to_string(USERS)}, dir);
        timed_run({"/bin/cp", users, dir + "/WARM.DAT"}, dir);  // into the page cache
        std::filesystem::remove(dir + "/WARM.DAT");
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

void against_cp(benchmark::State& state, const std::vector<std::string>& words)
{
    Scratch s;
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
