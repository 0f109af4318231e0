// A whole batch run of the real zim_kor on a user file of a million
// records (128 MB), in a pseudo-terminal and without a terminal, against a
// durable copy of the same file (dd bs=1M conv=fsync: the least a safe
// rewrite can cost) and against cp, all in one run.
//
// In the terminal the run's fixed pauses (title, frames, closes,
// shut-down) are measured with an empty user file and taken off, so
// scan_to_dd is the cost of the replace with its screen work against the
// synced copy. Without a terminal nothing pauses, so the whole run is
// measured. dd also runs over an existing copy of the file, as the
// replace ends by freeing the old file. Peak memory is the child's own,
// from getrusage.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"

namespace {

constexpr long USERS = 1000000;

struct Run {
    double seconds;
    long max_rss_kb;
    int status;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Run finish(pid_t pid, std::chrono::steady_clock::time_point start, int drain_fd)
{
    int status = 0;
    struct rusage usage {};
    char buffer[65536];
    for (;;) {
        if (drain_fd >= 0) {
            pollfd p{drain_fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && read(drain_fd, buffer, sizeof buffer) <= 0)
                drain_fd = -1;  // the child closed the terminal
        }
        const pid_t done = wait4(pid, &status, drain_fd >= 0 ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
    }
    return Run{since(start), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Run run_plain(const std::vector<std::string>& argv, const std::string& dir)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        exec_in(argv, dir);
    return finish(pid, start, -1);
}

// As from cron: no terminal, no controlling one, output to /dev/null.
Run run_detached(const std::vector<std::string>& argv, const std::string& dir)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        exec_in(argv, dir);
    }
    return finish(pid, start, -1);
}

Run run_in_terminal(const std::vector<std::string>& argv, const std::string& dir)
{
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        exec_in(argv, dir);
    }
    const Run run = finish(pid, start, master);
    close(master);
    return run;
}

void BM_BatchRunMillionRecords(benchmark::State& state)
{
    char pattern[] = "/tmp/zim_batch_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string users = dir + "/USERS.DAT", empty = dir + "/EMPTY.DAT";
    if (run_plain({ZIM_MAKE_USERFILE, users, std::to_string(USERS)}, dir).status != 0) {
        state.SkipWithError("make_userfile failed");
        return;
    }
    std::FILE* f = std::fopen(empty.c_str(), "wb");
    std::fclose(f);
    // Both copies read the file from the page cache.
    run_plain({"/bin/cp", users, dir + "/WARM.DAT"}, dir);
    std::filesystem::remove(dir + "/WARM.DAT");

    double zim = 0, cp = 0, dd = 0, dd_over = 0, pauses = 0, headless = 0;
    long rss = 0;
    for (auto _ : state) {
        const Run copy = run_plain({"/bin/cp", users, dir + "/COPY.DAT"}, dir);
        std::filesystem::remove(dir + "/COPY.DAT");
        const Run synced = run_plain({"/bin/dd", "if=" + users, "of=" + dir + "/SYNCED.DAT", "bs=1M",
                                      "conv=fsync", "status=none"}, dir);
        // The replace puts its copy in the place of the old file, whose blocks
        // and cached pages are then freed; dd over a copy of the file pays
        // the same.
        run_plain({"/bin/cp", users, dir + "/SYNCED.DAT"}, dir);
        const Run over = run_plain({"/bin/dd", "if=" + users, "of=" + dir + "/SYNCED.DAT", "bs=1M",
                                    "conv=fsync", "status=none"}, dir);
        std::filesystem::remove(dir + "/SYNCED.DAT");
        const Run fixed = run_in_terminal({ZIM_KOR_BINARY, "EMPTY.DAT", "10", "77"}, dir);
        const Run batch = run_in_terminal({ZIM_KOR_BINARY, "USERS.DAT", "10", "77"}, dir);
        run_in_terminal({ZIM_KOR_BINARY, "USERS.DAT", "77", "10"}, dir);  // back for the next round
        const Run alone = run_detached({ZIM_KOR_BINARY, "USERS.DAT", "10", "77"}, dir);
        run_detached({ZIM_KOR_BINARY, "USERS.DAT", "77", "10"}, dir);
        if (copy.status != 0 || synced.status != 0 || over.status != 0 || fixed.status != 0 || batch.status != 0 ||
            alone.status != 0) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(batch.seconds - fixed.seconds);
        zim += batch.seconds;
        cp += copy.seconds;
        dd += synced.seconds;
        dd_over += over.seconds;
        pauses += fixed.seconds;
        headless += alone.seconds;
        rss = std::max({rss, batch.max_rss_kb, alone.max_rss_kb});
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["zim_kor_s"] = zim / rounds;
    state.counters["fixed_pauses_s"] = pauses / rounds;
    state.counters["scan_s"] = (zim - pauses) / rounds;
    state.counters["no_terminal_s"] = headless / rounds;
    state.counters["dd_fsync_s"] = dd / rounds;
    state.counters["dd_fsync_over_s"] = dd_over / rounds;
    state.counters["cp_s"] = cp / rounds;
    state.counters["scan_to_dd"] = (zim - pauses) / dd;
    state.counters["no_terminal_to_dd"] = headless / dd;
    state.counters["scan_to_dd_over"] = (zim - pauses) / dd_over;
    state.counters["no_terminal_to_dd_over"] = headless / dd_over;
    state.counters["scan_to_cp"] = (zim - pauses) / cp;
    state.counters["peak_rss_MB"] = static_cast<double>(rss) / 1024.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BatchRunMillionRecords)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
