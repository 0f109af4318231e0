// Which records a replace, its preview, a restore or a listing looks at:
// those whose name holds a text (--name) and whose number lies in a list
// (--record). A record that fails a filter is passed over as a reserved
// one is: not shown, not compared, not counted, its bytes left as they are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "userfile/user_record.h"

// Record numbers first to last, 1-based as the listing shows them, both
// included.
struct RecordRange {
    uint64_t first;
    uint64_t last;
    bool operator==(const RecordRange&) const = default;
};

struct RecordFilter {
    const char* name_text = nullptr;      // compared, in code page 437; null: every name
    const char* name_typed = nullptr;     // the same as it was typed, for the lines that name it
    const char* records_typed = nullptr;  // --record's list as typed; null: every record
    std::vector<RecordRange> records;     // in order, apart and not touching; empty with records_typed null
};

inline bool narrows(const RecordFilter& filter)
{
    return filter.name_text != nullptr || filter.records_typed != nullptr;
}

// Whether the record numbered number (1-based) passes every filter given.
bool passes(const RecordFilter& filter, const UserRecord& user, uint64_t number);

// Reads a list such as "3,7,10-12" into ranges in order, overlapping and
// touching ones joined. False, with fault saying why in a few words, for an
// empty list or item, a zero, a range that runs backwards or is open, a
// number past 2^63 - 1 or any other character.
bool parse_record_list(const char* text, std::vector<RecordRange>& ranges, std::string& fault);

// The filters given, as the command line writes them: `--name="smith"
// --record=3,7`; empty when none is.
std::string filter_options_text(const RecordFilter& filter);
