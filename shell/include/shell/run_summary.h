// The line -v adds after an unattended replace or its preview, and that a
// menu session leaves for each replace that changed a record.
#pragma once
#include <string>

#include "records/record_filter.h"
#include "report/replace_outcome.h"

// "USERFILE: N of M records changed, level A to B", ", backup PATH" when
// the replace kept one, and the way of the commit; for a preview, "would
// change". From the outcome of the replace. A narrowed replace says so
// after its counts: " (narrowed by --name="smith" --record=3,7)".
std::string summary_line(const ReplaceOutcome& outcome, bool preview, const RecordFilter& narrowing = {});
// The same words alone, empty when nothing narrows.
std::string narrowed_text(const RecordFilter& narrowing);
// The line's start, which a restore's line shares: "USERFILE: N of M
// records changed" (or "would change"), and the narrowing.
std::string counts_text(long changed, long teller, bool preview, const RecordFilter& narrowing);
// The backup a commit made, named as the user file was: beside
// "../bbs/USERS.DAT" it is "../bbs/USERS.DAT.~1~". Where the user file's
// name as given leads to another directory than the backup's (a symbolic
// link to a file elsewhere), the backup's whole path.
std::string backup_as_named(const std::string& backup);
// A line on standard error, as "zim_kor: " and the line; a reader that has
// gone away loses it, and nothing else.
void report_summary_line(const std::string& line);
void report_summary(const ReplaceOutcome& outcome, bool preview, const RecordFilter& narrowing = {});
// A user file whose size is no multiple of a record ends in bytes that are
// no user: every run passes them over and every commit keeps them. "NAME:
// 2 bytes after its 1 whole record, kept as they are", after -v's line, a
// preview or a listing; nothing for a file of whole records.
void report_trailing_bytes();
