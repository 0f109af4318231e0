// The window stack: opens, refusals, frames, shadows and closes.
#include <gtest/gtest.h>

#include "screen/kit.h"
#include "scripted/scripted_console.h"

namespace {

class KitWindow_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit_reset();
        script_reset();
    }
};

struct Refusal {
    int srow, scol, erow, ecol, btype;
};

TEST_F(KitWindow_, RefusedOpensDrawAndPushNothing)
{
    const Refusal cases[] = {
        {13, 10, 12, 43, 0},  // bottom row above the top row: the search's first frame
        {5, 5, 5, 20, 0},     // one row: a frame needs two
        {5, 5, 20, 5, 1},     // one column
        {5, 5, 9, 9, 6},      // no such box type
        {5, 5, 9, 9, -1},
        {5, 5, 4, 9, 5},      // frameless, but still upside down
        {0, 0, 25, 79, 5},    // off the screen
    };
    // A window is already open, so that a refusal can be seen to leave the count, the active
    // window and the screen as they were.
    ASSERT_GT(wopen(2, 2, 6, 6, 0, 7, 7), 0);
    const KitWindow* below = window_state.active;
    for (const Refusal& r : cases) {
        // The row is held within 0 to 24, so that a case whose top row is off the screen could
        // still be compared.
        const std::string before = screen_row(r.srow < 0 ? 0 : r.srow > 24 ? 24 : r.srow);
        EXPECT_EQ(wopen(r.srow, r.scol, r.erow, r.ecol, r.btype, 15, 14), 0)
            << r.srow << "," << r.scol << "-" << r.erow << "," << r.ecol << " type " << r.btype;
        EXPECT_EQ(window_state.total, 1);
        EXPECT_EQ(window_state.active, below);
        EXPECT_EQ(screen_row(r.srow < 0 ? 0 : r.srow > 24 ? 24 : r.srow), before);
    }
}

TEST_F(KitWindow_, SmallestWindowsHaveEmptyInteriors)
{
    EXPECT_GT(wopen(13, 10, 14, 43, 0, 15, 14), 0);  // only its two border lines
    // Two rows less two border lines. Such a window does open, unlike one whose bottom row is
    // above its top; without a frame, a single cell is enough and has height 1.
    EXPECT_EQ(window_state.active->height, 0);
    EXPECT_EQ(screen_text(13, 10, 3), "┌──");
    EXPECT_EQ(screen_text(14, 10, 3), "└──");
    EXPECT_GT(wopen(3, 3, 3, 3, 5, 15, 14), 0);  // frameless single cell
    EXPECT_EQ(window_state.active->height, 1);
}

TEST_F(KitWindow_, EveryBoxTypeDrawsItsBorderCharacters)
{
    // Each window is 3x3: corners, edges and one interior cell.
    const char* expected[6][3] = {
        {"┌─┐", "│ │", "└─┘"}, {"╔═╗", "║ ║", "╚═╝"}, {"╓─╖", "║ ║", "╙─╜"},
        {"╒═╕", "│ │", "╘═╛"}, {"▄▄▄", "▌ ▐", "▀▀▀"}, {"   ", "   ", "   "},
    };
    for (int type = 0; type <= 5; ++type) {
        // Three columns and a gap of two, so the six windows stand side by side, the last at
        // columns 25 to 27, and none covers another's border.
        const int col = type * 5;
        ASSERT_GT(wopen(1, col, 3, col + 2, type, 0x1F, 0x2E), 0);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(screen_text(1 + r, col, 3), expected[type][r]) << "type " << type;
        // Type 5 has no border, so its corner cell belongs to the interior and takes the text
        // attribute.
        EXPECT_EQ(screen_attr(1, col), type == 5 ? 0x2E : 0x1F);
        EXPECT_EQ(screen_attr(2, col + 1), 0x2E);
    }
}

TEST_F(KitWindow_, OpenFillsWithFillCharacterAndHandlesGrow)
{
    // wopen fills with the character set at the time of opening. It is set back before the second
    // window, whose interior must be blank against the first one's shading.
    window_state.fillch = 0xB0;
    const int first = wopen(0, 0, 24, 79, 5, 15, 15);
    window_state.fillch = ' ';
    const int second = wopen(10, 10, 12, 14, 0, 14, 7);
    EXPECT_GT(first, 0);
    // The value returned grows with each open here; 0 is kept for a refusal.
    EXPECT_GT(second, first);
    EXPECT_EQ(screen_text(0, 0, 3), "░░░");
    EXPECT_EQ(screen_attr(24, 79), 15);
    EXPECT_EQ(screen_text(11, 9, 7), "░│   │░");
    EXPECT_EQ(window_state.active->row, 0);
    EXPECT_EQ(window_state.active->col, 0);
}

