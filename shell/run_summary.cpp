#include "shell/run_summary.h"

#include <csignal>
#include <string>

#include "records/search_replace.h"
#include "screen/error_line.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"

namespace {

// Which way the commit took, and what decided it; a replace that changed
// no level wrote nothing.
std::string way_taken(const CommitResult& commit)
{
    if (commit.way.empty())
        return "";
    if (commit.unchanged)
        return ", nothing written (no level changed)";
    return std::string(commit.in_place ? ", written in place (" : ", renamed into place (") + commit.way + ")";
}

}  // namespace

std::string narrowed_text(const RecordFilter& narrowing)
{
    return narrows(narrowing) ? " (narrowed by " + filter_options_text(narrowing) + ")" : "";
}

std::string summary_line(const CommitResult& commit, bool preview, const RecordFilter& narrowing)
{
    return std::string(InName) + ": " + std::to_string(changed) + " of " + std::to_string(teller) + " records " +
           (preview ? "would change" : "changed") + narrowed_text(narrowing) + ", level " + std::to_string(search_security) + " to " +
           std::to_string(replace_security) + (commit.backup.empty() ? "" : ", backup " + commit.backup) +
           way_taken(commit);
}

void report_summary_line(const std::string& line)
{
    // Standard error closed by its reader (a pipe to head) loses the line,
    // never the status of a replace that is done.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &before);
    report_line(line.c_str());
    ::sigaction(SIGPIPE, &before, nullptr);
}

void report_summary(const CommitResult& commit, bool preview, const RecordFilter& narrowing)
{
    report_summary_line(summary_line(commit, preview, narrowing));
}
