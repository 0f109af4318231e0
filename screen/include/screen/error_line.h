// The one line a console's exit leaves on standard error.
#pragma once
#include <string>

// "zim_kor: " and the message, every byte below 0x20 and 0x7F written as
// an escape (\n, \t, \r, else \xHH) and a backslash doubled, so that a
// user file's name cannot move the terminal's cursor or end the line early,
// and an escape is never mistaken for the name's own text. No line break.
std::string error_line(const char* message);
// The message with error_line's escapes alone.
std::string escaped(const char* text);

// Writes error_line(message) and a line break to standard error in one
// write. Every line the program leaves there goes through this.
void report_line(const char* message);
