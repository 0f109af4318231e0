// The title screen as it stands over the shaded background, and the
// shut-down that takes it down again.
#include "tests/unit/shell_fixture.h"

namespace {

const std::string SHADE = "░";

class TitleScreen : public ProgramRun {};

// Keeps the pauses of exactly ms milliseconds and returns their depths in event order, so the
// length singles out one effect: 50 for the widening title, 30 for a replace's closes, 75 for the
// shut-down. Without such a pause the result is empty.
std::vector<int> pause_depths(int ms)
{
    std::vector<int> depths;
    for (const ScriptEvent& e : script_events())
        if (e.kind == ScriptEventKind::Pause && e.ms == ms)
            depths.push_back(e.depth);
    return depths;
}

TEST_F(TitleScreen, ShadedBackgroundTitleBarAndShadow)
{
    show_title();

    EXPECT_EQ(window_state.total, 5);
    EXPECT_FALSE(script_cursor_visible());
    EXPECT_EQ(window_state.fillch, ' ');
    EXPECT_EQ(screen_row(0), repeat(SHADE, 80));
    // 3 + 1 + 72 + 1 + 3 = 80 cells: the corners stand in columns 3 and 76, around an interior of
    // columns 4 to 75.
    EXPECT_EQ(screen_row(1), repeat(SHADE, 3) + "┌" + repeat("─", 72) + "┐" + repeat(SHADE, 3));
    EXPECT_EQ(screen_text(2, 0, 4), repeat(SHADE, 3) + "│");
    EXPECT_EQ(screen_text(2, 75, 5), " │" + repeat(SHADE, 3));
    EXPECT_EQ(screen_row(3), repeat(SHADE, 3) + "└" + repeat("─", 72) + "┘" + repeat(SHADE, 3));
    for (int row = 4; row < SCREEN_ROWS; ++row)
        EXPECT_EQ(screen_row(row), repeat(SHADE, 80)) << row;

    // The banner: 71 characters from the interior's first cell, on its one
    // row, leaving the last interior column blank.
    const std::string banner = screen_text(2, 4, 71);
    EXPECT_NE(banner.find("ZIM_KOR"), std::string::npos) << banner;
    EXPECT_NE(banner.find("2.0"), std::string::npos) << banner;
    EXPECT_EQ(window_state.active->row, 0);
    EXPECT_EQ(window_state.active->col, 71);

    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const bool title_border = row >= 1 && row <= 3 && col >= 3 && col <= 76 &&
                                      (row != 2 || col == 3 || col == 76);
            // The shadow is the box moved one row down and two columns right, less what the box
            // covers. It changes attributes only: the row checks above still find the shade glyph
            // in these cells.
            const bool shadow = (row == 2 || row == 3 ? col == 77 || col == 78
                                                      : row == 4 && col >= 5 && col <= 78);
            const int attr = title_border ? 14 : shadow ? 8 : 15;
            EXPECT_EQ(screen_attr(row, col), attr) << row << "," << col;
        }
}

TEST_F(TitleScreen, TitleBarWidensInThreeFramesFiftyMillisecondsApart)
{
    show_title();
    EXPECT_EQ(pause_depths(50), (std::vector<int>{2, 3, 4}));
    // Three pauses of 50 account for the whole 150, so no other wait may lengthen the title.
    EXPECT_EQ(script_clock(), 150);
}

TEST_F(TitleScreen, ShutDownTakesTheWindowsDownOneByOneThenClears)
{
    make_users("users.dat", 3);
    script_keys({K_END, K_ENTER});
    EXPECT_EQ(run({"users.dat"}).status, 0);

    // After the exit entry's Enter: seven closes, each with its pause,
    // then the clear; nothing else.
    const std::vector<ScriptEvent>& events = script_events();
    size_t last_key = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == ScriptEventKind::KeyWait)
            last_key = i;
    const std::vector<ScriptEvent> tail(events.begin() + static_cast<long>(last_key) + 1, events.end());
    // An assertion, not an expectation, because the checks below index tail up to 7.
    ASSERT_EQ(tail.size(), 8u);
    const int depths[] = {4, 3, 2, 1, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(tail[i].kind, ScriptEventKind::Pause) << i;
        EXPECT_EQ(tail[i].ms, 75) << i;
        EXPECT_EQ(tail[i].depth, depths[i]) << i;
    }
    EXPECT_EQ(tail[7].kind, ScriptEventKind::Clear);
    // A pause is stamped at its start: from the fifth one, three pauses of 75 pass before the
    // clear, 3 * 75 = 225.
    EXPECT_EQ(tail[7].at_ms - tail[4].at_ms, 225);

    for (int row = 0; row < SCREEN_ROWS; ++row)
        EXPECT_EQ(screen_row(row), repeat(" ", 80)) << row;
    EXPECT_TRUE(script_cursor_visible());
    EXPECT_FALSE(script_console_open());
    EXPECT_EQ(script_stdout(), "");
    EXPECT_FALSE(exists("ZIM_KOR.OUT"));
}

TEST_F(TitleScreen, BatchRunTimeline)
{
    // Title frames, the replace's frames, its nine closes, the shut-down.
    make_users("users.dat", 5);
    EXPECT_EQ(run({"users.dat", "10", "20"}).status, 0);
    // The last of the nine closes is back at 5, the title screen's own count, and the shut-down's
    // pauses go on from 4.
    EXPECT_EQ(pause_depths(30), (std::vector<int>{13, 12, 11, 10, 9, 8, 7, 6, 5}));
    EXPECT_EQ(pause_depths(75), (std::vector<int>{4, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(script_events().back().kind, ScriptEventKind::Clear);
}

}  // namespace
