// The options that come before the user file, as one table: getopt_long's
// list, the short options and the option part of --help are all made from
// it, and the manual and the bash completion are checked against it.
// A new option is a row here and a case where the options are taken.
#pragma once

#include <span>
#include <string>

enum class OptionCode {
    dry_run, list, name, records, level, format, verbose, backup, suffix, in_place, rename, wait, levels_from, help, version
};

enum class OptionValue { none, required, optional };

// The texts stand in the row itself, so the table holds no pointer to
// fill in at load: it is read-only data from the start.
struct OptionRow {
    OptionCode code;
    char short_name;      // '\0': the long form only
    char long_name[12];
    OptionValue value;
    char value_name[8];   // as --help writes it ("TEXT"); empty without a value
    char help[320];       // --help's text, broken into lines with '\n'
};

std::span<const OptionRow> option_rows();

// getopt_long's code for the row: its short name, or a number past every
// character for a long form alone.
int option_code_value(const OptionRow& row);
// The row getopt_long's code names, or null.
const OptionRow* option_row_of(int code_value);

// "-n, --dry-run", "    --name=TEXT", "-b, --backup[=CONTROL]".
std::string option_heading(const OptionRow& row);
// The option lines of --help: each heading, then its text beside it.
std::string option_help();
// One row of a help table: the heading padded to column, then the text,
// each of its further lines indented to the same column.
std::string help_row(const std::string& heading, size_t column, const char* text);
