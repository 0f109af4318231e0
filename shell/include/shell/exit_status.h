// How the program ends: every exit status it gives, and what each means
// to the caller. The layers below report what happened; only the shell
// turns that into a status, from this one list.
#pragma once

#include <span>
#include <string>

enum ExitStatus : int {
    EXIT_DONE = 0,
    // The user file or the work file cannot be opened, made or read.
    EXIT_FILE_FAILURE = 1,
    // The menu without a terminal it can draw on.
    EXIT_NO_TERMINAL = 2,
    // A batch run whose commit was refused: the file was not changed.
    EXIT_NOT_CHANGED = 3,
    // Done, but the caller must be warned: the line goes to standard error
    // at the end, once the screen is restored.
    EXIT_WARNING = 4,
    // Standard output did not take the whole text.
    EXIT_NO_OUTPUT = 5,
    // No user file: the syntax text.
    EXIT_SYNTAX = 9,
    // A command line the program cannot take.
    EXIT_USAGE = 64,
    // Killed by a signal: this plus its number.
    EXIT_SIGNAL_BASE = 128,
};

// One row of the status table --help shows and the manual and README
// repeat: the status and its meaning, its lines broken where --help
// breaks them.
// The text stands in the row, so the table is read-only data from the
// start, with no pointer to fill in at load.
struct ExitStatusMeaning {
    ExitStatus status;
    char meaning[128];
};

// A status as the table writes it: its number, "128+N" for the signals.
std::string written_status(ExitStatus status);

std::span<const ExitStatusMeaning> exit_status_meanings();
