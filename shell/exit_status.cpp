#include "shell/exit_status.h"

namespace {

constexpr ExitStatusMeaning MEANINGS[] = {
    {EXIT_DONE, "normal end"},
    {EXIT_FILE_FAILURE, "the user file or the work file cannot be opened or reopened"},
    {EXIT_NO_TERMINAL,
     "the menu was asked for without a terminal, or on one that\ncannot do full-screen output (TERM)"},
    {EXIT_NOT_CHANGED, "a batch replace or a restore failed; the user file was not\nchanged"},
    {EXIT_WARNING, "done, with a warning on standard error"},
    {EXIT_NO_OUTPUT, "standard output could not be written"},
    {EXIT_SYNTAX, "no user file given: the syntax text, on standard error after\noptions"},
    {EXIT_USAGE, "an unknown option, a missing value, an option after the\nuser file, or options that do not fit"},
    {EXIT_SIGNAL_BASE, "killed by signal N"},
};

}  // namespace

std::span<const ExitStatusMeaning> exit_status_meanings()
{
    return MEANINGS;
}

std::string written_status(ExitStatus status)
{
    // The signal row stands for a range of statuses, so it is written as a pattern; another status
    // gives its digits, as EXIT_USAGE gives "64".
    return status == EXIT_SIGNAL_BASE ? "128+N" : std::to_string(static_cast<int>(status));
}
