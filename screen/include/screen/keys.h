// PC key codes. A whole key code is the character in the low byte and the
// scan code in the high byte; an extended key (arrow, function key) has
// character 0, so its whole code is its scan code shifted up 8 bits.
// The names avoid curses' KEY_* macros.
#pragma once

constexpr int K_BACKSPACE = 8;
constexpr int K_TAB = 9;
constexpr int K_ENTER = 13;
constexpr int K_ESC = 27;

constexpr int SC_F1 = 59;   // F1..F10 are 59..68
constexpr int SC_HOME = 71;
constexpr int SC_UP = 72;
constexpr int SC_PGUP = 73;
constexpr int SC_LEFT = 75;
constexpr int SC_RIGHT = 77;
constexpr int SC_END = 79;
constexpr int SC_DOWN = 80;
constexpr int SC_PGDN = 81;
constexpr int SC_INS = 82;
constexpr int SC_DEL = 83;

constexpr int extended_key(int scan) { return scan << 8; }

constexpr int K_F1 = extended_key(SC_F1);
constexpr int K_HOME = extended_key(SC_HOME);
constexpr int K_UP = extended_key(SC_UP);
constexpr int K_PGUP = extended_key(SC_PGUP);
constexpr int K_LEFT = extended_key(SC_LEFT);
constexpr int K_RIGHT = extended_key(SC_RIGHT);
constexpr int K_END = extended_key(SC_END);
constexpr int K_DOWN = extended_key(SC_DOWN);
constexpr int K_PGDN = extended_key(SC_PGDN);
constexpr int K_INS = extended_key(SC_INS);
constexpr int K_DEL = extended_key(SC_DEL);

constexpr int key_char(int code) { return code & 0xFF; }
constexpr int key_scan(int code) { return (code >> 8) & 0xFF; }
