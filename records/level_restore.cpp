#include "records/level_restore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "field_text.h"
#include "records/replace_begun.h"
#include "records/replace_preview.h"
#include "userfile/read_only_scan.h"
#include "userfile/file_failure.h"
#include "userfile/user_files.h"

namespace {

// Visits, in order, each record of the user file (given in blocks by
// next_block) with the source's record of the same number, until either
// file ends or visit returns false.
template <typename NextBlock, typename Visit>
void pair_records(LevelSource& source, NextBlock next_block, Visit visit)
{
    long number = 0;
    size_t count = 0;
    while (auto* users = next_block(count))
        for (size_t i = 0; i < count; ++i) {
            const UserRecord* kept = next_source_record(source);
            if (kept == nullptr || !visit(++number, users[i], *kept))
                return;
        }
}

// A restore's counts as a replace keeps them: the records compared, and
// the levels written back.
const ReplaceOutcome& counted_restore(ReplaceOutcome& outcome, const RestoreTally& tally)
{
    outcome.teller = tally.compared;
    outcome.changed = tally.written;
    return outcome;
}

}  // namespace

RestoreStep restore_step(const UserRecord& now, const UserRecord& kept, long number, const RecordFilter& narrowing)
{
    if (is_reserved_security(now.security) || !passes(narrowing, now, static_cast<uint64_t>(number)))
        return RestoreStep::reserved;
    if (std::memcmp(now.username, kept.username, sizeof now.username) != 0)
        return RestoreStep::other_name;
    return now.security == kept.security ? RestoreStep::same_level : RestoreStep::write_back;
}

void count_step(RestoreTally& tally, RestoreStep step, long number)
{
    if (step == RestoreStep::reserved)
        return;
    ++tally.compared;
    if (step == RestoreStep::write_back)
        ++tally.written;
    if (step != RestoreStep::other_name)
        return;
    ++tally.other_names;
    if (tally.first_other_names.size() < LISTED_OTHER_NAMES)
        tally.first_other_names.push_back(number);
}

void restore_scan(LevelSource& source, const RecordFilter& narrowing, RestoreTally& tally, ScannedLevels& scanned)
{
    pair_records(source, read_user_block, [&](long number, const UserRecord& now, const UserRecord& kept) {
        const RestoreStep step = restore_step(now, kept, number, narrowing);
        count_step(tally, step, number);
        if (step == RestoreStep::write_back)
            note_level_change(scanned.changes, static_cast<uint64_t>(number - 1), now.security, kept.security);
        return true;
    });
    // Levels from a backup read only in part are no restore: the commit
    // refuses a scan that could not read what it needed.
    scanned.source_error = source.read_error;
}

ReplaceOutcome restore_levels(ReplaceOutcome outcome, LevelSource& source, const char* source_name,
                              const RecordFilter& narrowing, const CommitOptions& options, RestoreTally& tally,
                              AuditWriter audit)
{
    const auto scan = [&] { restore_scan(source, narrowing, tally, outcome.scanned); };
    try {
        outcome.commit = replace_user_file(scan, outcome.scanned, options);
    } catch (const FileFailure& failure) {
        audit_failed_replace(counted_restore(outcome, tally), failure, audit);
        throw;
    }
    counted_restore(outcome, tally);
    outcome.end = end_of(outcome.commit);
    outcome.read_error = source.read_error != 0 ? source.read_error : Infile.read_error;
    if (source.read_error != 0)
        outcome.commit.error = std::string("cannot read ") + source_name + ": " + std::strerror(source.read_error);
    audit_replace(outcome, audit);
    return outcome;
}

OutputEnd preview_restore(const char* user_file, const char* source_name, const RecordFilter& narrowing,
                          RestoreTally& tally)
{
    ReadOnlyScan scan;
    if (!open_scan(scan, user_file))
        return refuse_unopened(user_file, scan_error_reason(scan));
    struct stat user;
    LevelSource source;
    std::string reason;
    if (::stat(user_file, &user) != 0 || !open_level_source(source, source_name, user, reason)) {
        close_scan(scan);
        return refuse_unopened(source_name, reason.empty() ? std::strerror(errno) : reason.c_str());
    }
    choose_field_charset();
    TextOut out = out_begin();
    pair_records(source, [&](size_t& count) { return next_scanned_block(scan, count); }, [&](long number, const UserRecord& now, const UserRecord& kept) {
        const RestoreStep step = restore_step(now, kept, number, narrowing);
        count_step(tally, step, number);
        if (step == RestoreStep::write_back)
            out_level_change(out, number, now, kept.security);
        return !out_stopped(out);
    });
    close_scan(scan);
    close_level_source(source);
    char* at = put_number(put_text(put_number(out_room(out), tally.written), " of "), tally.compared);
    out_done(out, put_text(at, " records would change\n"));
    if (scan_error_reason(scan) != nullptr || source.read_error == 0)
        return finish_output(out, user_file, scan_error_reason(scan));
    return finish_output(out, source_name, std::strerror(source.read_error));
}
