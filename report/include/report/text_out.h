// Standard output for the user listing and the replace preview: one large
// buffer, every write checked. A reader that has gone (a closed pipe, as
// after `| head -1`) ends the output quietly; any other failed write is an
// error the caller reports.
//
// A row is written straight into the buffer: out_room gives a place with
// room for a whole row, the put_ functions write at it and return the
// place after what they wrote, and out_done takes the row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Room for any one row the listing or the preview writes.
constexpr size_t ROW_ROOM = 2048;

char* out_room();
void out_done(char* end);

inline char* put_text(char* at, const char* text, size_t length)
{
    std::memcpy(at, text, length);
    return at + length;
}

template <size_t N>
char* put_text(char* at, const char (&text)[N])
{
    return put_text(at, text, N - 1);
}


inline char* put_blanks(char* at, int count)
{
    if (count <= 0)
        return at;
    std::memset(at, ' ', static_cast<size_t>(count));
    return at + count;
}

// "%ld", or right-aligned in width columns.
char* put_number(char* at, long value, int width = 0);

// Every 16-bit number spelt out once by out_begin: its digits, and their
// count last. A listing writes five of them for every user.
struct ShortText {
    char digits[7];
    uint8_t length;
};
extern ShortText short_texts[65536];

// put_number for a record's 16-bit numbers.
inline char* put_short(char* at, int16_t value, int width = 0)
{
    const ShortText& t = short_texts[static_cast<uint16_t>(value)];
    at = put_blanks(at, width - t.length);
    std::memcpy(at, t.digits, sizeof t.digits);
    return at + t.length;
}

// A text no longer than a row: a header or the summary line.
void out_text(const char* text);

// Writes out what the buffer holds. False when a write failed for another
// reason than a closed reader; out_error then holds its errno.
bool out_flush();
// True once the reader has gone or a write failed: nothing more goes out.
bool out_stopped();
extern int out_error;

// Makes a closed reader show as a failed write (EPIPE), not as a signal.
void out_begin();

// How a listing or a preview ended; the shell gives each its status.
enum class OutputEnd {
    written,     // all of it, or as much as a reader that went wanted
    unwritable,  // standard output refused a write
    unreadable,  // the user file could not be opened or read
};

// The end of a listing or a preview: writes out the rest, and reports a
// failed write or a failed read of the user file in one line.
OutputEnd finish_output(const char* user_file, const char* read_error);
// The user file could not be opened: says so in one line.
OutputEnd refuse_unopened(const char* user_file, const char* reason);
