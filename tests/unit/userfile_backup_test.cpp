// The backup a commit keeps: a second name of the old file, or a copy of
// it where the filesystem takes no links, never apart from the old file.
#include <cerrno>
#include <sys/stat.h>

#include "scripted/scripted_console.h"
#include "tests/support/fault_sweep.h"
#include "3_backup/backup.h"

#include "userfile_fixture.h"
#include "1_plan/commit_plan.h"

namespace userfile_test {
namespace {

constexpr const char* BACKUP = "USERS.DAT~";

class Backups : public UserFiles {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        test_options.backup = BACKUP_SIMPLE;
    }

    // One replace of the user file, from opening both files to the commit.
    bool replace_once(int16_t from, int16_t to)
    {
        open_as("USERS.DAT");
        copy_replacing(from, to);
        return commit_scanned_copy();
    }

    // Every link from now fails as on a filesystem without them: the
    // earlier backup's, then the new one's.
    static void refuse_links()
    {
        io_fail_named("link", 1, EPERM);
        io_fail_named("link", 2, EPERM);
    }

    struct stat status_of(const char* name)
    {
        struct stat s {};
        EXPECT_EQ(::lstat(name, &s), 0) << name;
        return s;
    }
};

// The old records go on living under the backup name with the old file's
// permissions, as the same file where links work and as a copy where not.
TEST_F(Backups, TheOldFileLivesOnUnderTheBackupName)
{
    const std::string old_bytes = user_file_bytes(40, 30);
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "links" : "no links");
        write_bytes("USERS.DAT", old_bytes);
        ASSERT_EQ(::chmod("USERS.DAT", 0640), 0);
        const struct stat old = status_of("USERS.DAT");
        reset_for_rename();
        test_options.backup = BACKUP_SIMPLE;
        if (!links)
            refuse_links();
        ASSERT_TRUE(replace_once(10, 42)) << commit_error();
        close_files();

        EXPECT_TRUE(same_bytes(read_file(BACKUP), old_bytes));
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), replaced(old_bytes, 10, 42)));
        const struct stat kept = status_of(BACKUP);
        EXPECT_EQ(kept.st_ino == old.st_ino, links);
        EXPECT_EQ(kept.st_mode & 07777, 0640u);
        EXPECT_EQ(kept.st_uid, old.st_uid);
        EXPECT_EQ(kept.st_gid, old.st_gid);
        EXPECT_EQ(kept.st_nlink, 1u);
        EXPECT_EQ(status_of("USERS.DAT").st_nlink, 1u);
        EXPECT_EQ(last_commit.backup, dir + "/" + BACKUP);
        EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", BACKUP, WORK_FILE}));
    }
}

// A backup made by copying is this runner's, readable by it alone, for as
// long as it waits under its pending name: the next run can tell it from
// a file another user put there. Only under its name does it take the old
// file's mode (and owner and group, where they differ).
TEST_F(Backups, ACopiedBackupIsTheRunnersAloneUntilItHasItsName)
{
    const std::string old_bytes = user_file_bytes(40, 30);
    for (const CommitMode mode : {CommitMode::in_place, CommitMode::rename}) {
        SCOPED_TRACE(mode == CommitMode::in_place ? "in place" : "renamed without links");
        write_bytes("USERS.DAT", old_bytes);
        std::filesystem::remove(BACKUP);
        ASSERT_EQ(::chmod("USERS.DAT", 0640), 0);
        reset_for_rename();
        test_options.mode = mode;
        test_options.backup = BACKUP_SIMPLE;
        if (mode == CommitMode::rename)
            refuse_links();
        open_as("USERS.DAT");
        std::vector<mode_t> pending_modes;
        // In place the backup's is the first rename; renamed, the work
        // file's beside the user file and then the one over it come first.
        io_before("rename", mode == CommitMode::in_place ? 1 : 3, [&] {
            for (const std::string& name : files_in("."))
                if (name.rfind(".USERS.DAT.zim_kor-backup-", 0) == 0) {
                    const struct stat pending = status_of(name.c_str());
                    EXPECT_EQ(pending.st_uid, ::geteuid());
                    pending_modes.push_back(pending.st_mode & 07777);
                }
        });
        ASSERT_TRUE(replace_with([] { copy_replacing(10, 42); })) << commit_error();
        io_seam_reset();
        close_files();
        EXPECT_EQ(pending_modes, std::vector<mode_t>{0600});
        EXPECT_EQ(status_of(BACKUP).st_mode & 07777, 0640u);
        EXPECT_TRUE(same_bytes(read_file(BACKUP), old_bytes));
        EXPECT_EQ(last_commit.warning, "");
    }
}

