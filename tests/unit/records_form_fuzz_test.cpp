// Random records through the form: whatever bytes a record holds, the form
// writes only inside its own window and the window stack stays balanced.
#include <cstring>
#include <random>

#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

// Control bytes the kit acts on, and the zero byte, turn up often.
uint8_t random_byte(std::mt19937& rng)
{
    static constexpr uint8_t SPECIAL[] = {0, 7, 8, 9, 10, 13};
    // One draw in four takes a special byte; the rest can hit one too, so each turns up about 4.5%
    // of the time.
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        return SPECIAL[std::uniform_int_distribution<size_t>(0, sizeof SPECIAL - 1)(rng)];
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

UserRecord random_record(std::mt19937& rng)
{
    UserRecord u;
    auto* bytes = reinterpret_cast<uint8_t*>(&u);
    for (size_t i = 0; i < sizeof u; ++i)
        bytes[i] = random_byte(rng);
    // Each part then takes four characters, "-128--128--128", 14 in all.
    if (std::uniform_int_distribution<int>(0, 7)(rng) == 0)
        u.last_dir[0] = u.last_dir[1] = u.last_dir[2] = -128;  // the widest date
    return u;
}

// Compares the live grid with an earlier shot. The border counts as inside the window, its shadow
// as outside.
bool same_outside(const ScreenShot& before, const KitWindow& form)
{
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const bool inside = r >= form.top && r < form.top + form.height && c >= form.left &&
                                c < form.left + form.width;
            if (!inside && !(screen_grid[r][c] == before.cells[r][c]))
                return false;
        }
    return true;
}

// Fills only the cells, so callers compare .cells and not the whole struct.
ScreenShot grab()
{
    ScreenShot shot;
    std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
    return shot;
}

TEST_F(RecordScreens, RandomRecordsStayInsideTheFormWindow)
{
    // A fixed seed makes a failing record number repeatable.
    std::mt19937 rng(20240611);
    window_state.fillch = 0xB0;
    wopen(0, 0, 24, 79, 5, 15, 15);  // a background that shows every stray cell
    window_state.fillch = ' ';
    const int depth = window_state.total;
    const ScreenShot background = grab();

    for (int i = 0; i < 4000; ++i) {
        const FormVariant variant = i % 2 == 0 ? SEARCH_FORM : REPLACE_FORM;
        // The third and fourth arguments are the bottom row and right column, both inclusive: the
        // search form ends at row 19, the replace form at 21.
        if (wopen(6, 3, variant == SEARCH_FORM ? 19 : 21, 50, 1, 15, 14) != 0)
            wshadow(8);
        draw_form(variant);
        // Taken after the shadow and the fixed text, so neither counts as a stray write.
        const ScreenShot with_form = grab();
        const KitWindow& form = *window_state.active;
        // Three records share one form, so each is also drawn over what the last one left behind.
        for (int pass = 0; pass < 3; ++pass) {
            TheUser = random_record(rng);
            const UserRecord shown = TheUser;
            show_user();
            clear_form();
            ASSERT_EQ(std::memcmp(&TheUser, &shown, sizeof shown), 0) << "record " << i;
        }
        ASSERT_TRUE(same_outside(with_form, form)) << "record " << i;
        ASSERT_EQ(window_state.total, depth + 1);
        wclose();
        ASSERT_EQ(window_state.total, depth);
        // Closing must restore everything the form and its shadow covered.
        ASSERT_EQ(std::memcmp(screen_grid, background.cells, sizeof background.cells), 0) << "record " << i;
    }
}

}  // namespace
