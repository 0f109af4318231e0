// What the terminal console writes besides its pictures: plain text on
// standard output (the help, the version), with the first failed write
// kept for the run's end. Apart from the drawing, since it works the same
// with no terminal at all.
#include "screen/console.h"

#include <cerrno>
#include <cstdio>
namespace {

// The first failed write of standard output, kept until the run's end
// asks for it; console_write is a free function of the console's API, so
// this one value is the output's whole state.
int output_error = 0;

}  // namespace

void console_write(const char* text)
{
    errno = 0;
    if ((std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
}

int console_finish_output()
{
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    return output_error;
}