// Whichever checked call fails, with links or with copies, a commit that
// is done left the old file under the backup name (or, where no rename
// could be made any more, pending for the next replace), and one that is
// not left the user file as it was, with one name and nothing beside it
// but the backup an earlier run made.
TEST_F(Backups, EveryFailingCallLeavesFileAndBackupTogether)
{
    const std::string first_backup = user_file_bytes(3, 0);
    const std::string old_bytes = user_file_bytes(60, 20);
    const std::string new_bytes = replaced(old_bytes, 10, 42);
    for (const bool links : {true, false}) {
        long failures = 0;
        FaultSweep sweep(ENOSPC);
        sweep.run([&] {
            SCOPED_TRACE(testing::Message() << (links ? "links" : "no links") << ", " << sweep.label());
            write_bytes("USERS.DAT", old_bytes);
            write_bytes(BACKUP, first_backup);
            reset_for_rename();
            std::filesystem::remove(WORK_FILE);
            test_options.backup = BACKUP_SIMPLE;
            test_options.mode = CommitMode::rename;  // the scan here notes no change to write in place
            open_as("USERS.DAT");
            copy_replacing(10, 42);
            sweep.arm();
            if (!links)
                refuse_links();
            bool done = false;
            try {
                done = as_the_program_ends(commit_scanned_copy);
            } catch (const ProgramExit& e) {
                // Only the work file made anew after the commit may end the
                // run; a persistent fault may stop it after a failed commit.
                const bool replaced_first = e.message.find(" was replaced, but then ") != std::string::npos;
                EXPECT_TRUE(replaced_first || sweep.persistent()) << e.message;
                sweep.disarm();
                EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), replaced_first ? new_bytes : old_bytes));
                EXPECT_TRUE(same_bytes(read_file(BACKUP), replaced_first ? old_bytes : first_backup));
                return;
            }
            sweep.disarm();
            close_files();
            // Neither the backup's name nor the old file's could be taken
            // after the commit: the next replace settles what it left.
            if (done && last_commit.warning.find("the backup could not take its name") != std::string::npos) {
                EXPECT_TRUE(sweep.persistent());
                UserFilePlace place;
                CommitResult found;
                ASSERT_TRUE(find_user_file_place(place, found)) << found.error;
                std::vector<std::string> notes;
                settle_left_backups(place, false, "USERS.DAT", notes);
                EXPECT_EQ(notes, std::vector<std::string>{});
            }

            EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", BACKUP, WORK_FILE}));
            EXPECT_EQ(status_of("USERS.DAT").st_nlink, 1u);
            ASSERT_TRUE(same_bytes(read_file("USERS.DAT"), done ? new_bytes : old_bytes));
            ASSERT_TRUE(same_bytes(read_file(BACKUP), done ? old_bytes : first_backup));
            if (!done) {
                ++failures;
                EXPECT_NE(commit_error(), nullptr);
                EXPECT_EQ(last_commit.backup, "");
            }
            if (!sweep.faulty()) {
                EXPECT_TRUE(done) << commit_error();
            }
        });
        EXPECT_GT(failures, 5);
    }
}

// A backup name that cannot be taken refuses the commit.
TEST_F(Backups, ABackupThatCannotBeMadeRefusesTheCommit)
{
    const std::string old_bytes = user_file_bytes(20, 0);
    write_bytes("USERS.DAT", old_bytes);
    ASSERT_EQ(::mkdir(BACKUP, 0755), 0);
    EXPECT_FALSE(replace_once(10, 42));
    ASSERT_NE(commit_error(), nullptr);
    EXPECT_STREQ(commit_error(), "backup: Is a directory");
    close_files();
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
    EXPECT_EQ(status_of("USERS.DAT").st_nlink, 1u);
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", BACKUP, WORK_FILE}));
    EXPECT_EQ(files_in(BACKUP), std::vector<std::string>{});
}

// A user file ZIM_KOR beside the work file, with the suffix .OUT.
TEST_F(Backups, ABackupNeverTakesTheWorkFilesName)
{
    const std::string old_bytes = user_file_bytes(20, 0);
    write_bytes("ZIM_KOR", old_bytes);
    test_options.backup_suffix = ".OUT";
    open_as("ZIM_KOR");
    copy_replacing(10, 42);
    EXPECT_FALSE(commit_scanned_copy());
    ASSERT_NE(commit_error(), nullptr);
    EXPECT_STREQ(commit_error(), "the backup would take the work file's name");
    close_files();
    EXPECT_TRUE(same_bytes(read_file("ZIM_KOR"), old_bytes));
    EXPECT_EQ(status_of("ZIM_KOR").st_nlink, 1u);
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"ZIM_KOR", WORK_FILE}));
}

}  // namespace
}  // namespace userfile_test
