#include <cerrno>

#include "scripted/scripted_console.h"
#include "tests/support/fault_sweep.h"

#include "userfile_fixture.h"
#include "1_plan/commit_plan.h"

namespace userfile_test {
namespace {

// Where the work file (the current directory) and the user file lie.
struct Layout {
    const char* name;
    const char* work_base;  // empty: the temporary directory; SHM: another filesystem
    const char* user_base;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

class CommitFaults : public UserFiles, public testing::WithParamInterface<Layout> {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        const std::string work_base = scratch_base(GetParam().work_base);
        const std::string user_base = scratch_base(GetParam().user_base);
        if (work_base.empty() || user_base.empty())
            GTEST_SKIP() << NO_OTHER_FILESYSTEM;
        work_dir = another_dir(work_base);
        user_dir = another_dir(user_base);
        std::filesystem::current_path(work_dir);
        user_path = user_dir + "/USERS.DAT";
    }

    bool filesystems_differ()
    {
        struct stat work, user;
        return ::stat(work_dir.c_str(), &work) == 0 && ::stat(user_dir.c_str(), &user) == 0 &&
               work.st_dev != user.st_dev;
    }

    std::string work_dir, user_dir, user_path;
};

// Whichever checked call fails, once or from then on, from the opening of
// both files to their opening again after the commit, the user file is exactly the old one or
// exactly the new one, nothing of the run is left behind, and the run goes
// on or ends with status 1 saying why; once no call fails the commit is done.
TEST_P(CommitFaults, EveryFailingCallLeavesTheOldFileWhole)
{
    if (std::string(GetParam().work_base) != GetParam().user_base && !filesystems_differ())
        GTEST_SKIP() << GetParam().work_base << " and " << GetParam().user_base << " are one filesystem here";
    const std::string old_bytes = user_file_bytes(70, 50);
    const std::string new_bytes = replaced(old_bytes, 10, 42);
    long failures = 0, endings = 0;
    FaultSweep sweep(ENOSPC);
    sweep.run([&] {
        SCOPED_TRACE(sweep.label());
        write_bytes(user_path, old_bytes);
        reset_for_rename();
        std::filesystem::remove(WORK_FILE);  // the last round's, no run's now
        test_options.mode = CommitMode::rename;    // the scan here notes no change to write in place
        sweep.arm();
        bool done = false;
        std::string ending;
        try {
            done = as_the_program_ends([&] {
                open_as(user_path);
                copy_replacing(10, 42);
                return commit_scanned_copy();
            });
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 1);
            ending = e.message;
        }
        sweep.disarm();

        EXPECT_EQ(files_in(user_dir), std::vector<std::string>{"USERS.DAT"});
        if (!ending.empty()) {
            ++endings;
            // Ended after the rename: the message says the replace is done.
            const bool replaced_first = ending.find(" was replaced, but then ") != std::string::npos;
            ASSERT_TRUE(same_bytes(read_file(user_path), replaced_first ? new_bytes : old_bytes)) << ending;
            EXPECT_EQ(files_in("."), std::vector<std::string>{}) << ending;
            return;
        }
        ASSERT_TRUE(same_bytes(read_file(user_path), done ? new_bytes : old_bytes));
        EXPECT_EQ(files_in("."), std::vector<std::string>{WORK_FILE});
        EXPECT_EQ(std::filesystem::file_size(WORK_FILE), 0u);
        record = 0;
        ASSERT_TRUE(read_user());
        EXPECT_EQ(std::memcmp(&TheUser, (done ? new_bytes : old_bytes).data(), RECORD_SIZE), 0);
        if (!done) {
            ++failures;
            EXPECT_NE(commit_error(), nullptr);
        }
        if (!sweep.faulty()) {
            EXPECT_TRUE(done) << commit_error();
        }
    });
    EXPECT_GT(failures, 140);  // every read and write of the scan, then the commit's own
    EXPECT_GT(endings, 10);    // the opening of both files, at start-up and after the commit
}

INSTANTIATE_TEST_SUITE_P(Layouts, CommitFaults,
                         testing::Values(Layout{"OneFilesystem", "", ""},
                                         Layout{"UserFileElsewhere", SHM, ""},
                                         Layout{"WorkFileElsewhere", "", SHM}),
                         [](const testing::TestParamInfo<Layout>& layout) { return layout.param.name; });

}  // namespace
}  // namespace userfile_test
