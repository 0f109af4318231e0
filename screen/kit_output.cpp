// Writing into the active window: the cursor, characters, text, clearing.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screen/console.h"
#include "screen/kit.h"

namespace {

void scroll_up(KitWindow& w)
{
    for (int r = 1; r < w.height; ++r)
        std::memcpy(&screen_grid[w.top + r - 1][w.left], &screen_grid[w.top + r][w.left],
                    sizeof(Cell) * static_cast<size_t>(w.width));
    Cell* last = &screen_grid[w.top + w.height - 1][w.left];
    for (int c = 0; c < w.width; ++c)
        last[c] = Cell{' ', w.wattr};
}

void next_line(KitWindow& w)
{
    w.col = 0;
    if (++w.row >= w.height) {
        w.row = w.height - 1;
        scroll_up(w);
    }
}

// Where a run of glyphs in a zero-terminated text stops.
constexpr bool ends_run(uint8_t ch)
{
    return ch < 14 && (((CONTROL_BITS | 1u) >> ch) & 1u) != 0;
}

void put_control(KitWindow& w, uint8_t ch)
{
    switch (ch) {
    case 7:
        console_beep();
        return;
    case 8:
        if (w.col > 0)
            --w.col;
        return;
    case 9:
        w.col = (w.col / 8 + 1) * 8;
        if (w.col >= w.width)
            next_line(w);
        return;
    case 10:
        next_line(w);
        return;
    default:  // 13
        w.col = 0;
    }
}

void put_char(KitWindow& w, uint8_t ch)
{
    if (is_control(ch)) {
        put_control(w, ch);
        return;
    }
    screen_grid[w.top + w.row][w.left + w.col] = Cell{ch, w.wattr};
    if (++w.col >= w.width)
        next_line(w);
}

// Writes the glyphs of text up to its first control or zero byte or the end
// of the cursor's row, with the cursor held in locals: cells alias
// everything, so through the window the compiler would reload it after
// every store.
const uint8_t* put_run(KitWindow& w, const uint8_t* text)
{
    Cell* out = &screen_grid[w.top + w.row][w.left + w.col];
    const uint8_t attr = w.wattr;
    const int room = w.width - w.col;
    int n = 0;
    while (n < room && !ends_run(text[n])) {
        out[n] = Cell{text[n], attr};
        ++n;
    }
    w.col += n;
    if (w.col >= w.width)
        next_line(w);
    return text + n;
}

bool has_interior(const KitWindow* w)
{
    return w != nullptr && w->height > 0 && w->width > 0;
}

}  // namespace

int wgotoxy(int row, int col)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    if (row < 0 || row >= w->height || col < 0 || col >= w->width)
        return W_INVCOORD;
    w->row = row;
    w->col = col;
    return W_NOERROR;
}

int wputc_any(int ch)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    if (has_interior(w))
        put_char(*w, static_cast<uint8_t>(ch));
    return W_NOERROR;
}

int wputs(const char* text)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    if (!has_interior(w))
        return W_NOERROR;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        if (is_control(*p))
            put_control(*w, *p++);
        else
            p = put_run(*w, p);
    }
    return W_NOERROR;
}

int wprintf(const char* format, ...)
{
    char text[256];  // the kit writes at most 255 characters
    // A format without conversions is its own text: skip the formatter,
    // which dominates the cost of blanking a form.
    if (std::strchr(format, '%') == nullptr) {
        const size_t length = std::strlen(format);
        if (length < sizeof text)
            return wputs(format);
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return wputs(text);
}

int wcenters(int row, int attr, const char* text)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    const int length = static_cast<int>(std::strlen(text));
    if (row < 0 || row >= w->height)
        return W_INVCOORD;
    if (length > w->width)
        return W_STRLONG;
    const int start = w->width / 2 - length / 2;
    for (int i = 0; i < length; ++i)
        screen_grid[w->top + row][w->left + start + i] =
            Cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
    return W_NOERROR;
}

int wcclear(int attr)
{
    KitWindow* w = window_state.active;
    if (w == nullptr)
        return W_NOACTIVE;
    for (int r = 0; r < w->height; ++r)
        for (int c = 0; c < w->width; ++c)
            screen_grid[w->top + r][w->left + c] = Cell{window_state.fillch, static_cast<uint8_t>(attr)};
    w->row = 0;
    w->col = 0;
    return W_NOERROR;
}
