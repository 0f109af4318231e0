// Standard output for the user listing and the replace preview: one large
// buffer, every write checked. A reader that has gone (a closed pipe, as
// after `| head -1`) ends the output quietly; any other failed write is an
// error the caller reports.
//
// The output is a value its writer holds from out_begin to finish_output.
// A row is written straight into its buffer: out_room gives a place with
// room for a whole row, the put_ functions write at it and return the
// place after what they wrote, and out_done takes the row.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Room for any one row the listing or the preview writes.
constexpr size_t ROW_ROOM = 2048;

struct TextOut {
    std::unique_ptr<char[]> buffer;  // a megabyte: the system calls of a million rows are a few
    size_t used = 0;
    bool reader_gone = false;
    int error = 0;  // errno of a failed write, else 0
};

char* out_room(TextOut& out);
void out_done(TextOut& out, char* end);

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

// A short number spelt out: its digits, and their count last.
struct ShortText {
    char digits[7];
    uint8_t length;
};

// value as "%0*ld" writes it with width (a minus sign, then zeros up to
// the width), for the tables of spelt-out numbers.
constexpr ShortText spelt_short(long value, int width = 0)
{
    char reversed[7] = {};
    int count = 0;
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < 6);
    ShortText t{};
    int at = 0;
    if (value < 0)
        t.digits[at++] = '-';
    for (int zeros = width - count - at; zeros > 0 && at + count < 7; --zeros)
        t.digits[at++] = '0';
    while (count > 0)
        t.digits[at++] = reversed[--count];
    t.length = static_cast<uint8_t>(at);
    return t;
}

// Every 16-bit number spelt out, indexed by its bits, made by the first
// out_begin: a cache of the program's, the same for every output. A
// listing writes five of them for every user.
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
void out_text(TextOut& out, const char* text);

// Writes out what the buffer holds. False when a write failed for another
// reason than a closed reader; out.error then holds its errno.
bool out_flush(TextOut& out);
// True once the reader has gone or a write failed: nothing more goes out.
inline bool out_stopped(const TextOut& out)
{
    return out.reader_gone || out.error != 0;
}

// An output with its buffer, from now on; a closed reader shows as a
// failed write (EPIPE), not as a signal.
TextOut out_begin();

// How a listing or a preview ended; the shell gives each its status.
enum class OutputEnd {
    written,     // all of it, or as much as a reader that went wanted
    unwritable,  // standard output refused a write
    unreadable,  // the user file could not be opened or read
};

// The end of a listing or a preview: writes out the rest, and reports a
// failed write or a failed read of the user file in one line.
OutputEnd finish_output(TextOut& out, const char* user_file, const char* read_error);
// The user file could not be opened: says so in one line.
OutputEnd refuse_unopened(const char* user_file, const char* reason);
