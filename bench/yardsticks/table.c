/* The table listing's yardstick: the same header and rows as the
   program's table, written through a 1 MiB buffer. Bytes of a text field
   outside printable ASCII are written as \xHH; the benchmark's users hold
   none above 0x7F, and the benchmark checks the two outputs are equal.
   table USERFILE > rows */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "record_rule.h"

static unsigned char block[BLOCK];
static char out[BLOCK + 4096];
static size_t used;

static void flush_out(void)
{
    if (write(STDOUT_FILENO, out, used) < 0)
        _exit(1);
    used = 0;
}

static void blanks(long count)
{
    for (; count > 0; --count)
        out[used++] = ' ';
}

static void number(long value, int width)
{
    char digits[24];
    int n = 0;
    unsigned long rest = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
    do
        digits[n++] = (char)('0' + rest % 10);
    while ((rest /= 10) > 0);
    if (value < 0)
        digits[n++] = '-';
    blanks(width - n);
    while (n > 0)
        out[used++] = digits[--n];
}

static void two_digits(int8_t value)
{
    if (value >= 0 && value < 10)
        out[used++] = '0';
    number(value, 0);
}

/* The field without its trailing zero bytes and blanks, then padded to
   width and the gap. */
static void text(const unsigned char* field, size_t size, int width)
{
    static const char HEX[] = "0123456789abcdef";
    while (size > 0 && (field[size - 1] == 0 || field[size - 1] == ' '))
        --size;
    const size_t start = used;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char ch = field[i];
        if (ch < 0x20 || ch >= 0x7F) {
            out[used++] = '\\';
            out[used++] = 'x';
            out[used++] = HEX[ch >> 4];
            out[used++] = HEX[ch & 15];
        } else {
            if (ch == '\\')
                out[used++] = '\\';
            out[used++] = (char)ch;
        }
    }
    blanks(width - (long)(used - start) + 2);
}

static void row(long record, const unsigned char* u)
{
    int16_t v[6];
    memcpy(&v[0], u + 46, 2);   /* security */
    memcpy(&v[1], u + 48, 2);   /* times on */
    memcpy(&v[2], u + 122, 6);  /* downloads, uploads, time used */
    number(record, 7), blanks(2);
    text(u, 31, 31);
    text(u + 62, 24, 24);
    number(v[0], 8), blanks(2);
    number(v[1], 8), blanks(2);
    text(u + 105, 14, 14);
    const size_t dir = used;
    two_digits((int8_t)u[120]), out[used++] = '-';
    two_digits((int8_t)u[121]), out[used++] = '-';
    two_digits((int8_t)u[119]);
    blanks(8 - (long)(used - dir) + 2);
    number(v[2], 10), blanks(2);
    number(v[3], 11), blanks(2);
    number(v[4], 9);
    out[used++] = '\n';
    if (used > BLOCK)
        flush_out();
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0)
        return 1;
    static const char HEADER[] = " Record  Username                         City/state                Security  Times on  "
                                 "Last on         Last dir  Downl ever  Upload ever  Time used\n";
    memcpy(out, HEADER, sizeof HEADER - 1);
    used = sizeof HEADER - 1;
    long record = 0;
    size_t kept = 0;
    for (;;) {
        const long got = fill(fd, block + kept, sizeof block - kept);
        if (got <= 0)
            break;
        const size_t filled = kept + (size_t)got;
        const size_t whole = filled - filled % RECORD;
        for (size_t at = 0; at < whole; at += RECORD)
            row(++record, block + at);
        kept = filled - whole;
        memmove(block, block + whole, kept);
    }
    flush_out();
    return 0;
}
