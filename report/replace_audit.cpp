#include "report/replace_audit.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/error_line.h"
#include "userfile/file_globals.h"

namespace {

// A path or a login name comes from outside: escaped so that it cannot
// end the line, forge a field or move a terminal's cursor, and quoted.
std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char ch : escaped(text)) {
        if (ch == '"')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// The name of the session's login (the one behind sudo), else of the
// real uid, else none.
std::string login_name()
{
    char name[LOGIN_NAME_MAX + 1];
    if (::getlogin_r(name, sizeof name) == 0)
        return name;
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "";
}

// A narrowed replace is never to be taken for a whole one.
std::string narrowing_fields(const ReplaceOutcome& outcome)
{
    std::string fields;
    if (outcome.name_typed != nullptr)
        fields += " name=" + quoted(outcome.name_typed);
    if (outcome.records_typed != nullptr)
        fields += " records=" + quoted(outcome.records_typed);
    return fields;
}

// Who, which file (by its real path, once the replace found it), which
// levels, how many records.
std::string line_start(const ReplaceOutcome& outcome, const std::string& real_path)
{
    const bool restore = !outcome.levels_from.empty();
    const std::string levels = !restore ? " from=" + std::to_string(outcome.from) + " to=" + std::to_string(outcome.to)
                                        : " levels-from=" + quoted(outcome.levels_from.c_str());
    return std::string(restore ? "restore" : "replace") + ": uid=" + std::to_string(::getuid()) +
           " login=" + quoted(login_name().c_str()) + " file=" + quoted(!real_path.empty() ? real_path.c_str() : InName) +
           levels + narrowing_fields(outcome) + " changed=" + std::to_string(outcome.changed) +
           " read=" + std::to_string(outcome.teller);
}

std::string commit_fields(const CommitResult& commit)
{
    std::string fields;
    // A replace that changed no level wrote nothing, whichever way it chose.
    if (commit.unchanged)
        fields += " way=none why=\"no level changed\"";
    else if (!commit.way.empty())
        fields += std::string(" way=") + (commit.in_place ? "in-place" : "rename") + " why=" + quoted(commit.way.c_str());
    if (!commit.backup.empty())
        fields += " backup=" + quoted(commit.backup.c_str());
    if (!commit.recovered.empty())
        fields += " finished-interrupted=yes";
    return fields;
}

}  // namespace

void audit_replace(const ReplaceOutcome& outcome, AuditWriter write)
{
    const CommitResult& commit = outcome.commit;
    std::string line = line_start(outcome, commit.user_file) + commit_fields(commit);
    if (!commit.done)
        line += " outcome=refused reason=" + quoted(commit.error.c_str());
    else if (!commit.warning.empty())
        line += " outcome=done-with-warning warning=" + quoted(commit.warning.c_str());
    else
        line += " outcome=done";
    write(commit.done && commit.warning.empty() ? LOG_NOTICE : LOG_WARNING, line);
}

void audit_failed_replace(const ReplaceOutcome& outcome, const FileFailure& failure, AuditWriter write)
{
    // The commit may have put the new records in place before the program
    // failed to open the files again.
    const char* committed = failure.replace_committed ? " committed=yes" : " committed=no";
    char real[PATH_MAX];
    const std::string real_path = InName != nullptr && ::realpath(InName, real) != nullptr ? real : "";
    write(LOG_WARNING, line_start(outcome, real_path) + committed + " outcome=failed reason=" + quoted(failure.message.c_str()));
}
