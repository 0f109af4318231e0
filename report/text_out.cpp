#include "report/text_out.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "screen/error_line.h"

ShortText short_texts[65536];

namespace {

constexpr size_t OUT_BUFFER_SIZE = 1 << 20;

// Every number is spelt with at least one digit, so the table is made
// once 0's entry has its length.
bool short_texts_made()
{
    return short_texts[0].length != 0;
}

void make_short_texts()
{
    for (long value = -32768; value <= 32767; ++value)
        short_texts[static_cast<uint16_t>(value)] = spelt_short(value);
}

void write_out(TextOut& out)
{
    size_t done = 0;
    while (done < out.used && !out_stopped(out)) {
        const ssize_t n = ::write(STDOUT_FILENO, out.buffer.get() + done, out.used - done);
        if (n >= 0)
            done += static_cast<size_t>(n);
        else if (errno == EPIPE)
            out.reader_gone = true;
        else if (errno != EINTR)
            out.error = errno;
    }
    out.used = 0;
}

}  // namespace

TextOut out_begin()
{
    if (!short_texts_made())
        make_short_texts();
    std::signal(SIGPIPE, SIG_IGN);
    TextOut out;
    out.buffer = std::make_unique_for_overwrite<char[]>(OUT_BUFFER_SIZE);
    return out;
}

char* out_room(TextOut& out)
{
    if (OUT_BUFFER_SIZE - out.used < ROW_ROOM)
        write_out(out);
    return out.buffer.get() + out.used;
}

void out_done(TextOut& out, char* end)
{
    out.used = static_cast<size_t>(end - out.buffer.get());
}

// Two digits at a time: the listing writes seven numbers a user.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int digit_count(unsigned long value)
{
    int count = 1;
    for (unsigned long limit = 10; count < 20 && value >= limit; limit *= 10)
        ++count;
    return count;
}

char* put_number(char* at, long value, int width)
{
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    const int length = digit_count(rest) + (value < 0 ? 1 : 0);
    at = put_blanks(at, width - length);
    if (value < 0)
        *at = '-';
    char* const end = at + length;
    char* p = end;
    for (; rest >= 100; rest /= 100) {
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS + (rest % 100) * 2, 2);
    }
    if (rest >= 10)
        std::memcpy(p - 2, DIGIT_PAIRS + rest * 2, 2);
    else
        p[-1] = static_cast<char>('0' + rest);
    return end;
}

void out_text(TextOut& out, const char* text)
{
    out_done(out, put_text(out_room(out), text, std::strlen(text)));
}

bool out_flush(TextOut& out)
{
    write_out(out);
    return out.error == 0;
}

OutputEnd finish_output(TextOut& out, const char* user_file, const char* read_error)
{
    if (!out_flush(out)) {
        report_line((std::string("cannot write standard output: ") + std::strerror(out.error)).c_str());
        return OutputEnd::unwritable;
    }
    if (read_error != nullptr && !out_stopped(out)) {
        report_line((std::string("cannot read ") + user_file + ": " + read_error).c_str());
        return OutputEnd::unreadable;
    }
    return OutputEnd::written;
}

OutputEnd refuse_unopened(const char* user_file, const char* reason)
{
    report_line((std::string("cannot open ") + user_file + ": " + reason).c_str());
    return OutputEnd::unreadable;
}
