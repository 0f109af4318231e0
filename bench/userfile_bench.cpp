// A whole level replace over the user file: every record read, copied to
// the work file and committed, the fsyncs included.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tools/usergen.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"

namespace {

void copy_and_commit(benchmark::State& state)
{
    const long records = state.range(0);
    const auto home = std::filesystem::current_path();
    std::string dir = "/tmp/zim_kor_bench_XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    const std::string command = std::string(ZIM_MAKE_USERFILE) + " USERS.DAT " + std::to_string(records);
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("make_userfile failed");
    userfile_reset();
    InName = "USERS.DAT";
    open_files();
    ScannedLevels scanned;
    for (auto _ : state) {
        const CommitResult result = replace_user_file([] {
            record = 0;
            while (read_user()) {
                if (TheUser.security == 10)
                    TheUser.security = 11;
                else if (TheUser.security == 11)
                    TheUser.security = 10;
                write_user();
            }
        }, scanned);
        if (!result.done)
            state.SkipWithError(result.error.c_str());
    }
    state.SetBytesProcessed(state.iterations() * records * 128);
    userfile_reset();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(copy_and_commit)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
