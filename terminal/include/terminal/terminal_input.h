// Keys read from the terminal through curses, handed out as PC key codes.
#pragma once

// Once the terminal is taken: keys one at a time without echo, function
// keys decoded, Esc told from a sequence within 25 ms unless ESCDELAY says
// otherwise, and curses taught the sequences of KEY_ALIASES.
void input_prepare();
// How long curses waits for the rest of an escape sequence, in
// milliseconds, as curses itself reports it.
int input_escape_delay();

// One read from the terminal, waiting at most timeout_ms. A terminal found
// hung up on so many reads in a row has gone for good: the program ends
// as a hang-up ends it, rather than spin reading on.
struct KeyRead {
    enum Kind { nothing, resized, key } kind;  // nothing: a timeout, a signal, a hang-up
    int code;  // key: its PC code, 0 for a key the PC had no code for
};
KeyRead input_read(int timeout_ms);
