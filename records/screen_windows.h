// Window steps shared by the program's screens.
#pragma once

// Opens a double-line window and shadows it, only if it opened.
bool open_shadowed(int srow, int scol, int erow, int ecol, int battr, int wattr);

// Takes a screen down: closes the active window the given number of times,
// each close followed by the pause. No close reaches below floor open
// windows, so a window that never opened is not made up for by closing one
// of the caller's; the pauses always remain.
void close_cascade(int closes, int pause_ms, int floor = 0);
