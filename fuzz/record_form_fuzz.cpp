// Any 128 bytes through the record form, in both variants: nothing may be
// written outside the grid, and the window stack stays balanced.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "records/record_form.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "userfile/user_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < RECORD_SIZE + 1)
        return 0;
    kit_reset();
    script_reset();
    std::memcpy(&TheUser, data + 1, RECORD_SIZE);
    const bool replace = data[0] % 2 == 1;
    wopen(6, 3, replace ? 21 : 19, 50, 1, 15, 14);
    wshadow(8);
    draw_form(replace ? REPLACE_FORM : SEARCH_FORM);
    for (int pass = 0; pass < 2; ++pass) {
        show_user();
        clear_form();
    }
    if (window_state.total != 1)
        std::abort();
    wclose();
    if (!grid_is_blank())
        std::abort();
    return 0;
}
