#include "screen/error_line.h"

#include <unistd.h>

namespace {

void append_escaped(std::string& out, unsigned char byte)
{
    static const char HEX[] = "0123456789abcdef";
    switch (byte) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;  // so an escape always reads one way
    default: break;
    }
    if (byte >= 0x20 && byte != 0x7F) {
        out += static_cast<char>(byte);
        return;
    }
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

}  // namespace

std::string escaped(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p)
        append_escaped(out, static_cast<unsigned char>(*p));
    return out;
}

std::string error_line(const char* message)
{
    return "zim_kor: " + escaped(message);
}

void report_line(const char* message)
{
    const std::string line = error_line(message) + "\n";
    // Nothing is left to tell a standard error that cannot be written.
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}
