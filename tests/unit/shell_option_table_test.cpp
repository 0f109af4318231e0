// The option table against what is written from it and about it: --help's
// option part, the manual's OPTIONS, the bash completion; and the exit
// statuses against --help's, the manual's and the README's status tables.
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/text_lines.h"
#include "shell/exit_status.h"
#include "shell/option_table.h"

#include "tests/unit/shell_fixture.h"

namespace {

// Takes option_rows() and exit_status_meanings() as the reference and compares the sets of names
// they give with the sets parsed out of the texts. Help is read by running the program and taking
// script_stdout(), the completion by running bash, the manual and the README from the source tree.
// The helpers narrow the manual step by step, from file to section to tag lines to option names.
// Comparing whole sets makes a test fail both for an entry left out of a text and for one that has
// gone from the table.
class OptionTable : public ProgramRun {};

// The fixture has made a scratch directory the current one, so the path is built from
// ZIM_SOURCE_DIR. A file that cannot be opened gives an empty string, which shows up later as an
// empty set.
std::string source_text(const std::string& relative)
{
    std::ifstream in(std::string(ZIM_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a manual section, from its .SH to the next.
std::vector<std::string> man_section(const std::string& name)
{
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines_of(source_text("docs/zim_kor.1"))) {
        // A .SH line ends the section before it and may open the wanted one; the heading itself is
        // not kept. The name may stand bare or in quotes, as one with a space such as EXIT STATUS
        // can.
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
            continue;
        }
        if (inside)
            section.push_back(line);
    }
    return section;
}

// The heading lines of a section's tagged paragraphs: the line after each .TP.
std::vector<std::string> man_tags(const std::string& section)
{
    const std::vector<std::string> lines = man_section(section);
    std::vector<std::string> tags;
    // Testing i + 1 against the size covers a .TP on the last line and, unlike size() - 1, cannot
    // wrap round when the section is empty.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP")
            tags.push_back(lines[i + 1]);
    return tags;
}

// Every option a roff line names, "--dry-run" and "-n" alike.
std::set<std::string> options_named(std::string line)
{
    // Turns roff's \- into a plain hyphen and drops the font switches, so that \fB\-\-dry\-run\fR
    // becomes --dry-run before the search.
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    std::set<std::string> named;
    // An option may not follow a word character or a hyphen, nor run on into one. So --dry-run
    // gives no -r, and --backup[=CONTROL] gives --backup.
    const std::regex option(R"((^|[^-\w])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-]))");
    for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
        named.insert((*m)[2]);
    // Group 2 was taken above to leave out the character before the option.
    return named;
}

// Short and long names go in as separate entries, the form options_named() gives; a short name of
// '\0' means the row has none.
std::set<std::string> table_options()
{
    std::set<std::string> options;
    for (const OptionRow& row : option_rows()) {
        options.insert(std::string("--") + row.long_name);
        if (row.short_name != '\0')
            options.insert(std::string("-") + row.short_name);
    }
    return options;
}

// Statuses are compared as text, because one such as 128+N is no single number.
std::set<std::string> table_statuses()
{
    std::set<std::string> statuses;
    for (const ExitStatusMeaning& m : exit_status_meanings())
        statuses.insert(written_status(m.status));
    return statuses;
}

TEST_F(OptionTable, HelpListsEveryOptionOfTheTableInEightyColumns)
{
    run({"--help"});
    const std::string help = script_stdout();
    EXPECT_EQ(help.rfind("Usage: zim_kor [OPTION]... USERFILE [SEARCH REPLACE]\n", 0), 0u) << help;
    EXPECT_NE(help.find(option_help()), std::string::npos) << help;
    for (const OptionRow& row : option_rows()) {
        // Help text may run over several lines, and the first is enough to find the row. Without a
        // newline find() gives npos and substr() takes it all.
        const std::string first_line = std::string(row.help).substr(0, std::string(row.help).find('\n'));
        EXPECT_NE(help.find("  " + option_heading(row) + " "), std::string::npos) << row.long_name;
        EXPECT_NE(help.find(first_line), std::string::npos) << row.long_name;
    }
    // These headings are spelled out because the loop above builds its own with option_heading()
    // and would follow a mistake made there.
    EXPECT_NE(help.find("  -b, --backup[=CONTROL]  "), std::string::npos) << help;
    EXPECT_NE(help.find("  -S, --suffix=SUFFIX  "), std::string::npos) << help;
    EXPECT_NE(help.find("  -h, --help  "), std::string::npos) << help;
    for (const std::string& line : lines_of(help))
        EXPECT_LT(line.size(), 80u) << line;
    // The menu's line says where a level of three characters goes.
    EXPECT_NE(help.find("level prompts take two"), std::string::npos) << help;
}

TEST_F(OptionTable, TheManualDescribesExactlyTheOptionsOfTheTable)
{
    std::set<std::string> described;
    for (const std::string& tag : man_tags("OPTIONS")) {
        const std::set<std::string> named = options_named(tag);
        // A tag that yields no option would otherwise drop out of the set unnoticed.
        EXPECT_FALSE(named.empty()) << tag;
        described.insert(named.begin(), named.end());
    }
    EXPECT_EQ(described, table_options());
}

// What the completion offers for "-" is exactly the table: a long option
// that needs a value with its "=", one whose value may be left out both
// with and without it.
TEST_F(OptionTable, TheCompletionOffersExactlyTheOptionsOfTheTable)
{
    // The path is handed to bash as $0 and sourced from there. COMP_WORDS and COMP_CWORD stand in
    // for an interactive shell with the cursor on the word "-", and the replies are printed one to
    // a line.
    const std::string script = std::string(ZIM_SOURCE_DIR) + "/shell/zim_kor.bash-completion";
    const std::string command = "bash -c '. \"$0\"; COMP_WORDS=(zim_kor -); COMP_CWORD=1; _zim_kor; "
                                "printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" + script + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string offered_text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        offered_text.append(chunk, n);
    // Reading to the end comes before pclose(), so bash is not left waiting on a full pipe. The
    // status is that of the last command, the printf; what was offered is judged by the set
    // comparison.
    ASSERT_EQ(pclose(pipe), 0) << offered_text;
    const std::vector<std::string> lines = lines_of(offered_text);
    const std::set<std::string> offered(lines.begin(), lines.end());

    std::set<std::string> expected;
    for (const OptionRow& row : option_rows()) {
        const std::string name = std::string("--") + row.long_name;
        // So --help goes in bare, --suffix with its = alone, and --backup both ways.
        if (row.value != OptionValue::required)
            expected.insert(name);
        if (row.value != OptionValue::none)
            expected.insert(name + "=");
        if (row.short_name != '\0')
            expected.insert(std::string("-") + row.short_name);
    }
    EXPECT_EQ(offered, expected);
}

TEST_F(OptionTable, HelpTheManualAndTheReadmeGiveExactlyTheProgramsStatuses)
{
    run({"--help"});
    const std::string help = script_stdout();
    // Starting at the heading keeps the option part out of the search. If the heading is not
    // there, substr() throws and the test fails.
    const std::string table = help.substr(help.find("\nExit status:\n"));
    std::set<std::string> in_help;
    // A status line has two blanks and then a digit; deeper indented lines are passed over. For
    // 128+N the next blank is at column 7, and 7 - 2 gives its five characters.
    for (const std::string& line : lines_of(table))
        if (std::regex_search(line, std::regex(R"(^  [0-9])")))
            in_help.insert(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_EQ(in_help, table_statuses());

    std::set<std::string> in_manual;
    for (const std::string& tag : man_tags("EXIT STATUS"))
        in_manual.insert(std::regex_replace(tag, std::regex(R"(^\.B )"), ""));
    EXPECT_EQ(in_manual, table_statuses());

    std::set<std::string> in_readme;
    bool inside = false;
    for (const std::string& line : lines_of(source_text("README.md"))) {
        // A ### heading does not match, as its third character is no blank, so subsections stay
        // inside.
        if (line.rfind("## ", 0) == 0)
            inside = line == "## Exit statuses";
        std::smatch cell;
        // The first cell must begin with a digit, which passes over the table's header and its
        // rule of dashes.
        if (inside && std::regex_search(line, cell, std::regex(R"(^\| ([0-9][0-9+N]*) \|)")))
            in_readme.insert(cell[1]);
    }
    EXPECT_EQ(in_readme, table_statuses());
}

}  // namespace
