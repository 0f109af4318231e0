// Drawing the grid on the terminal curses has taken: each cell as its glyph
// in its colours, only the cells that changed since the last picture, and
// a message in place of the grid while the terminal is too small for it.
// Taking the terminal, resizing it and choosing when to draw are the
// console's (terminal_console.cpp).
#pragma once

// Once the terminal is taken: how each code is drawn (by what the locale
// can show) and which colours there are; nothing counts as shown yet.
void draw_prepare();

// The next picture lays the screen out anew and repaints all of it, even
// what lies beyond the grid: after a resize, a reflow or a clear.
void draw_relayout();

// Sends the grid's changed cells, or the size message when the terminal
// has become too small; nothing when nothing changed.
void draw_grid();

// Whether the terminal was too small for the grid when last laid out:
// keys pressed then are passed over.
bool draw_too_small();
