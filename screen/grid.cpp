/*
 * Holds the screen's cells and at most one owed drawing, which grid_settle runs.
 */
#include "screen/grid.h"

Cell screen_grid[SCREEN_ROWS][SCREEN_COLS];

namespace {

void (*put_off)() = nullptr;  // drawing still owed to the grid

}  // namespace

void grid_clear()
{
    for (auto& row : screen_grid)
        for (auto& cell : row)
            cell = Cell{' ', BLANK_ATTR};
}

void grid_put_off(void (*draw)()) { put_off = draw; }

void grid_settle()
{
    void (*draw)() = put_off;
    if (draw == nullptr)
        return;
    // Cleared first, so draw may settle or put off again without recursing.
    put_off = nullptr;
    draw();
}
