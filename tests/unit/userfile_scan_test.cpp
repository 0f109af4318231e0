#include "userfile_fixture.h"

namespace userfile_test {
namespace {

class Scan : public UserFiles {};

// Whole records in one block of the file buffers; the next one straddles
// two blocks.
constexpr long PER_BLOCK = static_cast<long>(FILE_BUFFER_SIZE / RECORD_SIZE);

// Every whole record is read once, in order, and copied whole; the scan
// ends on the read that finds no whole record, and stays ended.
TEST_F(Scan, ReadsAndCopiesEveryWholeRecordOnce)
{
    const struct {
        long records;
        size_t tail;
    } cases[] = {{0, 0}, {0, 40}, {1, 0}, {3, 0}, {3, 77}, {PER_BLOCK, 0}, {PER_BLOCK + 1, 0}, {2 * PER_BLOCK + 2, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records + " << c.tail);
        const std::string bytes = user_file_bytes(c.records, c.tail);
        write_bytes("USERS.DAT", bytes);
        reset_for_rename();
        open_as("USERS.DAT");

        long handled = 0;
        while (read_user()) {
            ++handled;
            ASSERT_EQ(record, handled);
            ASSERT_EQ(std::memcmp(&TheUser, bytes.data() + (handled - 1) * RECORD_SIZE, RECORD_SIZE), 0);
            write_user();
        }
        EXPECT_EQ(handled, c.records);
        EXPECT_FALSE(read_user());
        EXPECT_EQ(record, c.records);
        write_user();  // ended: writes nothing
        std::fflush(Outfile.stream);
        EXPECT_TRUE(same_bytes(read_file(WORK_FILE), bytes.substr(0, static_cast<size_t>(c.records) * RECORD_SIZE)));

        reopen_user_file();
        record = 0;
        EXPECT_EQ(read_user(), c.records > 0);
        EXPECT_EQ(record, c.records > 0 ? 1 : 0);
    }
}

// Both files go to the disk in blocks of the program's own buffer size,
// which is no whole number of records, so one record is split between the
// first two blocks.
TEST_F(Scan, MovesThroughTheTwoBuffersInBlocksOfTheirSize)
{
    const std::string bytes = user_file_bytes(2 * PER_BLOCK + 2);
    write_bytes("USERS.DAT", bytes);
    open_as("USERS.DAT");
    for (long n = 1; n <= PER_BLOCK; ++n) {
        ASSERT_TRUE(read_user());
        write_user();
    }
    EXPECT_EQ(std::memcmp(InBUFFER + IN_BLOCK_AT, bytes.data(), FILE_BUFFER_SIZE), 0);
    EXPECT_EQ(std::filesystem::file_size(WORK_FILE), 0u);
    ASSERT_TRUE(read_user());
    write_user();
    EXPECT_EQ(std::memcmp(InBUFFER + IN_BLOCK_AT, bytes.data() + FILE_BUFFER_SIZE, FILE_BUFFER_SIZE), 0);
    EXPECT_EQ(std::memcmp(&TheUser, bytes.data() + PER_BLOCK * RECORD_SIZE, RECORD_SIZE), 0);
    EXPECT_TRUE(same_bytes(read_file(WORK_FILE), bytes.substr(0, FILE_BUFFER_SIZE)));
}

TEST_F(Scan, ReopenStartsAgainAtTheFirstRecordAndClearsTheEnd)
{
    write_bytes("USERS.DAT", user_file_bytes(5));
    open_as("USERS.DAT");
    ASSERT_TRUE(read_user());
    ASSERT_TRUE(read_user());
    reopen_user_file();  // a search left early
    record = 0;
    copy_replacing(0, 0);
    EXPECT_EQ(record, 5);
    reopen_user_file();  // and one that ran to the end
    EXPECT_TRUE(read_user());
    EXPECT_EQ(record, 6);  // the caller, not the rewind, sets it to 0
}

const std::string& three_users()
{
    static const std::string bytes = user_file_bytes(3);
    return bytes;
}

void user_file(const char* name)
{
    write_bytes(name, three_users());
}

TEST_F(Scan, FilesThatCannotBeOpenedEndTheProgramWithStatus1)
{
    const struct {
        const char* name;
        void (*prepare)();
        const char* message;
    } cases[] = {
        {"NOPE.DAT", [] {}, "cannot open NOPE.DAT: No such file or directory"},
        {"USERS", [] { std::filesystem::create_directory("USERS"); }, "cannot open USERS: Is a directory"},
        {"USERS.DAT",
         [] {
             user_file("USERS.DAT");
             std::filesystem::create_directory(WORK_FILE);
         },
         "cannot create ZIM_KOR.OUT: it is a directory"},
        // A link of the work file's name is not followed, so its target is
        // not emptied.
        {"USERS.DAT",
         [] {
             user_file("USERS.DAT");
             std::filesystem::create_symlink("OTHER.DAT", WORK_FILE);
         },
         "cannot create ZIM_KOR.OUT: it is a symbolic link"},
        // The user file itself, under the work file's name or another link.
        {WORK_FILE, [] { user_file(WORK_FILE); }, "cannot create ZIM_KOR.OUT: it is the user file itself"},
        {"USERS.DAT",
         [] {
             user_file("USERS.DAT");
             std::filesystem::create_hard_link("USERS.DAT", WORK_FILE);
         },
         "cannot create ZIM_KOR.OUT: it is the user file itself"},
        {"USERS.DAT",
         [] {
             user_file("USERS.DAT");
             std::filesystem::create_symlink("USERS.DAT", WORK_FILE);
         },
         "cannot create ZIM_KOR.OUT: it is the user file itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (const auto& name : files_in("."))
            std::filesystem::remove_all(name);
        user_file("OTHER.DAT");
        c.prepare();
        reset_for_rename();
        try {
            as_the_program_ends([&] { open_as(c.name); });
            ADD_FAILURE() << "opened";
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 1);
            EXPECT_EQ(e.message, std::string("zim_kor: ") + c.message);
        }
        EXPECT_FALSE(Infile.is_open());
        EXPECT_FALSE(Outfile.is_open());
        EXPECT_TRUE(same_bytes(read_file("OTHER.DAT"), three_users()));
        if (std::filesystem::is_regular_file(c.name)) {
            EXPECT_TRUE(same_bytes(read_file(c.name), three_users()));
        }
    }
}

TEST_F(Scan, ReopenThatFailsEndsTheProgramWithStatus1)
{
    write_bytes("USERS.DAT", user_file_bytes(2));
    open_as("USERS.DAT");
    std::filesystem::remove("USERS.DAT");
    try {
        as_the_program_ends(reopen_user_file);
        ADD_FAILURE() << "reopened";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.message, "zim_kor: cannot open USERS.DAT: No such file or directory");
    }
    EXPECT_FALSE(std::filesystem::exists(WORK_FILE));  // the run's end takes it along
}

TEST_F(Scan, AFatalSignalRemovesTheWorkFileOnly)
{
    write_bytes("USERS.DAT", user_file_bytes(2));
    open_as("USERS.DAT");
    remove_unfinished_files(15);
    EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
}

}  // namespace
}  // namespace userfile_test
