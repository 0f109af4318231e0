// Writing into a window: control bytes, wrap, scroll, centring, clearing.
#include <gtest/gtest.h>

#include <string>

#include "screen/kit.h"
#include "scripted/scripted_console.h"

namespace {

class KitOutput : public ::testing::Test {
protected:
    // A window whose interior is 3 rows of 10 columns at screen (1,1).
    void SetUp() override
    {
        kit_reset();
        script_reset();
        // Rows 0 to 4 and columns 0 to 11, less the border. The frame has attribute 15 and the
        // text 14, which lets the tests tell the two apart.
        wopen(0, 0, 4, 11, 0, 15, 14);
    }
    // row counts from 0 inside the window, while the screen has the border at 0, hence the 1
    // added.
    static std::string interior(int row) { return screen_text(1 + row, 1, 10); }
    // Reads through the active window, so a window must be open. The position is relative to the
    // interior, unlike the screen coordinates of screen_attr.
    static std::pair<int, int> cursor() { return {window_state.active->row, window_state.active->col}; }
};

struct ControlCase {
    const char* text;
    const char* row0;
    const char* row1;
    std::pair<int, int> cursor;
};

TEST_F(KitOutput, ControlBytesMoveTheCursor)
{
    // Tab stops are 8 columns apart: after "a" the cursor goes from 1 to 8. After nine characters
    // the next stop would be 16, beyond the ten columns, so X starts the next row.
    const ControlCase cases[] = {
        {"ab\ncd", "ab        ", "cd        ", {1, 2}},
        {"abcd\rX", "Xbcd      ", "          ", {0, 1}},
        {"a\tb", "a       b ", "          ", {0, 9}},
        {"abc\b\bX", "aXc       ", "          ", {0, 2}},   // backspace does not erase
        {"\bX", "X         ", "          ", {0, 1}},       // not past the left edge
        {"abcdefghi\tX", "abcdefghi ", "X         ", {1, 1}},  // tab past the edge wraps
        {"a\ab", "ab        ", "          ", {0, 2}},       // bell: nothing shown
    };
    for (const ControlCase& c : cases) {
        SetUp();
        wputs(c.text);
        EXPECT_EQ(interior(0), c.row0) << c.text;
        EXPECT_EQ(interior(1), c.row1) << c.text;
        EXPECT_EQ(cursor(), c.cursor) << c.text;
    }
}

TEST_F(KitOutput, BellReachesTheConsole)
{
    wputc(7);
    ASSERT_FALSE(script_events().empty());
    EXPECT_EQ(script_events().back().kind, ScriptEventKind::Beep);
}

TEST_F(KitOutput, EveryOtherByteIsItsGlyphZeroIncluded)
{
    // Byte 0x1B and byte 0 are drawn rather than obeyed. The seven glyphs leave three blanks of
    // the ten columns.
    for (int ch : {0, 1, 0x1B, 0x7F, 0xB0, 0xDB, 0xFF})
        wputc(ch);
    EXPECT_EQ(interior(0), " ☺←⌂░█\u00A0   ");
    // A zero byte looks like a blank in the text above, so the cell itself is read to show that 0
    // was stored and not a space.
    EXPECT_EQ(screen_grid[1][1].ch, 0);
    EXPECT_EQ(screen_attr(1, 1), 14);
}

TEST_F(KitOutput, WrapsAfterTheLastColumn)
{
    wputs("0123456789AB");
    EXPECT_EQ(interior(0), "0123456789");
    EXPECT_EQ(interior(1), "AB        ");
}

TEST_F(KitOutput, WritingTheBottomRightCellScrollsAtOnce)
{
    // Nine characters leave the cursor on the last cell of the last row, so the next one written
    // fills the corner and triggers the scroll.
    wputs("first\nsecond\n123456789");
    EXPECT_EQ(interior(0), "first     ");
    wputc('Z');  // bottom-right interior cell
    EXPECT_EQ(interior(0), "second    ");
    EXPECT_EQ(interior(1), "123456789Z");
    EXPECT_EQ(interior(2), "          ");
    // Screen row 3 is the row the scroll brought in: it has the window's text attribute, not only
    // blanks.
    EXPECT_EQ(screen_attr(3, 5), 14);
    EXPECT_EQ(cursor(), std::make_pair(2, 0));
    EXPECT_EQ(screen_text(0, 0, 12), "┌──────────┐");  // the frame never scrolls
}

TEST_F(KitOutput, NewlineOnTheLastRowScrolls)
{
    wputs("a\nb\nc\nd");
    EXPECT_EQ(interior(0), "b         ");
    EXPECT_EQ(interior(2), "d         ");
}

TEST_F(KitOutput, PrintfFormatsAndStopsAt255Characters)
{
    kit_reset();
    // Type 5 has no border, so the interior is the whole screen and window and screen coordinates
    // agree.
    wopen(0, 0, 24, 79, 5, 7, 7);  // 2000 cells, room for all of it
    wprintf("%04d|%d|%s", 7, -32768, "x");
    EXPECT_EQ(screen_text(0, 0, 14), "0007|-32768|x ");
    wgotoxy(2, 0);
    wprintf("%s", std::string(300, 'y').c_str());
    // The text starts on row 2, so three full rows and 15 characters end at row 5, column 15. The
    // other 45 of the 300 are cut.
    EXPECT_EQ(cursor(), std::make_pair(5, 15));  // 255 = 3 * 80 + 15
}

TEST_F(KitOutput, GotoOutsideTheInteriorIsRefused)
{
    wgotoxy(1, 2);
    // Each pair lies one step beyond a different edge of the 3 by 10 interior; the last cell
    // inside, (2, 9), is accepted further down.
    for (auto [r, c] : {std::pair{3, 0}, {0, 10}, {-1, 0}, {0, -1}})
        EXPECT_EQ(wgotoxy(r, c), W_INVCOORD);
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    EXPECT_EQ(wgotoxy(2, 9), W_NOERROR);
    EXPECT_EQ(cursor(), std::make_pair(2, 9));
}

TEST_F(KitOutput, CentresByHalvesAndRefusesWideText)
{
    wgotoxy(2, 3);
    // Both halves are rounded down before subtracting, 5 - 1 = 4. Halving the difference, 7 / 2,
    // would put the text a column further left.
    EXPECT_EQ(wcenters(0, 0xCE, "abc"), W_NOERROR);  // 10/2 - 3/2 = 4
    EXPECT_EQ(interior(0), "    abc   ");
    EXPECT_EQ(screen_attr(1, 5), 0xCE);
    // The text starts at screen column 5, so this is the cell just before it: centring colours the
    // text's own cells and not the rest of the row.
    EXPECT_EQ(screen_attr(1, 4), 14);
    EXPECT_EQ(wcenters(1, 7, "0123456789"), W_NOERROR);
    // Ten characters fill the row exactly and are accepted; the eleventh is refused whole, not
    // cut, as the blank row 2 shows.
    EXPECT_EQ(wcenters(2, 7, "0123456789A"), W_STRLONG);
    EXPECT_EQ(wcenters(3, 7, "a"), W_INVCOORD);
    EXPECT_EQ(interior(2), "          ");
    EXPECT_EQ(cursor(), std::make_pair(2, 3));  // the cursor stays
}

TEST_F(KitOutput, ClearFillsTheInteriorAndHomesTheCursor)
{
    wputs("junk\njunk");
    EXPECT_EQ(wcclear(0x4F), W_NOERROR);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(interior(r), "          ");
    EXPECT_EQ(screen_attr(2, 3), 0x4F);
    EXPECT_EQ(screen_attr(0, 0), 15);
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST_F(KitOutput, WritingWithNoWindowOrNoInteriorChangesNothing)
{
    // Removes the window SetUp opened, so that wputs finds none active.
    kit_reset();
    EXPECT_EQ(wputs("x"), W_NOACTIVE);
    wopen(13, 10, 14, 43, 0, 15, 14);  // two border lines, no interior
    const std::string row13 = screen_row(13);
    wprintf("hello\n");
    wputc('x');
    EXPECT_EQ(screen_row(13), row13);
    // Clearing succeeds with no cells to fill. Having no interior is not an error here, while
    // having no window is.
    EXPECT_EQ(wcclear(7), W_NOERROR);
    EXPECT_EQ(screen_row(13), row13);
}

}  // namespace
