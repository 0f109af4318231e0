// Random opens, closes and writes of every kind: the kit must never write
// outside the grid, and closing every window must give back the blank
// screen it started from.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"

namespace {

std::string text_of(FuzzInput& in)
{
    std::string s;
    for (int n = in.range(0, 40); n > 0; --n) {
        const char ch = static_cast<char>(in.byte());
        s += ch == '\0' ? '\n' : ch;
    }
    return s;
}

void one_step(FuzzInput& in)
{
    switch (in.range(0, 9)) {
    case 0: {
        const int srow = in.range(-2, 26), scol = in.range(-2, 81);
        const int erow = in.range(-2, 26), ecol = in.range(-2, 81);
        const int btype = in.range(-1, 6);
        if (wopen(srow, scol, erow, ecol, btype, in.byte(), in.byte()) > 0 && in.byte() % 2 == 0)
            wshadow(in.byte());
        break;
    }
    case 1: wclose(); break;
    case 2: wputc(in.byte()); break;
    case 3: wputs(text_of(in).c_str()); break;
    case 4: wprintf("%s%d", text_of(in).c_str(), in.range(-128, 127)); break;
    case 5: wgotoxy(in.range(-2, 25), in.range(-2, 81)); break;
    case 6: wcenters(in.range(-2, 25), in.byte(), text_of(in).c_str()); break;
    case 7: wcclear(in.byte()); break;
    case 8: window_state.fillch = in.byte(); break;
    case 9: wshadow(in.byte()); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kit_reset();
    script_reset();
    FuzzInput in{data, size};
    while (!in.done())
        one_step(in);
    wcloseall();
    if (!grid_is_blank())
        std::abort();
    return 0;
}
