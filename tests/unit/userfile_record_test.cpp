
#include "userfile/parse_level.h"
#include "userfile_fixture.h"

namespace userfile_test {
namespace {

TEST(ParseLevel, EveryFormOfLevelText)
{
    // Larger numbers keep their low 16 bits: 70000 - 65536 is 4464. The last row would give -1 if
    // the value were first clamped to the 32-bit maximum.
    const struct {
        const char* text;
        int16_t level;
    } cases[] = {
        {" 12", 12},        {"+7", 7},           {"-1", -1},         {"12abc", 12},
        {"abc", 0},         {"70000", 4464},     {"40000", -25536},  {"65535", -1},
        {"65536", 0},       {"-32768", -32768},  {"32767", 32767},   {"32768", -32768},
        {"-32769", 32767},  {"\t\n\v\f\r 5", 5}, {"", 0},            {"-", 0},
        {"+", 0},           {"+-3", 0},          {"- 3", 0},         {"007", 7},
        {"99999999999", -6145},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_level(c.text), c.level) << '"' << c.text << '"';
}

// Field values read from bytes put at their offsets in a record on disk.
class RecordFields : public UserFiles {
protected:
    void read_record_with(size_t offset, const std::vector<uint8_t>& bytes)
    {
        std::string image(RECORD_SIZE, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            image[offset + i] = static_cast<char>(bytes[i]);
        write_bytes("USERS.DAT", image);
        reset_test_userfile();
        open_as("USERS.DAT");
        ASSERT_TRUE(read_user());
    }
};

TEST_F(RecordFields, SixteenBitNumbersAreSignedLittleEndian)
{
    const struct {
        std::vector<uint8_t> bytes;
        int16_t value;
    } cases[] = {{{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768}, {{0x00, 0x83}, -32000},
                 {{0xFF, 0xFF}, -1},    {{0x0A, 0x00}, 10},     {{0x01, 0x02}, 0x0201}};
    // 00 83 is 0x8300 = 33536, and less 65536 that is -32000; 01 02 would show swapped bytes as
    // 0x0102.
    for (const auto& c : cases) {
        read_record_with(46, c.bytes);
        EXPECT_EQ(TheUser.security, c.value);
        read_record_with(122, c.bytes);
        EXPECT_EQ(TheUser.downloads, c.value);
        read_record_with(126, c.bytes);
        EXPECT_EQ(TheUser.time_used, c.value);
    }
}

// Year, month, day; how the form shows them is the form's table.
TEST_F(RecordFields, LastDirReadsAsThreeSignedBytes)
{
    const struct {
        std::vector<uint8_t> bytes;  // at offsets 119, 120, 121
        int8_t year, month, day;
    } cases[] = {{{91, 5, 12}, 91, 5, 12}, {{255, 1, 2}, -1, 1, 2}, {{0, 0, 0}, 0, 0, 0}, {{88, 200, 31}, 88, -56, 31}};
    for (const auto& c : cases) {
        read_record_with(119, c.bytes);
        EXPECT_EQ(TheUser.last_dir[0], c.year);
        EXPECT_EQ(TheUser.last_dir[1], c.month);
        EXPECT_EQ(TheUser.last_dir[2], c.day);
    }
}

}  // namespace
}  // namespace userfile_test
