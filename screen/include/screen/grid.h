// The text screen the program draws on: 25 rows of 80 cells, each a code
// page 437 character and a DOS attribute byte. The kit writes here; the
// console decides when and how the grid reaches a real terminal.
#pragma once
#include <cstdint>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

struct Cell {
    uint8_t ch;    // code page 437 character
    uint8_t attr;  // bits 0-3 foreground (3 bright), 4-6 background, 7 blink
};

inline bool operator==(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

// Attribute of a blank screen, as DOS leaves it: light grey on black.
constexpr uint8_t BLANK_ATTR = 0x07;

extern Cell screen_grid[SCREEN_ROWS][SCREEN_COLS];

// Blanks every cell in BLANK_ATTR.
void grid_clear();

// Drawing that may wait until someone looks: a scan draws a million
// records into the grid, of which a terminal shows a few dozen. The owner
// puts off one drawing at a time (a later one replaces it, nullptr drops
// it); whoever shows, copies or pauses over the grid, and the kit before it
// opens or closes a window, settles it first, so what is seen is always
// what drawing everything at once would have left. draw is called with
// context, which holds what it draws: the owner's, and the owner's to keep
// alive until the drawing is settled or dropped.
void grid_put_off(void (*draw)(void* context), void* context);
// Drops the drawing put off with context, if it is still owed: its owner
// is going.
void grid_drop_put_off(const void* context);
// Runs the drawing put off, if any, once.
void grid_settle();
