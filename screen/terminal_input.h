// Keys read from the terminal through curses, handed out as PC key codes.
#pragma once

// Teaches curses the sequences of KEY_ALIASES; once the terminal is taken.
void input_prepare();

// One read from the terminal, waiting at most timeout_ms.
struct KeyRead {
    enum Kind { nothing, resized, key } kind;  // nothing: a timeout, a signal, a hang-up
    int code;  // key: its PC code, 0 for a key the PC had no code for
};
KeyRead input_read(int timeout_ms);

// Whether the terminal has hung up (or its input gone bad).
bool input_hung_up();
