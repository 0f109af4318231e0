#include "records/record_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "records/user_rules.h"

namespace {

constexpr uint64_t LARGEST_NUMBER = INT64_MAX;

enum class Number { read, none, too_large };

// Digits from at up to the first other character.
Number read_number(const char*& at, uint64_t& value)
{
    if (*at < '0' || *at > '9')
        return Number::none;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(*at - '0');
        if (value > (LARGEST_NUMBER - digit) / 10)
            return Number::too_large;
        value = value * 10 + digit;
    }
    return Number::read;
}

// One item, "N" or "A-B", from at up to a comma or the end.
bool read_item(const char*& at, RecordRange& range, std::string& fault)
{
    const char* end = std::strchr(at, ',');
    const std::string item(at, end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at));
    const auto refuse = [&](const std::string& why) {
        fault = item.empty() ? "an empty item" : "'" + item + "' " + why;
        return false;
    };
    const char* const OPEN = "is open: give both ends, as 10-12";
    const char* const OTHER = "is not a record number or a range";
    const char* const TOO_LARGE = "is past the largest record number, 9223372036854775807";
    Number got = read_number(at, range.first);
    if (got != Number::read)
        return refuse(got == Number::too_large ? TOO_LARGE : item[0] == '-' ? OPEN : OTHER);
    range.last = range.first;
    if (*at == '-') {
        ++at;
        if (*at == ',' || *at == '\0')
            return refuse(OPEN);
        got = read_number(at, range.last);
        if (got != Number::read)
            return refuse(got == Number::too_large ? TOO_LARGE : OTHER);
    }
    if (*at != ',' && *at != '\0')
        return refuse(OTHER);
    if (range.first == 0 || range.last == 0)
        return refuse(range.first == range.last ? "is no record: they count from 1" : "holds 0: records count from 1");
    if (range.last < range.first)
        return refuse("runs backwards");
    return true;
}

// In order, and a range that overlaps or touches the one before joins it.
void join_ranges(std::vector<RecordRange>& ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
    size_t kept = 0;
    for (const RecordRange& range : ranges) {
        if (kept > 0 && range.first <= ranges[kept - 1].last + 1)
            ranges[kept - 1].last = std::max(ranges[kept - 1].last, range.last);
        else
            ranges[kept++] = range;
    }
    ranges.resize(kept);
}

bool in_ranges(const std::vector<RecordRange>& ranges, uint64_t number)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), number,
                                        [](uint64_t n, const RecordRange& range) { return n < range.first; });
    return after != ranges.begin() && number <= (after - 1)->last;
}

}  // namespace

bool passes(const RecordFilter& filter, const UserRecord& user, uint64_t number)
{
    if (filter.records_typed != nullptr && !in_ranges(filter.records, number))
        return false;
    return filter.name_text == nullptr || name_holds(user, filter.name_text);
}

bool parse_record_list(const char* text, std::vector<RecordRange>& ranges, std::string& fault)
{
    ranges.clear();
    fault.clear();
    if (*text == '\0') {
        fault = "the list is empty: give record numbers, as 3,7,10-12";
        return false;
    }
    const char* at = text;
    for (;;) {
        RecordRange range{};
        if (!read_item(at, range, fault))
            return false;
        ranges.push_back(range);
        if (*at == '\0')
            break;
        ++at;  // the comma
    }
    join_ranges(ranges);
    return true;
}

std::string filter_options_text(const RecordFilter& filter)
{
    std::string text;
    if (filter.name_text != nullptr)
        text += std::string("--name=\"") + filter.name_typed + "\"";
    if (filter.records_typed != nullptr)
        text += std::string(text.empty() ? "" : " ") + "--record=" + filter.records_typed;
    return text;
}
