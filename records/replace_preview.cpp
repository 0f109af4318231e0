#include "records/replace_preview.h"

#include <string>

#include "field_text.h"
#include "records/search_replace.h"
#include "records/text_out.h"
#include "records/user_rules.h"
#include "userfile/read_only_scan.h"

namespace {

constexpr int RECORD_WIDTH = 7;
constexpr int NAME_WIDTH = 31;

}  // namespace

void out_level_change(long number, const UserRecord& user, int16_t new_level)
{
    char* at = put_blanks(put_number(out_room(), number, RECORD_WIDTH), 2);
    char* name_end = put_field(at, user.username, sizeof user.username, TABLE_TEXT);
    at = put_blanks(name_end, NAME_WIDTH - table_columns(at, name_end) + 2);
    at = put_short(put_text(put_short(at, user.security), " -> "), new_level);
    *at++ = '\n';
    out_done(at);
}

namespace {

// The replace's own tests, in its order: a reserved level is passed over
// before anything else, so it is neither compared nor counted.
bool preview_one(long number, const UserRecord& user, const RecordFilter& narrowing)
{
    if (is_reserved_security(user.security) || !passes(narrowing, user, static_cast<uint64_t>(number)))
        return true;
    ++teller;
    if (!replaces(user, {search_security, replace_security}))
        return true;
    out_level_change(number, user, replace_security);
    ++changed;
    return !out_stopped();
}

}  // namespace

OutputEnd preview_replace(const char* user_file, const RecordFilter& narrowing)
{
    teller = 0;
    changed = 0;
    ReadOnlyScan scan;
    if (!open_scan(scan, user_file))
        return refuse_unopened(user_file, scan_error_reason(scan));
    choose_field_charset();
    out_begin();
    long number = 0;
    scan_records(scan, [&](const UserRecord& user) { return preview_one(++number, user, narrowing); });
    close_scan(scan);
    char* at = put_number(put_text(put_number(out_room(), changed), " of "), teller);
    out_done(put_text(at, " records would change\n"));
    return finish_output(user_file, scan_error_reason(scan));
}
