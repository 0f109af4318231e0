// The window stack: opening, shadowing and closing windows.
#include <algorithm>
#include <array>
#include <cstddef>

#include "screen/console.h"
#include "screen/kit.h"

WindowState window_state = {nullptr, 0, ' '};

namespace {

// The open windows, windows[0] the bottom one, and the handle the next
// open gives.
struct WindowStack {
    std::array<KitWindow, MAX_WINDOWS> windows;
    int next_handle = 1;
};
WindowStack stack;

// Border characters: top-left, top, top-right, left, right, bottom-left,
// bottom, bottom-right.
constexpr uint8_t BORDERS[5][8] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
    {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF},
};

bool on_screen(int row, int col)
{
    return row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
}

// A window lies on the screen (wopen refuses any other), so its rectangle
// moves row by row, as the blocks of cells it is.
void save_rectangle(KitWindow& w)
{
    // Cells are stored row after row without gaps, the layout restore_rectangle reads back: 3 rows
    // of 10 columns make 30 cells.
    const int cols = w.ecol - w.scol + 1;
    w.saved.resize(static_cast<size_t>((w.erow - w.srow + 1) * cols));
    Cell* to = w.saved.data();
    for (int r = w.srow; r <= w.erow; ++r, to += cols)
        std::copy_n(&screen_grid[r][w.scol], cols, to);
}

void restore_rectangle(const KitWindow& w)
{
    const int cols = w.ecol - w.scol + 1;
    const Cell* from = w.saved.data();
    for (int r = w.srow; r <= w.erow; ++r, from += cols)
        std::copy_n(from, cols, &screen_grid[r][w.scol]);
}

void fill_interior(const KitWindow& w)
{
    for (int r = w.top; r < w.top + w.height; ++r)
        std::fill_n(&screen_grid[r][w.left], w.width, Cell{window_state.fillch, w.wattr});
}

void draw_frame(const KitWindow& w)
{
    // Type 5 has no border and no row in BORDERS, so it must leave before the lookup.
    if (w.btype == 5)
        return;
    const uint8_t* b = BORDERS[w.btype];
    auto edge_row = [&](int row, uint8_t left, uint8_t edge, uint8_t right) {
        Cell* cells = screen_grid[row];
        // Fills only between the corners. wopen gives a bordered window at least two columns, so
        // the range is never reversed; at exactly two it is empty.
        std::fill(cells + w.scol + 1, cells + w.ecol, Cell{edge, w.battr});
        cells[w.scol] = Cell{left, w.battr};
        cells[w.ecol] = Cell{right, w.battr};
    };
    edge_row(w.srow, b[0], b[1], b[2]);
    edge_row(w.erow, b[5], b[6], b[7]);
    for (int r = w.srow + 1; r < w.erow; ++r) {
        screen_grid[r][w.scol] = Cell{b[3], w.battr};
        screen_grid[r][w.ecol] = Cell{b[4], w.battr};
    }
}

// The shadow: two columns right of the window and one row below it.
template <typename Visit>
void for_each_shadow_cell(const KitWindow& w, Visit visit)
{
    // Saving and restoring both rely on this visiting order. For rows 2-5 and columns 10-20 it
    // visits columns 21-22 on rows 3-5, then columns 12-22 on row 6: 6 + 11 = 17 cells.
    for (int r = w.srow + 1; r <= w.erow; ++r)
        for (int c = w.ecol + 1; c <= w.ecol + 2; ++c)
            visit(r, c);
    for (int c = w.scol + 2; c <= w.ecol + 2; ++c)
        visit(w.erow + 1, c);
}

void remove_shadow(KitWindow& w)
{
    if (!w.shadowed)
        return;
    size_t i = 0;
    for_each_shadow_cell(w, [&](int r, int c) {
        if (on_screen(r, c))
            screen_grid[r][c] = w.shadow_saved[i];
        // Counts cells off the screen too, since wshadow stored a placeholder for each of them;
        // skipping them would shift all later cells.
        ++i;
    });
    w.shadowed = false;
}

}  // namespace

void videoinit()
{
    console_open();
}

void hidecur()
{
    console_cursor(false);
}

void showcur()
{
    console_cursor(true);
}

int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr)
{
    grid_settle();  // what is owed belongs to the window below
    if (btype < 0 || btype > 5 || window_state.total >= MAX_WINDOWS)
        return 0;
    // A window must lie on the screen; only its shadow may reach past it.
    if (srow < 0 || scol < 0 || erow >= SCREEN_ROWS || ecol >= SCREEN_COLS)
        return 0;
    const int border = btype == 5 ? 0 : 1;
    if (erow - border < srow || ecol - border < scol)
        return 0;

    KitWindow& w = stack.windows[window_state.total];
    w.srow = srow;
    w.scol = scol;
    w.erow = erow;
    w.ecol = ecol;
    w.btype = btype;
    w.battr = static_cast<uint8_t>(battr);
    w.wattr = static_cast<uint8_t>(wattr);
    w.top = srow + border;
    w.left = scol + border;
    w.height = erow - srow + 1 - 2 * border;
    w.width = ecol - scol + 1 - 2 * border;
    w.row = 0;
    w.col = 0;
    w.handle = stack.next_handle++;
    w.shadowed = false;
    save_rectangle(w);

    draw_frame(w);
    fill_interior(w);

    ++window_state.total;
    window_state.active = &w;
    return w.handle;
}

int wclose()
{
    grid_settle();
    if (window_state.total == 0)
        return W_NOACTIVE;
    KitWindow& w = stack.windows[window_state.total - 1];
    remove_shadow(w);
    restore_rectangle(w);
    --window_state.total;
    window_state.active = window_state.total > 0 ? &stack.windows[window_state.total - 1] : nullptr;
    return W_NOERROR;
}

void wcloseall()
{
    while (window_state.total > 0)
        wclose();
}

int wshadow(int attr)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    // A second shadow would save the already shadowed cells as the originals, so the first one
    // stays.
    if (w->shadowed)
        return W_NOERROR;
    w->shadow_saved.clear();
    for_each_shadow_cell(*w, [&](int r, int c) {
        Cell old = on_screen(r, c) ? screen_grid[r][c] : Cell{' ', BLANK_ATTR};
        w->shadow_saved.push_back(old);
        // Only the attribute changes, so the glyph underneath stays readable. The old blink bit is
        // kept: attr 0x08 over 0x9F gives 0x88.
        if (on_screen(r, c))
            screen_grid[r][c].attr = static_cast<uint8_t>(attr | (old.attr & 0x80));
    });
    w->shadowed = true;
    return W_NOERROR;
}

void kit_reset()
{
    grid_put_off(nullptr, nullptr);
    window_state.total = 0;
    window_state.active = nullptr;
    window_state.fillch = ' ';
    stack.next_handle = 1;
    grid_clear();
}
