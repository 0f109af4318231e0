#include "shell/run_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "screen/error_line.h"
#include "shell/run_summary.h"
#include "userfile/file_globals.h"
#include "userfile/work_file.h"

void note_for_the_end(RunReport& report, const std::string& line)
{
    std::vector<std::string>& notes = report.notes;
    if (!line.empty() && std::find(notes.begin(), notes.end(), line) == notes.end())
        notes.push_back(line);
}

void note_commit_for_the_end(RunReport& report, const CommitResult& commit)
{
    note_for_the_end(report, commit.recovered);
    for (const std::string& line : commit.notes)
        note_for_the_end(report, line);
}

void note_replace_for_the_end(RunReport& report, const std::string& line)
{
    report.session_replaces.push_back(line);
}

void remove_work_file_at_the_end(RunReport& report)
{
    if (!remove_work_file())
        report.warning = std::string("cannot remove ") + OutName + ": " + std::strerror(errno);
}

void report_notes(RunReport& report)
{
    for (const std::string& line : report.notes)
        report_line(line.c_str());
    report.notes.clear();
}

ExitStatus report_the_end(RunReport& report)
{
    report_notes(report);
    if (report.warning.empty())
        return EXIT_DONE;
    report_line(report.warning.c_str());
    return EXIT_WARNING;
}

void report_session_replaces(RunReport& report)
{
    for (const std::string& line : report.session_replaces)
        report_summary_line(line);
    report.session_replaces.clear();
}
