// The kit's cost for one record form's worth of output: about ten
// formatted writes and seventy single characters into the grid.
#include <benchmark/benchmark.h>

#include "screen/kit.h"
#include "scripted/scripted_console.h"

namespace {

// The benchmark opens one window, then redraws the same form in it on each pass, text fields
// through put_field and the rest through wprintf. put_field does not stop at a zero byte: it sends
// exactly width bytes, padding included, so width must not exceed the array's size.
void put_field(int row, const char* bytes, int width)
{
    wgotoxy(row, 15);
    for (int i = 0; i < width; ++i)
        wputc(static_cast<unsigned char>(bytes[i]));
}

void BM_FormOutput(benchmark::State& state)
{
    kit_reset();
    script_reset();
    wopen(6, 3, 21, 50, 1, 15, 14);
    const char name[31] = "JOHN SMITH";
    const char city[24] = "AMSTERDAM, NH";
    const char last_on[14] = "12-21-26 23:1";
    long n = 0;
    for (auto _ : state) {
        wgotoxy(0, 18);
        // The remainder keeps the number to four digits: after 9999 comes 0000.
        wprintf("%04ld", ++n % 10000);
        put_field(2, name, 31);
        wgotoxy(3, 15);
        wprintf("%s", "***************");
        put_field(4, city, 24);
        wgotoxy(5, 15);
        wprintf("%d", 10);
        wgotoxy(6, 15);
        wprintf("%d", 1234);
        put_field(7, last_on, 14);
        wgotoxy(8, 15);
        wprintf("%02d-%02d-%02d", 12, 21, 91);
        wgotoxy(9, 15);
        wprintf("%d", 321);
        wgotoxy(10, 15);
        wprintf("%d", 45);
        wgotoxy(11, 15);
        wprintf("%d", 600);
        // Keeps the compiler from dropping the grid writes as unused.
        benchmark::DoNotOptimize(screen_grid);
    }
}
BENCHMARK(BM_FormOutput);

}  // namespace
