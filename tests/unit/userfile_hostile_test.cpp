// The commit among people and programs that share the machine: another
// user who can write the current directory or the user file's, or who
// holds a lock; a run stopped or killed anywhere; several runs at once.
// Another user is uid 65534 through setpriv, ordered by the io seam.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "3_backup/backup.h"
#include "4_in_place/journal.h"
#include "userfile_fixture.h"
#include "userfile_processes.h"

namespace userfile_test {
namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t SHARED_GROUP = 12345;  // a group the other user is put in
constexpr uid_t DAEMON = 1;            // an owner in the file's group
constexpr uid_t BIN = 2;               // an owner outside it

// The other user runs a shell command in dir; its exit status.
int as_nobody(const std::string& dir, const std::string& command, gid_t group = SHARED_GROUP)
{
    const std::string line = "cd '" + dir + "' && setpriv --reuid=" + std::to_string(NOBODY) +
                             " --regid=" + std::to_string(NOBODY) + " --groups=" + std::to_string(group) +
                             " -- sh -c '" + command + "' 2>/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the program the other user may run: the build may lie under a
// directory only its owner may enter (a clone under mktemp -d, mode 0700).
// Empty, with why, when the other user can still not run it there from
// the user file's directory.
std::string program_for_nobody(const std::string& base, const std::string& user_dir, std::string& why)
{
    const std::string bin = base + "/bin";
    const std::string program = bin + "/zim_kor";
    std::error_code error;
    std::filesystem::create_directory(bin, error);
    std::filesystem::copy_file(ZIM_KOR_BINARY, program, std::filesystem::copy_options::overwrite_existing, error);
    if (error || ::chmod(bin.c_str(), 0755) != 0 || ::chmod(program.c_str(), 0755) != 0) {
        why = "cannot copy the program into " + bin + ": " + error.message();
        return "";
    }
    const std::string check = "cd \"" + user_dir + "\" && test -w . && \"" + program + "\" --version >/dev/null";
    if (as_nobody(user_dir, check) != 0) {
        why = "uid " + std::to_string(NOBODY) + " cannot run " + program + " in " + user_dir +
              " (a directory above them it may not enter)";
        return "";
    }
    return program;
}

class Hostile : public ReplacedUserFiles {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        if (::geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "another user needs root and setpriv";
        move_where_others_reach();
        make_bytes(30, 20);
        // The other user may pass through to the test's directories.
        ::chmod(dir.c_str(), 0711);
        home_dir = another_dir(dir);
        ::chmod(home_dir.c_str(), 0700);
        user_path = home_dir + "/USERS.DAT";
        write_old_file(user_path, old_bytes);
    }

    // The current directory shared with the other user's group.
    void share_current_directory(mode_t mode)
    {
        ASSERT_EQ(::chown(".", 0, SHARED_GROUP), 0);
        ASSERT_EQ(::chmod(".", mode), 0);
    }

    std::string home_dir, user_path;
};

// In a current directory the other user can write, the work file's name is
// theirs to swap: the commit never renames it, and their file never
// becomes the user file. The work file is readable by its owner alone
// there, whatever the user file's mode.
TEST_F(Hostile, ANameSwappedInASharedCurrentDirectoryNeverBecomesTheUserFile)
{
    for (const mode_t mode : {mode_t{0770}, mode_t{01777}}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        write_old_file(user_path, old_bytes);
        ::chmod(user_path.c_str(), 0644);
        share_current_directory(mode);
        reset_for_rename();
        int read_back = -1, swapped = -1;
        struct stat work {};
        InName = user_path.c_str();
        open_test_files();
        bool done = false;
        std::string ending;
        try {
            done = as_the_program_ends([&] {
                return replace_with([&] {
                    copy_replacing(FROM, TO);
                    io_before("rename", 1, [&] {
                        ::stat(WORK_FILE, &work);
                        read_back = as_nobody(dir, "cat ZIM_KOR.OUT >/dev/null");
                        swapped = as_nobody(dir, "printf attacker > mine && mv -f mine ZIM_KOR.OUT");
                    });
                });
            });
        } catch (const ProgramExit& e) {
            ending = e.message;  // the other user's file now stands under the work file's name
        }
        io_seam_reset();
        EXPECT_TRUE(done || ending == "zim_kor: " + user_path +
                                          " was replaced, but then ZIM_KOR.OUT is not a work file of this "
                                          "program: move it away")
            << commit_error() << ending;
        EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
        EXPECT_EQ(work.st_mode & 07777, 0600u);
        EXPECT_NE(read_back, 0);  // the passwords stayed unreadable
        if (mode == 0770) {
            EXPECT_EQ(swapped, 0);  // the swap itself was possible
        }
        std::filesystem::remove(WORK_FILE);
        close_files();
        remove_work_file();
        std::filesystem::remove("mine");
    }
}

// In a user file's directory the other user can write, the copy's name can
// be swapped too: the swap is found after the rename, and the run never
// reports success.
TEST_F(Hostile, ASwapBesideTheUserFileIsToldNotTakenForSuccess)
{
    ASSERT_EQ(::chown(home_dir.c_str(), 0, SHARED_GROUP), 0);
    ASSERT_EQ(::chmod(home_dir.c_str(), 0770), 0);
    InName = user_path.c_str();
    open_test_files();
    const bool done = replace_with([&] {
        copy_replacing(FROM, TO);
        io_before("rename", 2, [&] {  // the one over the user file
            EXPECT_EQ(as_nobody(home_dir, "printf attacker > mine && mv -f mine .USERS.DAT.zim_kor-??????"), 0);
        });
    });
    io_seam_reset();
    EXPECT_FALSE(done);
    EXPECT_EQ(last_commit.error,
              "another program put its own file in place of " + user_path + " during the commit: check it");
}

// A shared flock on a directory needs only the right to read it: one held
// by the other user on both directories stops nothing.
TEST_F(Hostile, ADirectoryLockHeldByAnotherUserStopsNoReplace)
{
    ::chmod(dir.c_str(), 0755);
    ::chmod(home_dir.c_str(), 0755);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The user file's directory by its name inside dir: the other user
    // starts in dir, and the directories above it may be closed to them
    // (a TMPDIR of mode 0700).
    const std::string user_dir_in_dir = std::filesystem::path(home_dir).lexically_relative(dir).string();
    const std::string holder = "cd '" + dir + "' && exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "
                               "flock -s . flock -s '" + user_dir_in_dir + "' sh -c 'echo held; exec sleep 60'";
    ChildProcess locks([&] {
        ::setpgid(0, 0);  // the holder and its children end together
        ::dup2(ready[1], 1);
        ::execl("/bin/sh", "sh", "-c", holder.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    ::close(ready[1]);
    char line[8] = {};
    ASSERT_GT(::read(ready[0], line, sizeof line), 0);  // both locks are held now
    EXPECT_TRUE(replace_run(user_path, FROM, TO)) << commit_error();
    ::kill(-locks.pid(), SIGKILL);
    ::kill(locks.pid(), SIGKILL);
    locks.finish();
    ::close(ready[0]);
    EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
}

// A run stopped while it holds the user file's lock stops another only for
// a bounded time: the other refuses, naming what is held.
TEST_F(Hostile, ARunStoppedWithTheLockIsOutwaitedNotWaitedForEver)
{
    Child stopped([&](Child& self) {
        InName = user_path.c_str();
        open_test_files();
        return replace_with([&] {
            self.reached();
            copy_replacing(FROM, TO);
        })
                   ? 0
                   : 3;
    });
    ASSERT_TRUE(stopped.wait_reached());
    const std::string elsewhere = another_dir();
    const Ran other = run_program(elsewhere, {"--wait=0.1", user_path, "20", "43"});
    EXPECT_EQ(other.status, 3);
    EXPECT_EQ(without_program_name(other.err),
              user_path + " not changed: the user file is in use by another program (waited 0.1 seconds)\n");
    EXPECT_EQ(stopped.finish(), 0);
    EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
}

// A member of the file's group replaces it. Renamed, the group stays, so
// the BBS keeps its access; where the owner would lose what it had, the
// replace is refused instead. Without --rename such a file is written in
// place, and keeps both.
TEST_F(Hostile, TheGroupIsKeptOrTheReplaceRefused)
{
    const struct {
        const char* option;
        uid_t owner;
        int status;
        const char* err;
    } cases[] = {
        {"--rename ", DAEMON, 0, ""},
        {"--rename ", BIN, 3, " not changed: cannot keep the owner of USERS.DAT\n"},
        {"", DAEMON, 0, ""},
        {"", BIN, 0, ""},
    };
    ASSERT_EQ(::chown(home_dir.c_str(), NOBODY, NOBODY), 0);
    std::string why;
    const std::string program = program_for_nobody(dir, home_dir, why);
    if (program.empty())
        GTEST_SKIP() << why;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << "owner " << c.owner);
        write_old_file(user_path, old_bytes);
        ASSERT_EQ(::chown(user_path.c_str(), c.owner, DAEMON), 0);
        ASSERT_EQ(::chmod(user_path.c_str(), 0660), 0);
        const std::string run = program + " " + c.option + "USERS.DAT 10 42 2>err </dev/null >/dev/null";
        const bool renamed = c.option[0] != '\0';
        const int status = as_nobody(home_dir, run + "; exit $?", DAEMON);
        EXPECT_EQ(status, c.status);
        const std::string err = read_file(home_dir + "/err");
        EXPECT_EQ(without_program_name(err), c.status == 0 ? "" : std::string("USERS.DAT") + c.err);
        struct stat now;
        ASSERT_EQ(::stat(user_path.c_str(), &now), 0);
        EXPECT_EQ(now.st_gid, DAEMON);
        EXPECT_EQ(now.st_mode & 07777, 0660u);
        EXPECT_EQ(now.st_uid, c.status == 0 && renamed ? NOBODY : c.owner);
        EXPECT_TRUE(same_bytes(read_file(user_path), c.status == 0 ? new_bytes : old_bytes));
        std::filesystem::remove(home_dir + "/err");
    }
}

}  // namespace
}  // namespace userfile_test

namespace userfile_test {
namespace {

// A sticky directory the other user's group may write, as a BBS's is,
// with root's user file in it.
void share_sticky(const std::string& dir, const std::string& user_path)
{
    ASSERT_EQ(::chown(dir.c_str(), 0, SHARED_GROUP), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01770), 0);
    ASSERT_EQ(::chown(user_path.c_str(), 0, SHARED_GROUP), 0);
    ASSERT_EQ(::chmod(user_path.c_str(), 0660), 0);
}

std::string with_every_level(std::string bytes, int16_t level)
{
    for (size_t at = SECURITY_OFFSET; at + 2 <= bytes.size(); at += RECORD_SIZE)
        std::memcpy(bytes.data() + at, &level, sizeof level);
    return bytes;
}

// The other user puts a pending backup of the user file's tag there, with
// levels of its choosing: root's replace leaves it alone and names it, so
// it never becomes root's backup, and a restore from that backup's name
// then finds nothing to take levels from.
TEST_F(Hostile, APendingBackupAnotherUserPlantedIsLeftAloneAndNamed)
{
    share_sticky(home_dir, user_path);
    struct stat user {};
    ASSERT_EQ(::stat(user_path.c_str(), &user), 0);
    const std::string planted = home_dir + "/.USERS.DAT.zim_kor-backup-" + std::to_string(user.st_ino) + "-~";
    const std::string planted_bytes = with_every_level(old_bytes, 99);
    const std::string source = dir + "/planted";
    write_bytes(source, planted_bytes);
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    ASSERT_EQ(as_nobody(home_dir, "umask 077 && cat " + source + " > " + planted), 0);

    const Ran replace = run_program(home_dir, {"USERS.DAT", "10", "42"});
    EXPECT_EQ(replace.status, 0) << replace.err;
    const struct passwd* nobody = ::getpwuid(NOBODY);
    const std::string owner = (nobody != nullptr ? std::string(nobody->pw_name) + " (uid 65534)" : "uid 65534");
    std::string real(PATH_MAX, '\0');
    ASSERT_NE(::realpath(planted.c_str(), real.data()), nullptr);
    real.resize(std::strlen(real.c_str()));
    EXPECT_EQ(without_program_name(replace.err), "USERS.DAT: left " + real + " alone: it belongs to " + owner +
                                                     ", so it is no pending backup a run of this user made\n");
    EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
    EXPECT_TRUE(same_bytes(read_file(planted), planted_bytes));
    EXPECT_FALSE(std::filesystem::exists(home_dir + "/USERS.DAT~"));

    const Ran restore = run_program(home_dir, {"--levels-from=USERS.DAT~", "USERS.DAT"});
    EXPECT_EQ(restore.status, 1) << restore.err;
    EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
}

// A --rename -b run killed between its backup's second name and its
// rename leaves that name on the BBS's file, owned by the BBS's user: the
// next run takes it away, as nothing but a name of the user file, and
// replaces with its own backup.
TEST_F(Hostile, ASecondNameOfTheUserFileAKilledRunLeftGoesWhoeverOwnsTheFile)
{
    ASSERT_EQ(::chown(user_path.c_str(), NOBODY, SHARED_GROUP), 0);
    struct stat user {};
    ASSERT_EQ(::stat(user_path.c_str(), &user), 0);
    const std::string left = home_dir + "/.USERS.DAT.zim_kor-backup-" + std::to_string(user.st_ino + 1) + "-~";
    ASSERT_EQ(::link(user_path.c_str(), left.c_str()), 0);

    const Ran replace = run_program(home_dir, {"--rename", "-b", "USERS.DAT", "10", "42"});
    EXPECT_EQ(replace.status, 0) << replace.err;
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(same_bytes(read_file(user_path), new_bytes));
    EXPECT_TRUE(same_bytes(read_file(home_dir + "/USERS.DAT~"), old_bytes));
}

// A journal another user left beside the user file, readable by its owner
// alone: the operator, who may not read it, is told whose it is and what
// to move, with status 1, and nothing changes.
TEST_F(Hostile, AJournalAnotherUserLeftIsToldAsSuchToAnOperatorWhoCannotReadIt)
{
    share_sticky(home_dir, user_path);
    std::string why;
    const std::string program = program_for_nobody(dir, home_dir, why);
    if (program.empty())
        GTEST_SKIP() << why;
    std::string real(PATH_MAX, '\0');
    ASSERT_NE(::realpath(user_path.c_str(), real.data()), nullptr);
    real.resize(std::strlen(real.c_str()));
    const std::string journal = journal_path(real);
    LevelChanges changes;
    add_change(changes, {0, security_at(old_bytes, 0), 99});
    struct stat user {};
    ASSERT_EQ(::stat(user_path.c_str(), &user), 0);
    const int fd = write_journal(real, user, changes);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    ASSERT_EQ(::chown(journal.c_str(), DAEMON, DAEMON), 0);
    const std::string journal_bytes = read_file(journal);
    const struct passwd* daemon = ::getpwuid(DAEMON);
    const std::string owner = (daemon != nullptr ? std::string(daemon->pw_name) + " (uid 1)" : "uid 1");
    EXPECT_EQ(as_nobody(home_dir, program + " USERS.DAT 10 42 2>err </dev/null >/dev/null; exit $?"), 1);
    EXPECT_EQ(without_program_name(read_file(home_dir + "/err")),
              "USERS.DAT: the journal of an interrupted replace beside it, " + journal +
                  ", was left by another user's run: it belongs to " + owner +
                  "; it is not applied and the file is left as it is: a replace run by " + owner +
                  " finishes it; or move " + journal + " away to replace the file as it stands\n");
    EXPECT_TRUE(same_bytes(read_file(user_path), old_bytes));
    EXPECT_EQ(read_file(journal), journal_bytes);
}

// The file's group is one the runner is not in: no copy of it, the backup
// among them, is ever left readable by the runner's group, whichever way
// commits. Each refuses before the file is touched, with the same line.
TEST_F(Hostile, ACopyThatCannotKeepTheGroupRefusesInEveryWay)
{
    ASSERT_EQ(::chown(home_dir.c_str(), NOBODY, NOBODY), 0);
    std::string why;
    const std::string program = program_for_nobody(dir, home_dir, why);
    if (program.empty())
        GTEST_SKIP() << why;
    for (const char* options : {"--in-place -b ", "--rename -b ", "-b ", "--rename "}) {
        SCOPED_TRACE(options);
        write_old_file(user_path, old_bytes);
        ASSERT_EQ(::chown(user_path.c_str(), NOBODY, DAEMON), 0);
        ASSERT_EQ(::chmod(user_path.c_str(), 0660), 0);
        const std::string run = program + " " + options + "USERS.DAT 10 42 2>err </dev/null >/dev/null";
        EXPECT_EQ(as_nobody(home_dir, run + "; exit $?", SHARED_GROUP), 3);
        EXPECT_EQ(without_program_name(read_file(home_dir + "/err")),
                  "USERS.DAT not changed: cannot keep the group of USERS.DAT\n");
        EXPECT_TRUE(same_bytes(read_file(user_path), old_bytes));
        EXPECT_EQ(files_in(home_dir), (std::vector<std::string>{"USERS.DAT", "err"}));
        std::filesystem::remove(home_dir + "/err");
    }
}

}  // namespace
}  // namespace userfile_test
