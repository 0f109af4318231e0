#include "records/replace_preview.h"

#include <string>

#include "field_text.h"
#include "records/replace_begun.h"
#include "report/replace_audit.h"
#include "report/text_out.h"
#include "records/user_rules.h"
#include "userfile/read_only_scan.h"

namespace {

constexpr int RECORD_WIDTH = 7;
constexpr int NAME_WIDTH = 31;

}  // namespace

void out_level_change(TextOut& out, long number, const UserRecord& user, int16_t new_level)
{
    char* at = put_blanks(put_number(out_room(out), number, RECORD_WIDTH), 2);
    char* name_end = put_field(at, user.username, sizeof user.username, TABLE_TEXT);
    at = put_blanks(name_end, NAME_WIDTH - table_columns(at, name_end) + 2);
    at = put_short(put_text(put_short(at, user.security), " -> "), new_level);
    *at++ = '\n';
    out_done(out, at);
}

namespace {

// The replace's own tests, in its order: a reserved level is passed over
// before anything else, so it is neither compared nor counted.
bool preview_one(TextOut& out, long number, const UserRecord& user, const RecordFilter& narrowing,
                 ReplaceOutcome& counts)
{
    if (is_reserved_security(user.security) || !passes(narrowing, user, static_cast<uint64_t>(number)))
        return true;
    ++counts.teller;
    if (!replaces(user, {counts.from, counts.to}))
        return true;
    out_level_change(out, number, user, counts.to);
    ++counts.changed;
    return !out_stopped(out);
}

}  // namespace

ReplacePreview preview_replace(const char* user_file, int16_t from, int16_t to, const RecordFilter& narrowing)
{
    ReplacePreview preview{OutputEnd::written, replace_begun(from, to, narrowing)};
    ReadOnlyScan scan;
    if (!open_scan(scan, user_file)) {
        preview.end = refuse_unopened(user_file, scan_error_reason(scan));
        return preview;
    }
    choose_field_charset();
    TextOut out = out_begin();
    long number = 0;
    scan_records(scan, [&](const UserRecord& user) {
        return preview_one(out, ++number, user, narrowing, preview.replace);
    });
    close_scan(scan);
    char* at = put_number(put_text(put_number(out_room(out), preview.replace.changed), " of "), preview.replace.teller);
    out_done(out, put_text(at, " records would change\n"));
    preview.end = finish_output(out, user_file, scan_error_reason(scan));
    return preview;
}
