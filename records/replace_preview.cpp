#include "records/replace_preview.h"

#include <string>

#include "records/field_text.h"
#include "records/search_replace.h"
#include "records/text_out.h"
#include "userfile/read_only_scan.h"

namespace {

constexpr int RECORD_WIDTH = 7;
constexpr int NAME_WIDTH = 31;

void out_change(long number, const UserRecord& user)
{
    out_number(number, RECORD_WIDTH);
    out_blanks(2);
    out_blanks(NAME_WIDTH - out_field(user.username, sizeof user.username, TABLE_TEXT) + 2);
    out_number(user.security);
    out_text(" -> ");
    out_number(replace_security);
    out_char('\n');
}

// The replace's own tests, in its order: a reserved level is passed over
// before anything else, so it is neither compared nor counted.
void preview_one(long number, const UserRecord& user)
{
    if (is_reserved_security(user.security))
        return;
    if (user.security == search_security) {
        out_change(number, user);
        ++changed;
    }
    ++teller;
}

}  // namespace

int preview_replace(const char* user_file)
{
    teller = 0;
    changed = 0;
    if (!open_scan(user_file)) {
        report_line((std::string("cannot open ") + user_file + ": " + scan_error_reason).c_str());
        return 1;
    }
    choose_field_charset();
    out_begin();
    long number = 0;
    for (const UserRecord* user; !out_stopped() && (user = next_scanned_user()) != nullptr;)
        preview_one(++number, *user);
    close_scan();
    out_number(changed);
    out_text(" of ");
    out_number(teller);
    out_text(" records would change\n");
    return finish_output(user_file, scan_error_reason);
}
