#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "tests/support/child_process.h"
#include "userfile_fixture.h"

namespace userfile_test {
namespace {

class Commit : public ReplacedUserFiles {
protected:
    // The user file with records that straddle the buffer edge and a
    // trailing partial record.
    void SetUp() override
    {
        UserFiles::SetUp();
        make_bytes(70, 50);
        ASSERT_NE(old_bytes, new_bytes);
        write_bytes("USERS.DAT", old_bytes);
    }

    // After a commit, failed or not, the run can go on: an empty work file
    // and the user file at its first record.
    void expect_ready_with(const std::string& bytes)
    {
        EXPECT_EQ(std::filesystem::file_size(WORK_FILE), 0u);
        record = 0;
        ASSERT_TRUE(read_user());
        EXPECT_EQ(std::memcmp(&TheUser, bytes.data(), RECORD_SIZE), 0);
        reopen_user_file();
    }
};

TEST_F(Commit, ChangesOnlyTheReplacedLevelsAndKeepsThePartialRecord)
{
    open_as("USERS.DAT");
    copy_replacing(FROM, TO);
    ASSERT_TRUE(commit_scanned_copy()) << commit_error();
    EXPECT_EQ(commit_error(), nullptr);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", WORK_FILE}));
    expect_ready_with(new_bytes);
}

TEST_F(Commit, ASecondCommitCopiesTheResultOfTheFirst)
{
    open_as("USERS.DAT");
    copy_replacing(FROM, TO);
    ASSERT_TRUE(commit_scanned_copy()) << commit_error();
    copy_replacing(TO, 7);
    ASSERT_TRUE(commit_scanned_copy()) << commit_error();
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), replaced(new_bytes, TO, 7)));
}

TEST_F(Commit, AnEmptyUserFileStaysEmpty)
{
    write_bytes("USERS.DAT", "");
    open_as("USERS.DAT");
    copy_replacing(FROM, TO);
    ASSERT_TRUE(commit_scanned_copy()) << commit_error();
    EXPECT_EQ(std::filesystem::file_size("USERS.DAT"), 0u);
}

// A commit that cannot vouch for a whole copy leaves the user file alone.
TEST_F(Commit, RefusesACopyItCannotVouchFor)
{
    const struct {
        const char* what;
        std::function<void()> run;
        const char* reason;
    } cases[] = {
        {"a scan stopped early",
         [] {
             for (int n = 0; n < 3 && read_user(); ++n) {
                 if (n == 0) {  // a change, so there is a copy to commit
                     note_level_change(test_scanned.changes, 0, TheUser.security, static_cast<int16_t>(TheUser.security + 1));
                     ++TheUser.security;
                 }
                 write_user();
             }
         },
         "the copy is incomplete"},
        {"a read error",
         [] {
             io_fail_named("read", 1, EIO);  // the block of all the records
             copy_replacing(FROM, TO);
         },
         "reading the user file: Input/output error"},
        {"a write error in the middle",
         [] {
             io_fail_named("fwrite", 15, ENOSPC);  // the 15th record's write
             copy_replacing(FROM, TO);
         },
         "work file: No space left on device"},
        {"a user added meanwhile",
         [] {
             copy_replacing(FROM, TO);
             std::ofstream("USERS.DAT", std::ios::binary | std::ios::app) << std::string(RECORD_SIZE, 'N');
         },
         "the user file changed during the replace"},
        {"a user changed in place meanwhile",
         [] {
             copy_replacing(FROM, TO);
             // Its time set apart, as a coarse clock may not tell it.
             const int fd = ::open("USERS.DAT", O_WRONLY);
             struct stat now;
             ASSERT_EQ(::fstat(fd, &now), 0);
             ASSERT_EQ(::pwrite(fd, "Z", 1, 0), 1);
             const timespec later[2] = {{0, UTIME_OMIT}, {now.st_mtim.tv_sec + 5, 0}};
             ASSERT_EQ(::futimens(fd, later), 0);
             ::close(fd);
         },
         "the user file changed during the replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("USERS.DAT", old_bytes);
        reset_for_rename();
        open_as("USERS.DAT");
        c.run();
        const std::string before = read_file("USERS.DAT");
        EXPECT_FALSE(commit_scanned_copy());
        EXPECT_STREQ(commit_error(), c.reason);
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), before));
        expect_ready_with(before);
    }
}

