#include "records/text_out.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

int out_error = 0;

namespace {

constexpr size_t OUT_BUFFER_SIZE = 1 << 16;
char out_buffer[OUT_BUFFER_SIZE];
size_t out_used = 0;
bool reader_gone = false;

void write_out()
{
    size_t done = 0;
    // A write may take only part of the buffer, so the loop goes on from done; one interrupted by
    // a signal (EINTR) is tried again.
    while (done < out_used && !out_stopped()) {
        const ssize_t n = ::write(STDOUT_FILENO, out_buffer + done, out_used - done);
        if (n >= 0)
            done += static_cast<size_t>(n);
        else if (errno == EPIPE)
            reader_gone = true;
        else if (errno != EINTR)
            out_error = errno;
    }
    // Emptied after a failure too, so out_room can still offer a full row.
    out_used = 0;
}

}  // namespace

void out_begin()
{
    std::signal(SIGPIPE, SIG_IGN);
    out_used = 0;
    out_error = 0;
    reader_gone = false;
}

void out_bytes(const char* bytes, size_t length)
{
    if (out_used + length > OUT_BUFFER_SIZE)
        write_out();
    if (length > OUT_BUFFER_SIZE) {
        for (size_t i = 0; i < length; ++i)
            out_char(bytes[i]);
        return;
    }
    std::memcpy(out_buffer + out_used, bytes, length);
    out_used += length;
}

void out_text(const char* text)
{
    out_bytes(text, std::strlen(text));
}

void out_char(char ch)
{
    if (out_used == OUT_BUFFER_SIZE)
        write_out();
    out_buffer[out_used++] = ch;
}

void out_number(long value, int width)
{
    char digits[24];
    char* p = digits + sizeof digits;
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        *--p = '-';
    const auto length = static_cast<int>(digits + sizeof digits - p);
    out_blanks(width - length);
    out_bytes(p, static_cast<size_t>(length));
}

void out_blanks(int count)
{
    for (; count > 0; --count)
        out_char(' ');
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

void report_line(const char* text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string line = "zim_kor: ";
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (ch < 0x20 || ch == 0x7F) {
            line += "\\x";
            line += HEX[ch >> 4];
            line += HEX[ch & 0xF];
        } else {
            line += static_cast<char>(ch);
        }
    }
    line += '\n';
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

int finish_output(const char* user_file, const char* read_error)
{
    if (!out_flush()) {
        report_line((std::string("standard output: ") + std::strerror(out_error)).c_str());
        return 1;
    }
    if (read_error != nullptr && !out_stopped()) {
        report_line((std::string("cannot read ") + user_file + ": " + read_error).c_str());
        return 1;
    }
    return 0;
}
