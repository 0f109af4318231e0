// The name search and the level search over a million records (128 MB)
// that hold no match, over the scripted console, against cp of the same
// file and the C reader doing the same test (bench/yardsticks/reader.c)
// in the same run: each search reads every record, shows its number and
// tests it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/exec_in.h"
#include "records/user_search.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"

namespace {

constexpr long USERS = 1000000;

// cp of the user file in dir, timed; the copy is removed afterwards.
double copy_seconds(const std::string& dir)
{
    const double took = timed_run({"/bin/cp", "USERS.DAT", "COPY.DAT"}, dir);
    std::filesystem::remove(dir + "/COPY.DAT");
    return took;
}

bool search_once(SearchBy by, const char* text)
{
    kit_reset();
    script_reset();
    // A terminal shows at most sixty frames a second: at this speed one
    // every few hundred thousand records. A frame every ten thousand asks
    // more of the scan than any terminal does.
    script_frame_every(10000);
    std::vector<int> keys = script_text(text);
    keys.push_back(K_ENTER);
    keys.push_back(' ');  // closes the NOT FOUND box
    script_keys(keys);
    reopen_user_file();
    try {
        search_users(by);
    } catch (const ScriptEnded&) {
        return false;  // a match took the key meant for the box
    }
    return script_key_wait_screens().size() == keys.size();
}

void search_million(benchmark::State& state, SearchBy by, const char* text, const char* test)
{
    const auto home = std::filesystem::current_path();
    const UserFileDir made("/tmp", USERS);
    const std::string& dir = made.dir;
    if (dir.empty() || !std::filesystem::exists(made.users)) {
        state.SkipWithError("no user file could be made");
        return;
    }
    std::filesystem::current_path(dir);
    userfile_reset();
    InName = "USERS.DAT";
    open_files();
    double cp = 0, search = 0, c = 0;
    for (auto _ : state) {
        const double copy = copy_seconds(dir);
        const double reader = timed_run({YARDSTICK_READER, "USERS.DAT", test, text}, dir, "/dev/null");
        const auto start = std::chrono::steady_clock::now();
        const bool no_match = search_once(by, text);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (copy < 0 || reader < 0 || !no_match) {
            state.SkipWithError(no_match ? "cp or the C reader failed" : "the search found a match");
            break;
        }
        state.SetIterationTime(took);
        cp += copy;
        c += reader;
        search += took;
    }
    state.counters["search_s"] = search / static_cast<double>(state.iterations());
    state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
    state.counters["search_to_cp"] = search / cp;
    state.counters["c_reader_s"] = c / static_cast<double>(state.iterations());
    state.counters["search_to_c"] = search / c;
    userfile_reset();
    std::filesystem::current_path(home);
}

void BM_NameSearchMillionNoMatch(benchmark::State& state) { search_million(state, SearchBy::name, "QXZQ", "name"); }
void BM_LevelSearchMillionNoMatch(benchmark::State& state) { search_million(state, SearchBy::level, "-9", "level"); }

BENCHMARK(BM_NameSearchMillionNoMatch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelSearchMillionNoMatch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
