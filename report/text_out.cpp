#include "report/text_out.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "screen/error_line.h"

int out_error = 0;
ShortText short_texts[65536];

namespace {

constexpr size_t OUT_BUFFER_SIZE = 1 << 20;
char out_buffer[OUT_BUFFER_SIZE];
size_t out_used = 0;
bool reader_gone = false;

bool short_texts_made = false;

void write_out()
{
    size_t done = 0;
    while (done < out_used && !out_stopped()) {
        const ssize_t n = ::write(STDOUT_FILENO, out_buffer + done, out_used - done);
        if (n >= 0)
            done += static_cast<size_t>(n);
        else if (errno == EPIPE)
            reader_gone = true;
        else if (errno != EINTR)
            out_error = errno;
    }
    out_used = 0;
}

void make_short_texts()
{
    for (long value = -32768; value <= 32767; ++value) {
        ShortText& t = short_texts[static_cast<uint16_t>(value)];
        t.length = static_cast<uint8_t>(put_number(t.digits, value) - t.digits);
    }
    short_texts_made = true;
}

}  // namespace

void out_begin()
{
    if (!short_texts_made)
        make_short_texts();
    std::signal(SIGPIPE, SIG_IGN);
    out_used = 0;
    out_error = 0;
    reader_gone = false;
}

char* out_room()
{
    if (OUT_BUFFER_SIZE - out_used < ROW_ROOM)
        write_out();
    return out_buffer + out_used;
}

void out_done(char* end)
{
    out_used = static_cast<size_t>(end - out_buffer);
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

void out_text(const char* text)
{
    out_done(put_text(out_room(), text, std::strlen(text)));
}

bool out_flush()
{
    write_out();
    return out_error == 0;
}

bool out_stopped()
{
    return reader_gone || out_error != 0;
}

OutputEnd finish_output(const char* user_file, const char* read_error)
{
    if (!out_flush()) {
        report_line((std::string("cannot write standard output: ") + std::strerror(out_error)).c_str());
        return OutputEnd::unwritable;
    }
    if (read_error != nullptr && !out_stopped()) {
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
