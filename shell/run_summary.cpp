#include "shell/run_summary.h"

#include <sys/stat.h>

#include <csignal>
#include <string>

#include "screen/error_line.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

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

// The directory part of a path as written, "." for none.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool same_directory(const std::string& one, const std::string& other)
{
    struct stat a {}, b {};
    return ::stat(one.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

std::string narrowed_text(const RecordFilter& narrowing)
{
    return narrows(narrowing) ? " (narrowed by " + filter_options_text(narrowing) + ")" : "";
}

std::string backup_as_named(const std::string& backup)
{
    const std::string typed = InName;
    const size_t slash = backup.rfind('/');
    if (slash == std::string::npos || !same_directory(directory_of(typed), directory_of(backup)))
        return backup;
    const size_t typed_slash = typed.rfind('/');
    const std::string typed_directory = typed_slash == std::string::npos ? "" : typed.substr(0, typed_slash + 1);
    return typed_directory + backup.substr(slash + 1);
}

std::string counts_text(long changed, long teller, bool preview, const RecordFilter& narrowing)
{
    return std::string(InName) + ": " + std::to_string(changed) + " of " + std::to_string(teller) + " records " +
           (preview ? "would change" : "changed") + narrowed_text(narrowing);
}

std::string summary_line(const ReplaceOutcome& outcome, bool preview, const RecordFilter& narrowing)
{
    const CommitResult& commit = outcome.commit;
    return counts_text(outcome.changed, outcome.teller, preview, narrowing) + ", level " +
           std::to_string(outcome.from) + " to " + std::to_string(outcome.to) +
           (commit.backup.empty() ? "" : ", backup " + backup_as_named(commit.backup)) +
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

void report_trailing_bytes()
{
    struct stat file {};
    if (::stat(InName, &file) != 0 || !S_ISREG(file.st_mode))
        return;
    const long long record_size = static_cast<long long>(RECORD_SIZE);
    const long long tail = static_cast<long long>(file.st_size) % record_size;
    const long long whole = static_cast<long long>(file.st_size) / record_size;
    if (tail == 0)
        return;
    report_summary_line(std::string(InName) + ": " + std::to_string(tail) + (tail == 1 ? " byte" : " bytes") +
                        " after its " + std::to_string(whole) + (whole == 1 ? " whole record" : " whole records") +
                        ", kept as they are");
}

void report_summary(const ReplaceOutcome& outcome, bool preview, const RecordFilter& narrowing)
{
    report_summary_line(summary_line(outcome, preview, narrowing));
}