TEST_F(KitWindow_, CloseRestoresWhatLayBelowAndReactivatesTheWindowBelow)
{
    wopen(2, 2, 10, 30, 1, 15, 14);
    // Moves the cursor off its starting place, so that finding it at (3, 4) after the upper window
    // closes proves the lower window kept its own.
    wgotoxy(3, 4);
    // Taken while only the first window is open: this is what closing the second must bring back,
    // from under the window and its shadow.
    const std::string row5 = screen_row(5);
    wopen(4, 4, 8, 40, 0, 15, 112);
    wshadow(8);
    EXPECT_NE(screen_row(5), row5);
    EXPECT_EQ(wclose(), W_NOERROR);
    EXPECT_EQ(screen_row(5), row5);
    EXPECT_EQ(window_state.total, 1);
    EXPECT_EQ(window_state.active->row, 3);
    EXPECT_EQ(window_state.active->col, 4);
    EXPECT_EQ(wclose(), W_NOERROR);
    EXPECT_EQ(wclose(), W_NOACTIVE);  // nothing open: nothing changes
    EXPECT_EQ(window_state.active, nullptr);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        EXPECT_EQ(screen_row(r), std::string(80, ' '));
}

TEST_F(KitWindow_, ShadowChangesOnlyAttributesAndKeepsBlink)
{
    window_state.fillch = 0xB0;
    wopen(0, 0, 24, 79, 5, 15, 15);
    window_state.fillch = ' ';
    // 0x8F is the blink bit and colour 0x0F. The shadow's 8 replaces the colour and leaves the
    // blink bit, which gives 0x88 below.
    screen_grid[4][10].attr = 0x8F;  // a blinking cell under the shadow's bottom row
    // The window ends at row 3 and column 76. Its shadow is two columns wide on the right,
    // starting one row below the top, and one row deep underneath, starting two columns in from
    // the left.
    wopen(1, 3, 3, 76, 0, 14, 15);
    wshadow(8);
    // Right of the window: columns 77 and 78 of rows 2 and 3; row 1 untouched.
    EXPECT_EQ(screen_attr(1, 77), 15);
    EXPECT_EQ(screen_attr(2, 77), 8);
    EXPECT_EQ(screen_attr(3, 78), 8);
    EXPECT_EQ(screen_attr(2, 79), 15);
    // Below it: row 4 from column 5 to 78.
    EXPECT_EQ(screen_attr(4, 4), 15);
    EXPECT_EQ(screen_attr(4, 5), 8);
    EXPECT_EQ(screen_attr(4, 78), 8);
    EXPECT_EQ(screen_attr(4, 79), 15);
    EXPECT_EQ(screen_attr(4, 10), 0x88);
    for (int c = 0; c < 80; ++c)
        EXPECT_EQ(screen_grid[4][c].ch, 0xB0);
    wclose();
    // The original attribute is back, blink and colour, so closing undoes the shadow outside the
    // window's own rectangle as well.
    EXPECT_EQ(screen_attr(4, 10), 0x8F);
    EXPECT_EQ(screen_attr(2, 77), 15);
}

TEST_F(KitWindow_, ShadowAtTheScreenEdgeIsClippedSafely)
{
    // The window touches the bottom and right edges: its shadow would fall on row 25 and columns
    // 80 and 81, outside the grid. wshadow still reports success.
    wopen(20, 70, 24, 79, 0, 15, 14);
    EXPECT_EQ(wshadow(8), W_NOERROR);
    EXPECT_EQ(wclose(), W_NOERROR);
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
}

TEST_F(KitWindow_, CloseAllEmptiesTheStack)
{
    // The windows overlap, each one row and one column further on, so the blank row at the end
    // depends on undoing them from the top down.
    for (int i = 0; i < 5; ++i)
        wopen(i, i, 10 + i, 20 + i, i % 5, 15, 14);
    wcloseall();
    EXPECT_EQ(window_state.total, 0);
    EXPECT_EQ(screen_row(3), std::string(80, ' '));
}

TEST_F(KitWindow_, StackIsBoundedAndRefusesBeyondIt)
{
    // An assertion rather than an expectation, because the refusal tested next means something
    // only if MAX_WINDOWS windows are really open.
    for (int i = 0; i < MAX_WINDOWS; ++i)
        ASSERT_GT(wopen(0, 0, 2, 2, 0, 15, 14), 0);
    EXPECT_EQ(wopen(0, 0, 2, 2, 0, 15, 14), 0);
    wcloseall();
    // The windows were stacked on the same cells, so the row is blank again only once the first
    // one's saved screen is put back.
    EXPECT_EQ(screen_row(0), std::string(80, ' '));
}

}  // namespace
