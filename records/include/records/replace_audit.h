// The system log's record of the level replaces: a replace changes users'
// access rights, so each one that began leaves one line in the authpriv
// log, as the system's own tools that change accounts do. The line names
// who ran it, the user file, the levels, the counts, the commit's way, the
// backup and the outcome, and nothing of any record.
#pragma once
#include <string>

#include "records/record_filter.h"
#include "userfile/commit.h"

// Where a line goes: priority is LOG_NOTICE or LOG_WARNING.
using AuditWriter = void (*)(int priority, const std::string& line);
// syslog(3) with the ident zim_kor, the pid and the authpriv facility. A
// system without a logger loses the line and the program goes on.
void write_to_system_log(int priority, const std::string& line);
extern AuditWriter audit_writer;

// A replace is under way from here: its levels were given and the user
// file is about to be locked. A narrowed one names its filters after the
// levels: name="..." and records="...", quoted as the file is.
void audit_replace_begun(const RecordFilter& narrowing = {});
// The same for a restore of the levels of the backup source: its line
// names the backup in place of the two levels.
void audit_restore_begun(const char* source, const RecordFilter& narrowing = {});
// The line of the replace under way, by how its commit ended.
void audit_replace(const CommitResult& commit);
// The line of a replace under way that the program ends in, for why; no
// line when none is under way. replace_committed: the new records were in
// place before it failed.
void audit_failed_replace(const char* why, bool replace_committed);

void replace_audit_reset();
