// The per-record cost of the replace's screen work: replace_one (record
// number, form, compare, count, counters) and clear_form, into the grid,
// for a record drawn as it passes and for one whose drawing is put off
// until the grid is seen (here every 1024 records; a terminal looks far
// less often).
#include <benchmark/benchmark.h>

#include <vector>

#include "records/record_form.h"
#include "records/search_replace.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "tools/usergen.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

void open_replace_form()
{
    kit_reset();
    script_reset();
    search_replace_reset();
    wopen(6, 3, 21, 50, 1, 15, 14);
    draw_form(REPLACE_FORM);
}

// Arg 1: every record drawn as it passes; arg 0: drawing put off.
void BM_ReplaceOneRecord(benchmark::State& state)
{
    const std::vector<UserRecord> users = generate_users(4096, 11);
    open_replace_form();
    LevelChanges noted;
    ReplaceRun run(nullptr, noted);
    run.draw_at_once = state.range(0) != 0;
    search_security = 10;
    replace_security = 20;
    record = 0;
    size_t next = 0;
    for (auto _ : state) {
        TheUser = users[next];
        next = (next + 1) % users.size();
        ++record;
        replace_one(run);
        if (run.draw_at_once)
            clear_form();  // as the scan does; a put-off record is cleared when drawn
        if (next % 1024 == 0)
            grid_settle();
        benchmark::DoNotOptimize(screen_grid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceOneRecord)->ArgName("drawn")->Arg(1)->Arg(0);

// The parts, to see what dominates.
void BM_ShowUser(benchmark::State& state)
{
    const std::vector<UserRecord> users = generate_users(4096, 11);
    open_replace_form();
    size_t next = 0;
    for (auto _ : state) {
        TheUser = users[next];
        next = (next + 1) % users.size();
        show_user();
        benchmark::DoNotOptimize(screen_grid);
    }
}
BENCHMARK(BM_ShowUser);

void BM_ClearForm(benchmark::State& state)
{
    open_replace_form();
    for (auto _ : state) {
        clear_form();
        benchmark::DoNotOptimize(screen_grid);
    }
}
BENCHMARK(BM_ClearForm);

}  // namespace
