#include "screen/grid.h"

Cell screen_grid[SCREEN_ROWS][SCREEN_COLS];

namespace {

// Drawing still owed to the grid, and what it draws from.
struct PutOff {
    void (*draw)(void* context) = nullptr;
    void* context = nullptr;
};
PutOff put_off;

}  // namespace

void grid_clear()
{
    for (auto& row : screen_grid)
        for (auto& cell : row)
            cell = Cell{' ', BLANK_ATTR};
}

void grid_put_off(void (*draw)(void* context), void* context) { put_off = {draw, context}; }

void grid_drop_put_off(const void* context)
{
    if (put_off.context == context)
        put_off = {};
}

void grid_settle()
{
    const PutOff owed = put_off;
    if (owed.draw == nullptr)
        return;
    put_off = {};
    owed.draw(owed.context);
}
