// The text-window kit: a stack of bordered windows over the screen grid,
// text output into the active window, line input and a pick list.
// Positions given to writing operations are relative to the active
// window's interior, counted from 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/grid.h"

struct KitWindow {
    int srow, scol, erow, ecol;  // outer corners, inclusive
    int btype;                   // box type 0-5
    uint8_t battr, wattr;        // border and interior attributes
    int top, left;               // screen position of interior (0,0)
    int height, width;           // interior size; either may be 0
    int row, col;                // cursor, relative to the interior
    int handle;
    bool shadowed;
    std::vector<Cell> saved;         // what the window's rectangle covered
    std::vector<Cell> shadow_saved;  // what its shadow covered
};

// The kit's window state: the stack's top and depth, and the fill
// character new windows take.
struct WindowState {
    KitWindow* active;  // top of the stack; null when no window is open
    int total;          // number of open windows
    uint8_t fillch;     // fills new windows' interiors and wcclear
};

extern WindowState window_state;

// Most windows the stack holds; an open beyond it is refused.
constexpr int MAX_WINDOWS = 64;

// Kit results other than handles: 0 for success, these for refusals.
constexpr int W_NOERROR = 0;
constexpr int W_NOACTIVE = 1;   // no window is open
constexpr int W_INVCOORD = 2;   // position outside the interior
constexpr int W_STRLONG = 3;    // text wider than the interior
constexpr int W_ESCPRESS = 4;   // wgetns ended with Esc

void videoinit();
void hidecur();
void showcur();

// Returns a handle above 0, or 0 when the open is refused.
int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr);
int wclose();
void wcloseall();
int wshadow(int attr);

int wgotoxy(int row, int col);
inline int wputc(int ch);
// Every case of wputc: control bytes, wrap and scroll included.
int wputc_any(int ch);
int wputs(const char* text);
int wprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int wcenters(int row, int attr, const char* text);
int wcclear(int attr);

// The bytes that move the cursor or beep instead of showing a glyph: 7, 8,
// 9, 10 and 13, as bits of one mask.
constexpr unsigned CONTROL_BITS = 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13;

constexpr bool is_control(uint8_t ch)
{
    return ch < 14 && ((CONTROL_BITS >> ch) & 1u) != 0;
}

// wputc's common case, a glyph that neither wraps nor scrolls, is written
// in place, as stdio's putc does: a record form writes some seventy such
// characters one by one for every record of a scan.
inline int wputc(int ch)
{
    KitWindow* w = window_state.active;
    const auto glyph = static_cast<uint8_t>(ch);
    if (w == nullptr || is_control(glyph) || w->row >= w->height || w->col + 1 >= w->width)
        return wputc_any(ch);
    screen_grid[w->top + w->row][w->left + w->col++] = Cell{glyph, w->wattr};
    return W_NOERROR;
}

// Line input of at most maxchars printable characters into text, which
// holds maxchars + 1 bytes. W_NOERROR on Enter, W_ESCPRESS on Esc (the
// text is then empty).
int wgetns(char* text, int maxchars);

// Pick list. ecol -1 sizes the window to the entries; open_hook, when not
// null, runs once the window is open. Returns the chosen index, or -1 for
// Esc or a window that cannot open.
int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, const char* const* entries, void (*open_hook)());

// Occurrences of sub in str, letters a-z and A-Z compared alike. An empty
// sub occurs at every position of str.
int strisocc(const char* str, const char* sub);
// Whether sub occurs at least once in the text of the first width bytes of
// field, which ends early at a zero byte; the field is read where it lies.
bool strisin(const char* field, size_t width, const char* sub);

// Back to the state at program start: no window, blank fill, blank grid.
void kit_reset();
