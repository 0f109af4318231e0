#include "shell/option_table.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr OptionRow ROWS[] = {
    {OptionCode::dry_run, 'n', "dry-run", OptionValue::none, "",
     "with SEARCH REPLACE: change nothing; write each\n"
     "record the replace would change, then \"N of M\n"
     "records would change\" (M: the records compared,\n"
     "reserved ones not); with --levels-from, each\n"
     "level it would write back"},
    {OptionCode::list, 'l', "list", OptionValue::none, "", "write the users to standard output; no screen"},
    {OptionCode::name, '\0', "name", OptionValue::required, "TEXT",
     "only users whose name holds TEXT, letters compared\n"
     "without case, as the name search does; TEXT in the\n"
     "terminal's characters. Narrows --list, a replace of\n"
     "two levels, -n and --levels-from (not the menu)"},
    {OptionCode::records, '\0', "record", OptionValue::required, "LIST",
     "only the records of LIST, numbered from 1 as --list\n"
     "shows them, such as 3,7,10-12; narrows what --name\n"
     "narrows, and with both a record must pass both"},
    {OptionCode::level, '\0', "level", OptionValue::required, "N",
     "with --list: only users of level N, as the level\n"
     "search does"},
    {OptionCode::format, '\0', "format", OptionValue::required, "FMT",
     "with --list: table (the default), csv, json (one\n"
     "array) or jsonl (one object a line)"},
    {OptionCode::verbose, 'v', "verbose", OptionValue::none, "",
     "after an unattended replace, a restore or a dry\n"
     "run, one summary line on standard error"},
    {OptionCode::backup, 'b', "backup", OptionValue::optional, "CONTROL",
     "keep the old user file at every replace, as cp does:\n"
     "none, numbered, existing (the default) or simple;\n"
     "without CONTROL, VERSION_CONTROL chooses"},
    {OptionCode::suffix, 'S', "suffix", OptionValue::required, "SUFFIX",
     "the suffix of a simple backup (else\n"
     "SIMPLE_BACKUP_SUFFIX, else ~); asks for a backup by\n"
     "itself"},
    {OptionCode::in_place, '\0', "in-place", OptionValue::none, "",
     "commit a replace by writing the changed levels into\n"
     "the user file itself, behind a journal beside it:\n"
     "the default, so every program that has the file\n"
     "open keeps its writes"},
    {OptionCode::rename, '\0', "rename", OptionValue::none, "",
     "commit a replace by renaming a new file over the\n"
     "user file: the old file or the whole new one, but a\n"
     "program that has the old one open loses its writes;\n"
     "refused where that would lose something"},
    {OptionCode::wait, '\0', "wait", OptionValue::required, "SECONDS",
     "at a replace, try the user file's locks (fcntl and\n"
     "flock) for SECONDS while another program holds one\n"
     "(fractions allowed, 0: one try; at most 86400); the\n"
     "default is 3"},
    {OptionCode::levels_from, '\0', "levels-from", OptionValue::required, "FILE",
     "with the user file alone: write the levels of FILE,\n"
     "a backup, back into the user file in place, where\n"
     "a record's name is the same in both and its level\n"
     "differs; other fields, added users and reserved\n"
     "levels stay (undoes a replace beside a live BBS)"},
    {OptionCode::help, 'h', "help", OptionValue::none, "", "this text"},
    {OptionCode::version, '\0', "version", OptionValue::none, "", "the program's name, version and licence"},
};

// Past every character getopt_long can return for a short option.
constexpr int LONG_ONLY_BASE = 256;

constexpr size_t HELP_INDENT = 2;
constexpr size_t HELP_GAP = 2;

}  // namespace

std::span<const OptionRow> option_rows()
{
    return ROWS;
}

// A row with a short letter uses it for both forms: -n and --dry-run both give 'n'. The others get
// 256 plus their OptionCode, so two rows must not share a code.
int option_code_value(const OptionRow& row)
{
    return row.short_name != '\0' ? row.short_name : LONG_ONLY_BASE + static_cast<int>(row.code);
}

const OptionRow* option_row_of(int code_value)
{
    for (const OptionRow& row : ROWS)
        if (option_code_value(row) == code_value)
            return &row;
    // The '?' and ':' by which getopt_long reports an error end here, as long as no row takes them
    // as its letter; read_options tells a refused option by this null.
    return nullptr;
}

std::string option_heading(const OptionRow& row)
{
    // Four spaces stand in for a short form such as "-n, ", so that the long names line up.
    std::string heading = row.short_name != '\0' ? std::string("-") + row.short_name + ", " : "    ";
    heading += std::string("--") + row.long_name;
    if (row.value == OptionValue::required)
        heading += std::string("=") + row.value_name;
    else if (row.value == OptionValue::optional)
        heading += std::string("[=") + row.value_name + "]";
    return heading;
}

// The column must not be less than the heading's length: the subtraction is unsigned and would
// wrap to a huge count of spaces. The text needs no line break at its end, since one is added.
std::string help_row(const std::string& heading, size_t column, const char* text)
{
    std::string row = heading + std::string(column - heading.size(), ' ');
    for (const char* p = text; *p != '\0'; ++p) {
        row += *p;
        if (*p == '\n')
            row += std::string(column, ' ');
    }
    return row + '\n';
}

std::string option_help()
{
    size_t width = 0;
    for (const OptionRow& row : ROWS)
        width = std::max(width, option_heading(row).size());
    const std::string indent(HELP_INDENT, ' ');
    std::string text;
    // The widest heading, "-b, --backup[=CONTROL]", has 22 characters, so the texts start at
    // column 2 + 22 + 2 = 26.
    for (const OptionRow& row : ROWS)
        text += help_row(indent + option_heading(row), HELP_INDENT + width + HELP_GAP, row.help);
    return text;
}
