// Window steps shared by the program's screens.
#pragma once

// The screens' colours, as DOS attribute bytes (background * 16 + foreground).
constexpr int SHADOW = 8;    // dark grey on black
constexpr int TEXT = 14;     // yellow on black
constexpr int FRAME = 15;    // bright white on black
constexpr int WARNING = 79;  // bright white on red
constexpr int ENTRY = 112;   // black on light grey
constexpr int ALERT = 206;   // blinking yellow on red

// Digits a typed level may have.
constexpr int LEVEL_CHARS = 2;

// The frames a record screen grows out of, from the middle of the screen
// to the rows the screen's form takes; bottom is the first frame's row.
void explode_frames(int bottom);

// Opens a double-line window and shadows it, only if it opened.
bool open_shadowed(int srow, int scol, int erow, int ecol, int battr, int wattr);

// Takes a screen down: closes the active window the given number of times,
// each close followed by the pause. No close reaches below floor open
// windows, so a window that never opened is not made up for by closing one
// of the caller's; the pauses always remain. The first pause closes the
// user file a replace just put aside (release_replaced_user_file).
void close_cascade(int closes, int pause_ms, int floor = 0);
