// The line -v adds after an unattended replace or its preview.
#pragma once

// "zim_kor: USERFILE: N of M records changed, level A to B" on standard
// error, and ", backup PATH" when the replace kept one; for a preview,
// "would change".
struct CommitResult;
void report_summary(const CommitResult& commit, bool preview);
