// Random key streams through the line input and the pick list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"

namespace {

std::vector<int> keys_of(FuzzInput& in)
{
    std::vector<int> keys;
    while (!in.done()) {
        const uint8_t b = in.byte();
        // Bytes 0, 59 give 59 << 8 = 15104; a 0 as the last byte gives key 0, since byte() then
        // returns 0.
        keys.push_back(b == 0 ? in.byte() << 8 : b);  // 0 starts an extended key
    }
    return keys;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void line_input(FuzzInput& in)
{
    // At most 31, which leaves text[32] room for the closing zero.
    const int maxchars = in.range(0, 31);
    wopen(13, 2, 15, in.range(3, 79), 1, 112, 112);
    script_keys(keys_of(in));
    char text[32];
    // With no zero byte in the array beforehand, strlen stops inside it only if wgetns ended the
    // text.
    std::memset(text, 'Z', sizeof text);
    try {
        wgetns(text, maxchars);
        const size_t length = std::strlen(text);
        check(length <= static_cast<size_t>(maxchars));
        for (size_t i = 0; i < length; ++i)
            check(text[i] >= 0x20 && text[i] <= 0x7E);
    } catch (const ScriptEnded&) {
    }
}

void pick_list(FuzzInput& in)
{
    std::vector<std::string> names(static_cast<size_t>(in.range(1, 12)));
    for (auto& name : names)
        name = std::string(static_cast<size_t>(in.range(1, 20)), static_cast<char>(in.range(0x20, 0x7E)));
    // These pointers borrow from names, which must not change while the list is in use.
    std::vector<const char*> list;
    for (auto& name : names)
        list.push_back(name.c_str());
    list.push_back(nullptr);
    const int srow = in.range(0, 20), scol = in.range(0, 40);
    // Starting at srow keeps hi at or above lo in range(): srow 20 gives 20 to 24.
    const int erow = in.range(srow, 24);
    const int ecol = in.byte() % 2 ? -1 : in.range(scol, 79);
    script_keys(keys_of(in));
    try {
        const int got = wpickstr(srow, scol, erow, ecol, in.range(0, 5), 15, 14, 112, list.data(), nullptr);
        check(got >= -1 && got < static_cast<int>(names.size()));
        check(window_state.total == 0);
    } catch (const ScriptEnded&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kit_reset();
    script_reset();
    FuzzInput in{data, size};
    if (in.byte() % 2 == 0)
        line_input(in);
    else
        pick_list(in);
    // line_input leaves its window open and ScriptEnded can cut pick_list short, so whatever is
    // still open is closed before the blank check.
    wcloseall();
    check(grid_is_blank());
    return 0;
}
