#include "shell/exit_status.h"

namespace {

const ExitStatusMeaning MEANINGS[] = {
    {EXIT_DONE, "0", "normal end"},
    {EXIT_FILE_FAILURE, "1", "the user file or the work file cannot be opened or reopened"},
    {EXIT_NO_TERMINAL, "2",
     "the menu was asked for without a terminal, or on one that\ncannot do full-screen output (TERM)"},
    {EXIT_NOT_CHANGED, "3", "a batch replace failed; the user file was not changed"},
    {EXIT_WARNING, "4", "done, with a warning on standard error"},
    {EXIT_NO_OUTPUT, "5", "standard output could not be written"},
    {EXIT_SYNTAX, "9", "no user file given"},
    {EXIT_USAGE, "64", "an unknown option, a missing value, an option after the\nuser file, or options that do not fit"},
    {EXIT_SIGNAL_BASE, "128+N", "killed by signal N"},
};

}  // namespace

std::span<const ExitStatusMeaning> exit_status_meanings()
{
    return MEANINGS;
}
