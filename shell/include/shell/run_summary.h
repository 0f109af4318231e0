// The line -v adds after an unattended replace or its preview, and that a
// menu session leaves for each replace that changed a record.
#pragma once
#include <string>

#include "records/record_filter.h"

// "USERFILE: N of M records changed, level A to B", ", backup PATH" when
// the replace kept one, and the way of the commit; for a preview, "would
// change". From the replace just run. A narrowed replace says so after
// its counts: " (narrowed by --name="smith" --record=3,7)".
struct CommitResult;
std::string summary_line(const CommitResult& commit, bool preview, const RecordFilter& narrowing = {});
// The same words alone, empty when nothing narrows.
std::string narrowed_text(const RecordFilter& narrowing);
// A line on standard error, as "zim_kor: " and the line; a reader that has
// gone away loses it, and nothing else.
void report_summary_line(const std::string& line);
void report_summary(const CommitResult& commit, bool preview, const RecordFilter& narrowing = {});