TEST_F(Commit, KeepsPermissionsAndOwnerAndRewritesTheTargetOfALink)
{
    std::filesystem::remove("USERS.DAT");
    std::filesystem::create_directory("data");
    write_bytes("data/REAL.DAT", old_bytes);
    ::chmod("data/REAL.DAT", 0640);
    // Only root can give the file another owner, and a container may
    // refuse even root.
    const bool root = ::geteuid() == 0;
    const bool owner_set = root && ::chown("data/REAL.DAT", 65534, 65534) == 0;
    std::filesystem::create_symlink("data/REAL.DAT", "USERS.DAT");

    open_as("USERS.DAT");
    struct stat work;
    ASSERT_EQ(::stat(WORK_FILE, &work), 0);
    EXPECT_EQ(work.st_mode & 0777, 0600u);  // the passwords stay private meanwhile
    copy_replacing(FROM, TO);
    ASSERT_TRUE(commit_scanned_copy()) << commit_error();

    EXPECT_TRUE(std::filesystem::is_symlink("USERS.DAT"));
    EXPECT_EQ(std::filesystem::read_symlink("USERS.DAT"), "data/REAL.DAT");
    EXPECT_TRUE(same_bytes(read_file("data/REAL.DAT"), new_bytes));
    struct stat real;
    ASSERT_EQ(::stat("data/REAL.DAT", &real), 0);
    EXPECT_EQ(real.st_mode & 07777, 0640u);
    if (owner_set) {
        EXPECT_EQ(real.st_uid, 65534u);
        EXPECT_EQ(real.st_gid, 65534u);
    } else if (root) {
        GTEST_SKIP() << "chown refused here: the owner went unchecked";
    }
}

// 0: the commit failed for the reason expected.
int commit_fails_with(const char* reason)
{
    copy_replacing(FROM, TO);
    if (commit_scanned_copy())
        return 1;
    return std::string(commit_error()) == reason ? 0 : 2;
}

TEST_F(Commit, AFileSizeLimitBelowTheFileLeavesItUnchanged)
{
    const int status = in_child_process([this] {
        const rlimit limit = {4000, 4000};  // the file is 9010 bytes
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);  // as the program does at start
        open_as("USERS.DAT");
        return commit_fails_with("work file: File too large");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
}

// Like a DOS read-only file: nobody may write it, so it is not replaced,
// though its directory would let a rename through. Root may write
// anything, so the commit runs as an ordinary user.
TEST_F(Commit, ARead_onlyUserFileIsNotReplaced)
{
    move_where_others_reach();
    ::chmod("USERS.DAT", 0444);
    if (::geteuid() == 0 && (::chown(dir.c_str(), 65534, 65534) != 0 || ::chown("USERS.DAT", 65534, 65534) != 0))
        GTEST_SKIP() << "chown refused here: " << std::strerror(errno);
    const int status = in_child_process([this] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return USER_CHANGE_REFUSED;
        if (!current_path_reachable())
            return PATH_CLOSED_TO_USER;
        open_as("USERS.DAT");
        return commit_fails_with("the user file is read-only");
    });
    if (status == USER_CHANGE_REFUSED)
        GTEST_SKIP() << "setuid refused here: the commit could not run as an ordinary user";
    if (status == PATH_CLOSED_TO_USER)
        GTEST_SKIP() << PATH_CLOSED_REASON;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
}

}  // namespace
}  // namespace userfile_test
