#include "shell/level_restore_run.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "records/replace_begun.h"
#include "records/level_restore.h"
#include "report/replace_audit.h"
#include "screen/console.h"
#include "screen/error_line.h"
#include "shell/exit_status.h"
#include "shell/options.h"
#include "shell/run_end.h"
#include "shell/run_report.h"
#include "shell/run_summary.h"
#include "userfile/commit.h"
#include "userfile/file_failure.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

namespace {

std::string plural(long count, const char* one, const char* more)
{
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

// "USERS.DAT: 2 records left alone, their names differ in BACKUP (records
// 3, 17)"; the first few numbers, then "..." for the rest.
std::string other_names_line(const RestoreTally& tally, const char* levels_from)
{
    std::string line = std::string(InName) + ": " + plural(tally.other_names, "record", "records") +
                       " left alone, " + (tally.other_names == 1 ? "its name differs" : "their names differ") +
                       " in " + levels_from + " (" + (tally.other_names == 1 ? "record" : "records");
    for (size_t i = 0; i < tally.first_other_names.size(); ++i)
        line += (i == 0 ? " " : ", ") + std::to_string(tally.first_other_names[i]);
    if (static_cast<size_t>(tally.other_names) > tally.first_other_names.size())
        line += ", ...";
    return line + ")";
}

void report_restore_summary(const Options& options, const RestoreTally& tally, const CommitResult& commit,
                            bool preview)
{
    std::string line = counts_text(tally.written, tally.compared, preview, record_filter(options)) +
                       ", levels from " + options.levels_from;
    if (tally.other_names > 0)
        line += ", " + std::to_string(tally.other_names) + " left alone";
    if (!commit.backup.empty())
        line += ", backup " + backup_as_named(commit.backup);
    // A restore writes in place whatever the options ask.
    if (!preview)
        line += commit.unchanged ? ", nothing written (no level changed)" : ", written in place (--levels-from)";
    report_summary_line(line);
}

// What every restore ends with once its work is done: the summary -v asks
// for, and the records left for their names, which make it a warning.
ExitStatus finish_restore(const Options& options, const RestoreTally& tally, const CommitResult& commit,
                          bool preview, ExitStatus status)
{
    if (options.verbose)
        report_restore_summary(options, tally, commit, preview);
    if (options.verbose || preview)
        report_trailing_bytes();
    if (tally.other_names == 0)
        return status;
    report_line(other_names_line(tally, options.levels_from).c_str());
    return EXIT_WARNING;
}

int preview_run(const Options& options)
{
    // Only reading, it leaves an interrupted replace to the next replace.
    const std::string pending = interrupted_replace_note(InName);
    if (!pending.empty())
        report_line(pending.c_str());
    RestoreTally tally;
    switch (preview_restore(InName, options.levels_from, record_filter(options), tally)) {
    case OutputEnd::written: break;
    case OutputEnd::unwritable: return EXIT_NO_OUTPUT;
    case OutputEnd::unreadable: return EXIT_FILE_FAILURE;
    }
    return finish_restore(options, tally, CommitResult{}, true, EXIT_DONE);
}

// A simple backup replaces the one of its name: made from the file the
// restore reads its levels from, it would throw those levels away.
bool backup_would_replace(const CommitOptions& commit, const LevelSource& source)
{
    const BackupKind backup = commit.backup;
    if (backup != BACKUP_SIMPLE && backup != BACKUP_EXISTING)
        return false;
    char real[PATH_MAX];
    if (::realpath(InName, real) == nullptr)
        return false;
    return level_source_named(source, (std::string(real) + commit.backup_suffix).c_str());
}

}  // namespace

int run_level_restore(const Options& options, RunReport& report, const ReplaceHooks& hooks)
{
    if (options.dry_run)
        return preview_run(options);
    const char* levels_from = options.levels_from;
    const RecordFilter narrowing = record_filter(options);
    // As for a replace: a fatal signal takes away what this run made and
    // must not outlive it (a journal cut off while written, a backup not
    // yet in place).
    console_set_signal_hook(end_on_signal);
    // Only the levels are written, into the user file itself: every other
    // byte, and every descriptor the BBS holds open, stays as it is, and
    // no work file is made.
    CommitOptions restore = options.commit;
    restore.mode = CommitMode::in_place;
    open_files();
    LevelSource source;
    std::string reason;
    if (!open_level_source(source, levels_from, Infile.opened, reason))
        end_with_user_file_failure(std::string("cannot open ") + levels_from + ": " + reason);
    ReplaceOutcome begun = restore_begun(levels_from, narrowing);
    if (backup_would_replace(options.commit, source)) {
        refuse(begun.commit, std::string("the backup made would replace ") + levels_from +
                                 ", which the levels come from: use --backup=numbered");
        audit_replace(begun, hooks.audit);
        note_commit_for_the_end(report, begun.commit);
        end_not_changed(EXIT_NOT_CHANGED, begun.commit.error, report);
    }
    RestoreTally tally;
    const ReplaceOutcome outcome =
        restore_levels(std::move(begun), source, levels_from, narrowing, restore, tally, hooks.audit);
    close_level_source(source);
    const CommitResult& commit = outcome.commit;
    note_commit_for_the_end(report, commit);
    if (!commit.done)
        end_not_changed(source.read_error != 0 ? EXIT_FILE_FAILURE : EXIT_NOT_CHANGED, commit.error, report);
    close_files();
    if (!commit.warning.empty())
        report.warning = std::string(InName) + " changed, but " + commit.warning;
    remove_work_file_at_the_end(report);
    return finish_restore(options, tally, commit, false, report_the_end(report));
}
