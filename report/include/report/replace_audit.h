// The system log's record of the level replaces: a replace changes users'
// access rights, so each one that began leaves one line in the authpriv
// log, as the system's own tools that change accounts do. The line names
// who ran it, the user file, the levels, the counts, the commit's way, the
// backup and the outcome, and nothing of any record.
#pragma once
#include <string>

#include "report/replace_outcome.h"
#include "userfile/file_failure.h"

// Where a line goes: priority is LOG_NOTICE or LOG_WARNING.
using AuditWriter = void (*)(int priority, const std::string& line);
// syslog(3) with the ident zim_kor, the pid and the authpriv facility. A
// system without a logger loses the line and the program goes on. The
// tests' builds link another definition (system_log.cpp), which sends the
// same line to a socket of the build tree and never to the system's log.
void write_to_system_log(int priority, const std::string& line);

// The line of a replace or restore that began, by how its commit ended.
// It names the levels (or the backup of a restore, by its real path) and,
// after them, the filters of a narrowed one: name="..." and
// records="...", quoted as the file is.
void audit_replace(const ReplaceOutcome& outcome, AuditWriter write = write_to_system_log);
// The line of one that the program ends in while it is under way, for the
// failure that ends it; failure.replace_committed: the new records were in
// place before it failed.
void audit_failed_replace(const ReplaceOutcome& outcome, const FileFailure& failure,
                          AuditWriter write = write_to_system_log);
