#include "terminal_term.h"

#include <curses.h>
#include <term.h>

#include <cstdio>
#include <unistd.h>

namespace {

bool usable_string(const char* cap)
{
    // tigetstr answers null for an absent capability and (char*)-1 for a name that is no string
    // capability.
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
}

const char* terminfo_string(const char* name)
{
    const char* cap = tigetstr(name);
    return usable_string(cap) ? cap : nullptr;
}

TerminalFit find_terminal_fit()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return TerminalFit::missing;
    int err = 0;
    // Given err, setupterm returns on failure instead of printing a message and ending the
    // process.
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return TerminalFit::unfit;
    const bool addressable = terminfo_string("cup") != nullptr;
    del_curterm(cur_term);
    return addressable ? TerminalFit::usable : TerminalFit::unfit;
}

// The bytes tputs sends while restore_sequence collects them. tputs hands
// each byte to a function of the byte alone, so where they gather can only
// be a global; it holds nothing between two calls of restore_sequence.
std::string restore_bytes;

int append_restore(int ch)
{
    restore_bytes += static_cast<char>(ch);
    return ch;
}

void append_cap(const char* name)
{
    const char* cap = terminfo_string(name);
    if (cap != nullptr)
        tputs(cap, 1, append_restore);
}

}  // namespace

TerminalFit terminal_fit()
{
    // Asked of the terminal once and never written again: the terminal the
    // program was started on does not change what it is during the run.
    static const TerminalFit fit = find_terminal_fit();
    return fit;
}

std::string restore_sequence()
{
    restore_bytes.clear();
    append_restore('\030');  // cancels an escape sequence cut off by the signal
    append_cap("sgr0");
    append_cap("cnorm");
    append_cap("rmkx");
    append_cap(terminfo_string("rmcup") != nullptr ? "rmcup" : "clear");
    return restore_bytes;
}

void clear_unopened_terminal()
{
    int err = 0;
    if (!isatty(STDOUT_FILENO) || setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return;
    const char* clear_cap = terminfo_string("clear");
    if (clear_cap != nullptr) {
        std::fflush(stdout);
        putp(clear_cap);
        std::fflush(stdout);
    }
    del_curterm(cur_term);
}
