#include "records/replace_audit.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/search_replace.h"
#include "screen/error_line.h"
#include "userfile/user_files.h"

AuditWriter audit_writer = write_to_system_log;

namespace {

bool replace_under_way = false;
std::string restore_source;  // the backup of a restore under way; empty for a replace
std::string narrowing_fields;  // the filters of a narrowed replace or restore, as its line names them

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

// Who, which file (by its real path, once the replace found it), which
// levels, how many records.
std::string line_start(const std::string& real_path)
{
    const std::string levels = restore_source.empty()
                                   ? " from=" + std::to_string(search_security) + " to=" + std::to_string(replace_security)
                                   : " levels-from=" + quoted(restore_source.c_str());
    return std::string(restore_source.empty() ? "replace" : "restore") + ": uid=" + std::to_string(::getuid()) +
           " login=" + quoted(login_name().c_str()) + " file=" + quoted(!real_path.empty() ? real_path.c_str() : InName) +
           levels + narrowing_fields + " changed=" + std::to_string(changed) + " read=" + std::to_string(teller);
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

// A narrowed replace is never to be taken for a whole one.
std::string fields_of(const RecordFilter& narrowing)
{
    std::string fields;
    if (narrowing.name_text != nullptr)
        fields += " name=" + quoted(narrowing.name_typed);
    if (narrowing.records_typed != nullptr)
        fields += " records=" + quoted(narrowing.records_typed);
    return fields;
}

}  // namespace

void write_to_system_log(int priority, const std::string& line)
{
    ::openlog("zim_kor", LOG_PID, LOG_AUTHPRIV);
    ::syslog(priority, "%s", line.c_str());
    ::closelog();
}

void audit_replace_begun(const RecordFilter& narrowing)
{
    replace_under_way = true;
    restore_source.clear();
    narrowing_fields = fields_of(narrowing);
}

void audit_restore_begun(const char* source, const RecordFilter& narrowing)
{
    replace_under_way = true;
    narrowing_fields = fields_of(narrowing);
    char real[PATH_MAX];
    restore_source = ::realpath(source, real) != nullptr ? real : source;
}

void audit_replace(const CommitResult& commit)
{
    if (!replace_under_way)
        return;
    replace_under_way = false;
    std::string line = line_start(commit.user_file) + commit_fields(commit);
    if (!commit.done)
        line += " outcome=refused reason=" + quoted(commit.error.c_str());
    else if (!commit.warning.empty())
        line += " outcome=done-with-warning warning=" + quoted(commit.warning.c_str());
    else
        line += " outcome=done";
    audit_writer(commit.done && commit.warning.empty() ? LOG_NOTICE : LOG_WARNING, line);
}

void audit_failed_replace(const char* why, bool replace_committed)
{
    if (!replace_under_way)
        return;
    replace_under_way = false;
    // The commit may have put the new records in place before the program
    // failed to open the files again.
    const char* committed = replace_committed ? " committed=yes" : " committed=no";
    char real[PATH_MAX];
    const std::string real_path = InName != nullptr && ::realpath(InName, real) != nullptr ? real : "";
    audit_writer(LOG_WARNING,
                 line_start(real_path) + committed + " outcome=failed reason=" + quoted(why != nullptr ? why : ""));
}

void replace_audit_reset()
{
    replace_under_way = false;
    restore_source.clear();
    narrowing_fields.clear();
    audit_writer = write_to_system_log;
}
