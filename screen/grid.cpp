#include "screen/grid.h"

Cell screen_grid[SCREEN_ROWS][SCREEN_COLS];

void grid_clear()
{
    for (auto& row : screen_grid)
        for (auto& cell : row)
            cell = Cell{' ', BLANK_ATTR};
}
