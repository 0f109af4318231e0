// A replace's commit over a million records two ways, in one run: in
// place (the scan listing the changes, the journal, the levels written,
// the user file synced, the journal removed) against a full rewrite (the
// file read in 1 MiB blocks and patched into a new file, synced, renamed
// over the old one, its directory synced). Arg: one record in that many
// holds the level replaced. Each round replaces 10 by 11 or 11 back by
// 10, so every round changes the same records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/exec_in.h"
#include "tools/usergen.h"
#include "4_in_place/in_place.h"
#include "4_in_place/journal.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

namespace {

constexpr long RECORDS = 1000000;
constexpr size_t BLOCK = 1 << 20;  // a whole number of records
constexpr size_t LEVEL = 46;

int16_t level_in(const char* record)
{
    int16_t level;
    std::memcpy(&level, record + LEVEL, sizeof level);
    return level;
}

// A directory with the user file, removed when done.
struct BenchFile {
    std::string dir = "/tmp/zim_kor_bench_XXXXXX";
    std::string path;
    bool made = false;

    explicit BenchFile(long stride)
    {
        if (::mkdtemp(dir.data()) == nullptr)
            return;
        path = dir + "/USERS.DAT";
        std::vector<UserRecord> users = generate_users(RECORDS, 3);
        for (long n = 0; n < RECORDS; ++n)
            users[static_cast<size_t>(n)].security = n % stride == 0 ? 10 : 5;
        made = write_user_file(path, users) && synced(path);
    }

    // A user file the BBS has used for a while is on the disk already: the
    // first run must not pay for writing out the freshly made one.
    static bool synced(const std::string& file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const bool done = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    ~BenchFile() { std::filesystem::remove_all(dir); }
};

// The scan of a replace in place: the file read as the listing reads it,
// each record holding from listed.
bool scan(int fd, int16_t from, int16_t to, LevelChanges& changes, std::vector<char>& block)
{
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), at);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (size_t offset = 0; offset + RECORD_SIZE <= static_cast<size_t>(got); offset += RECORD_SIZE)
            if (level_in(block.data() + offset) == from)
                add_change(changes, {static_cast<uint64_t>(at + static_cast<off_t>(offset)) / RECORD_SIZE, from, to});
        at += got;
    }
}

void in_place(benchmark::State& state)
{
    const BenchFile file(state.range(0));
    const int fd = file.made ? ::open(file.path.c_str(), O_RDWR) : -1;
    if (fd < 0) {
        state.SkipWithError("no user file");
        return;
    }
    std::vector<char> block(BLOCK);
    int16_t from = 10, to = 11;
    uint64_t changed = 0;
    for (auto _ : state) {
        LevelChanges changes;
        if (!scan(fd, from, to, changes, block)) {
            state.SkipWithError("scan failed");
            break;
        }
        const InPlaceResult result = commit_in_place(fd, file.path, changes);
        if (result.failed != InPlaceStep::done || result.writes.written != changes.count) {
            state.SkipWithError(std::strerror(result.error));
            break;
        }
        changed = changes.count;
        std::swap(from, to);
    }
    state.counters["changed"] = static_cast<double>(changed);
    state.SetBytesProcessed(state.iterations() * RECORDS * static_cast<int64_t>(RECORD_SIZE));
    ::close(fd);
}

// The whole file through a new one, as a rename commit writes it.
bool rewrite(const std::string& path, int16_t from, int16_t to, std::vector<char>& block)
{
    const std::string next = path + ".new";
    const int in = ::open(path.c_str(), O_RDONLY);
    const int out = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    bool done = in >= 0 && out >= 0;
    while (done) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got <= 0) {
            done = got == 0;
            break;
        }
        for (size_t offset = 0; offset + RECORD_SIZE <= static_cast<size_t>(got); offset += RECORD_SIZE)
            if (level_in(block.data() + offset) == from)
                std::memcpy(block.data() + offset + LEVEL, &to, sizeof to);
        done = ::write(out, block.data(), static_cast<size_t>(got)) == got;
    }
    done = done && ::fsync(out) == 0 && std::rename(next.c_str(), path.c_str()) == 0 &&
           sync_directory(directory_of(path));
    ::close(in);
    ::close(out);
    return done;
}

void full_rewrite(benchmark::State& state)
{
    const BenchFile file(state.range(0));
    if (!file.made) {
        state.SkipWithError("no user file");
        return;
    }
    std::vector<char> block(BLOCK);
    int16_t from = 10, to = 11;
    for (auto _ : state) {
        if (!rewrite(file.path, from, to, block)) {
            state.SkipWithError("rewrite failed");
            break;
        }
        std::swap(from, to);
    }
    state.SetBytesProcessed(state.iterations() * RECORDS * static_cast<int64_t>(RECORD_SIZE));
}

void program(benchmark::State& state, const char* way)
{
    const BenchFile file(state.range(0));
    if (!file.made) {
        state.SkipWithError("no user file");
        return;
    }
    int16_t from = 10, to = 11;
    for (auto _ : state) {
        const double seconds =
            timed_run({ZIM_KOR_BINARY, way, file.path, std::to_string(from), std::to_string(to)}, file.dir, "", true);
        if (seconds < 0) {
            state.SkipWithError("the run failed");
            break;
        }
        state.SetIterationTime(seconds);
        std::swap(from, to);
    }
    state.SetBytesProcessed(state.iterations() * RECORDS * static_cast<int64_t>(RECORD_SIZE));
}

}  // namespace

BENCHMARK_CAPTURE(program, in_place, "--in-place")
    ->ArgName("one_in")->Arg(1000)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(program, rename, "--rename")
    ->ArgName("one_in")->Arg(1000)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(in_place)->ArgName("one_in")->Arg(1000)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(full_rewrite)->ArgName("one_in")->Arg(1000)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
