// Standard output for the user listing and the replace preview: one large
// buffer, every write checked. A reader that has gone (a closed pipe, as
// after `| head -1`) ends the output quietly; any other failed write is an
// error the caller reports.
#pragma once
#include <cstddef>

void out_bytes(const char* bytes, size_t length);
void out_text(const char* text);
void out_char(char ch);
// "%ld", or right-aligned in width columns.
void out_number(long value, int width = 0);
void out_blanks(int count);

// Writes out what the buffer holds. False when a write failed for another
// reason than a closed reader; out_error then holds its errno.
bool out_flush();
// True once the reader has gone or a write failed: nothing more goes out.
bool out_stopped();
extern int out_error;

// Makes a closed reader show as a failed write (EPIPE), not as a signal.
void out_begin();

// One line on standard error beginning with the program's name, control
// bytes escaped.
void report_line(const char* text);

// The end of a listing or a preview: writes out the rest, and reports a
// failed write or a failed read of the user file. The exit status: 0, or
// 1 after a failure.
int finish_output(const char* user_file, const char* read_error);
