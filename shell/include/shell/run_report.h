// What a run leaves for standard error at its end, once the screen is
// restored and the terminal handed back: one value, owned by the run and
// handed to whatever adds to it.
#pragma once
#include <string>
#include <vector>

#include "shell/exit_status.h"
#include "userfile/commit_result.h"

struct RunReport {
    // The warning the run ends with; it makes the status EXIT_WARNING.
    // Empty when there is none.
    std::string warning;
    // The lines before any warning: an interrupted replace finished first
    // (only the first replace of a run can find one), what a replace found
    // beside the user file. Each said once.
    std::vector<std::string> notes;
    // The summary of each replace of a menu session that changed a record.
    std::vector<std::string> session_replaces;
};

// A line for the end; one noted already, or an empty one, is not noted
// again.
void note_for_the_end(RunReport& report, const std::string& line);
// The commit's such lines: the finished replace's, then its notes.
void note_commit_for_the_end(RunReport& report, const CommitResult& commit);
// A menu replace's summary line.
void note_replace_for_the_end(RunReport& report, const std::string& line);

// The work file removed at the end of the run; one that cannot be removed
// is the warning the run ends with, in place of any other.
void remove_work_file_at_the_end(RunReport& report);

// Writes the notes, each once however often this is called.
void report_notes(RunReport& report);
// Writes the notes, then the warning; EXIT_WARNING when there is one, else
// EXIT_DONE.
ExitStatus report_the_end(RunReport& report);
// Writes the session's summary lines, once.
void report_session_replaces(RunReport& report);
