// The narrowing of a replace, its preview, a restore and a listing: the
// --record list as the command line gives it, and the records that pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/record_filter.h"

namespace {

struct Good {
    const char* list;
    std::vector<RecordRange> ranges;  // as kept: in order, joined
};

const Good GOOD[] = {
    {"3", {{3, 3}}},
    {"3,7,10-12", {{3, 3}, {7, 7}, {10, 12}}},
    {"10-12,3", {{3, 3}, {10, 12}}},              // in order
    {"5-9,7-12,1,2", {{1, 2}, {5, 12}}},          // overlapping and touching ones joined
    {"4-4,4", {{4, 4}}},
    {"007", {{7, 7}}},
    {"9223372036854775807", {{9223372036854775807u, 9223372036854775807u}}},
    {"1-9223372036854775807", {{1, 9223372036854775807u}}},  // held as one range, never counted out
};

struct Bad {
    const char* list;
    const char* fault;
};

const Bad BAD[] = {
    {"", "the list is empty"},
    {"0", "'0' is no record"},
    {"0-4", "'0-4' holds 0"},
    {"3,0", "'0' is no record"},
    {"12-10", "'12-10' runs backwards"},
    {"10-", "'10-' is open"},
    {"-10", "'-10' is open"},
    {"3,", "an empty item"},
    {",3", "an empty item"},
    {"3,,4", "an empty item"},
    {"9223372036854775808", "'9223372036854775808' is past the largest record number"},
    {"1-18446744073709551617", "'1-18446744073709551617' is past the largest record number"},  // 2^64 + 1 would wrap to 1
    {"99999999999999999999999", "is past the largest record number"},
    {"abc", "'abc' is not a record number"},
    {"3a", "'3a' is not a record number"},
    {"+3", "'+3' is not a record number"},
    {" 3", "' 3' is not a record number"},
    {"3 ", "'3 ' is not a record number"},
    {"1-2-3", "'1-2-3' is not a record number"},
    {"1--3", "'1--3' is not a record number"},
    {"1;2", "'1;2' is not a record number"},
};

TEST(RecordList, GoodListsGiveTheirRangesInOrderAndJoined)
{
    for (const Good& g : GOOD) {
        std::vector<RecordRange> ranges;
        std::string fault;
        EXPECT_TRUE(parse_record_list(g.list, ranges, fault)) << g.list << ": " << fault;
        EXPECT_TRUE(ranges == g.ranges) << g.list;
    }
}

TEST(RecordList, BadListsAreRefusedSayingWhy)
{
    for (const Bad& b : BAD) {
        std::vector<RecordRange> ranges;
        std::string fault;
        EXPECT_FALSE(parse_record_list(b.list, ranges, fault)) << b.list;
        EXPECT_NE(fault.find(b.fault), std::string::npos) << b.list << ": " << fault;
    }
}

UserRecord named(const char* name)
{
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    std::memcpy(u.username, name, std::strlen(name));
    return u;
}

TEST(RecordFilter, ARecordPassesEveryFilterGivenOrNone)
{
    RecordFilter none;
    EXPECT_FALSE(narrows(none));
    EXPECT_TRUE(passes(none, named(""), 1));

    RecordFilter by_number;
    std::string fault;
    ASSERT_TRUE(parse_record_list("3,7,10-12", by_number.records, fault));
    by_number.records_typed = "3,7,10-12";
    EXPECT_TRUE(narrows(by_number));
    std::vector<uint64_t> passed;
    for (uint64_t n = 1; n <= 14; ++n)
        if (passes(by_number, named("x"), n))
            passed.push_back(n);
    EXPECT_EQ(passed, (std::vector<uint64_t>{3, 7, 10, 11, 12}));

    RecordFilter both = by_number;
    both.name_text = both.name_typed = "smith";
    EXPECT_TRUE(passes(both, named("JOHN SMITH"), 11));
    EXPECT_FALSE(passes(both, named("JOHN SMITH"), 9));
    EXPECT_FALSE(passes(both, named("JOHN JONES"), 11));
    EXPECT_EQ(filter_options_text(both), "--name=\"smith\" --record=3,7,10-12");
    EXPECT_EQ(filter_options_text(none), "");
}

}  // namespace
