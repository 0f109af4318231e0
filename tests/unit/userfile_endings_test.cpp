// How runs end and what the next run finds: a kill at any call, a fatal
// signal after the rename, a run stopped at a lock, many runs in one
// directory, what lies under the work file's name, numbered backups past
// any count.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "shell/run_end.h"
#include "3_backup/backup.h"
#include "1_plan/commit_plan.h"
#include "userfile_fixture.h"
#include "userfile_processes.h"

namespace userfile_test {
namespace {

constexpr const char* BACKUP = "USERS.DAT~";

class Endings : public ReplacedUserFiles {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        make_bytes(12, 20);
        write_old_file("USERS.DAT", old_bytes);
    }
};

// How a replace commits: renamed, with links or without, or in place;
// and its backup: simple, over an earlier one, or numbered, beside one.
struct Way {
    const char* name;
    CommitMode mode;
    bool links;
    BackupKind backup = BACKUP_SIMPLE;
    const char* earlier = BACKUP;  // the earlier backup's name
    const char* made = BACKUP;     // the name the replace gives its backup
};
constexpr Way WAYS[] = {
    {"renamed", CommitMode::rename, true},
    {"renamed without links", CommitMode::rename, false},
    {"in place", CommitMode::in_place, true},
    {"renamed, numbered", CommitMode::rename, true, BACKUP_NUMBERED, "USERS.DAT.~1~", "USERS.DAT.~2~"},
    {"in place, numbered", CommitMode::in_place, true, BACKUP_NUMBERED, "USERS.DAT.~1~", "USERS.DAT.~2~"},
};

// A replace with a backup the way given; a plain one, with no backup and
// the way the program takes by itself, without.
bool backed_up_replace(const Way* way, const std::function<void()>& during_scan)
{
    test_options.backup = way != nullptr ? way->backup : BACKUP_NONE;
    if (way != nullptr)
        test_options.mode = way->mode;
    InName = "USERS.DAT";
    open_test_files();
    if (way != nullptr && !way->links)
        io_fail_named("link", 1, EPERM, true);
    const bool done = replace_with([&] {
        during_scan();
        copy_replacing(FROM, TO);
    });
    close_files();
    remove_work_file();
    return done;
}

// The old user file and an earlier backup, and nothing else.
void start_from(const std::string& old_bytes, const char* earlier, const std::string& backup_bytes)
{
    for (const std::string& name : files_in("."))
        std::filesystem::remove(name);
    write_old_file("USERS.DAT", old_bytes);
    write_bytes(earlier, backup_bytes);
}

// Killed at any call, with an earlier backup, each way; then a plain run,
// written in place. Once that run has cleared what the kill left, before
// its scan, the file and the backup stand as if the killed run had never
// started or had finished, the backup never a second name of the user
// file; after it, nothing of the killed run is left, its journal and its
// work file included.
TEST_F(Endings, AKillAnywhereLeavesTheBackupsAsBeforeOrAfter)
{
    const std::string first_backup = user_file_bytes(3, 0);
    for (const Way& way : WAYS) {
        const std::vector<std::string> before{"USERS.DAT", way.earlier};
        std::vector<std::string> after_names{"USERS.DAT", way.earlier, way.made};
        std::sort(after_names.begin(), after_names.end());
        after_names.erase(std::unique(after_names.begin(), after_names.end()), after_names.end());
        start_from(old_bytes, way.earlier, first_backup);
        reset_test_userfile();
        EXPECT_TRUE(backed_up_replace(&way, [] {})) << commit_error();
        const long calls = io_calls();
        int killed = 0, after = 0;
        for (long call = 1; call <= calls; ++call) {
            SCOPED_TRACE(testing::Message() << way.name << ", killed before call " << call);
            start_from(old_bytes, way.earlier, first_backup);
            reset_test_userfile();
            Child run([&](Child&) {
                io_before("", static_cast<int>(call), [] { ::kill(::getpid(), SIGKILL); });
                return backed_up_replace(&way, [] {}) ? 0 : 3;
            });
            killed += run.finish() == 128 + SIGKILL;
            reset_test_userfile();
            std::vector<std::string> settled;
            const bool done = backed_up_replace(nullptr, [&] {
                const std::string now = read_file("USERS.DAT");
                const bool replaced = same_bytes(now, new_bytes);
                after += replaced;
                settled = files_in(".");
                EXPECT_TRUE(replaced || same_bytes(now, old_bytes));
                EXPECT_EQ(settled, replaced ? after_names : before);
                if (replaced) {
                    EXPECT_TRUE(same_bytes(read_file(way.made), old_bytes));
                }
                if (!replaced || std::string(way.made) != way.earlier) {
                    EXPECT_TRUE(same_bytes(read_file(way.earlier), first_backup));
                }
                EXPECT_EQ(std::filesystem::hard_link_count("USERS.DAT"), 1u);
            });
            EXPECT_TRUE(done) << commit_error();
            EXPECT_EQ(files_in("."), settled);  // the plain run makes no backup, no work file
            io_seam_reset();
        }
        EXPECT_GT(killed, calls / 2) << way.name;
        EXPECT_GT(after, 0) << way.name;  // some kills fell after the commit
    }
}

// A fatal signal after the rename says the user file was replaced; one
// before it says nothing. Either way nothing of the run is left.
TEST_F(Endings, AFatalSignalAfterTheRenameSaysTheFileWasReplaced)
{
    const struct {
        const char* what;
        const char* call;
        int nth;
        bool replaced;
    } cases[] = {
        {"before the rename", "faccessat", 2, false},  // the last check before it
        {"after the rename", "fsync", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        reset_for_rename();
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        Child run([&](Child&) {
            ::dup2(err[1], STDERR_FILENO);
            struct sigaction action {};
            action.sa_handler = end_on_signal;  // as the console's handler ends
            ::sigaction(SIGTERM, &action, nullptr);
            io_before(c.call, c.nth, [] { ::raise(SIGTERM); });
            return replace_run("USERS.DAT", FROM, TO) ? 0 : 3;
        });
        ::close(err[1]);
        EXPECT_EQ(run.finish(), 128 + SIGTERM);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        ::close(err[0]);
        EXPECT_EQ(said, c.replaced ? "zim_kor: USERS.DAT was replaced before the program was stopped\n" : "");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), c.replaced ? new_bytes : old_bytes));
        EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
    }
}

// Whether another process holds the name's lock of each kind: tried here
// without waiting.
bool own_lock_held(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        ::close(fd);
    return held;
}

bool write_lock_held(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    if (fd >= 0)
        ::close(fd);
    return held;
}

// The number of the call that follows the nth call of this kind in a
// whole replace: a run stopped just before it holds what that call took.
long call_after(const char* kind, int nth)
{
    reset_for_rename();
    long at = 0;
    io_before(kind, nth, [&] { at = io_calls(); });
    EXPECT_TRUE(replace_run("USERS.DAT", FROM, TO)) << commit_error();
    reset_for_rename();
    return at + 1;
}

// A run stopped by SIGSTOP at each lock it takes, its work file's and its
// user file's, holds up another run only for a bounded time: the other
// refuses, naming what is held, and the stopped run, let go on, finishes
// its replace.
TEST_F(Endings, ARunStoppedAtEachLockItTakesIsOutwaitedNotWaitedForEver)
{
    // Ten times the patience of any lock: a run still going then hangs.
    constexpr unsigned GIVE_UP_SECONDS = 30;
    const std::string elsewhere = another_dir();
    const std::string user_path = dir + "/USERS.DAT";
    const struct {
        const char* lock;
        const char* call;  // the call that takes it: the first of its kind
        const char* locked;
        bool (*held)(const char* path);
        const std::string& second_dir;
        const std::string second_file;
        int status;
        std::string said;
    } cases[] = {
        {"the work file's", "flock", WORK_FILE, own_lock_held, dir, "USERS.DAT", 1,
         "ZIM_KOR.OUT is in use by another run in this directory\n"},
        {"the user file's", "record_lock", "USERS.DAT", write_lock_held, elsewhere, user_path, 3,
         user_path + " not changed: the user file is in use by another program (waited 0.1 seconds)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        write_old_file("USERS.DAT", old_bytes);
        const long stop_at = call_after(c.call, 1);
        write_old_file("USERS.DAT", old_bytes);
        Child stopped([&](Child&) {
            // A group of its own, with its parent outside it: a stopped
            // process in a group the kernel takes for orphaned would get
            // a SIGHUP at another member's exit.
            ::setpgid(0, 0);
            io_before("", static_cast<int>(stop_at), [] { ::raise(SIGSTOP); });
            return replace_run("USERS.DAT", FROM, TO) ? 0 : 3;
        });
        ASSERT_TRUE(stopped.wait_stopped());
        EXPECT_TRUE(c.held(c.locked));
        const Ran other = run_program(c.second_dir, {"--rename", "--wait=0.1", c.second_file, "20", "43"}, GIVE_UP_SECONDS);
        EXPECT_EQ(other.status, c.status);
        EXPECT_EQ(without_program_name(other.err), c.said);
        EXPECT_EQ(stopped.finish(), 0);
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
        EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
        EXPECT_EQ(files_in(elsewhere), std::vector<std::string>{});
    }
}

// Four replacers in one directory, round after round: a run either does
// its replace or refuses at once because the work file is another's; no
// run ever takes another's live work file.
TEST_F(Endings, FourReplacersInOneDirectoryNeverTakeEachOthersWorkFile)
{
    constexpr int RUNNERS = 4, ROUNDS = 40;
    std::vector<std::string> failures[RUNNERS];
    std::vector<std::thread> runners;
    for (int r = 0; r < RUNNERS; ++r) {
        const std::string name = "USER" + std::to_string(r) + ".DAT";
        write_old_file(name, old_bytes);
        runners.emplace_back([&, r, name] {
            bool holds_new = false;
            for (int round = 0; round < ROUNDS; ++round) {
                const Ran ran = run_program(dir, {name, holds_new ? "42" : "10", holds_new ? "10" : "42"});
                const std::string said = without_program_name(ran.err);
                const std::string in_use = "ZIM_KOR.OUT is in use by another run in this directory\n";
                // Done, and then the work file's name taken by another
                // before this run could make its next one: told as such.
                const bool done_then_in_use = said == name + " was replaced, but then " + in_use;
                if (ran.status == 0 || (ran.status == 1 && done_then_in_use))
                    holds_new = !holds_new;
                else if (ran.status != 1 || said != in_use)
                    failures[r].push_back(std::to_string(ran.status) + ": " + ran.err);
                if (read_file(name) != (holds_new ? new_bytes : old_bytes))
                    failures[r].push_back(name + " is neither file");
            }
        });
    }
    for (std::thread& runner : runners)
        runner.join();
    for (const auto& each : failures)
        EXPECT_EQ(each, std::vector<std::string>{});
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"USER0.DAT", "USER1.DAT", "USER2.DAT", "USER3.DAT", "USERS.DAT"}));
}

// Under the work file's name, only what a killed run leaves is removed: a
// plain file of one name, the runner's, readable by it alone, held by no
// run. Anything else stays, and the run refuses.
TEST_F(Endings, OnlyAWorkFileAKilledRunLeftIsRemoved)
{
    const struct {
        const char* what;
        mode_t mode;
        bool removed;
    } cases[] = {
        {"left by a killed run", 0600, true},
        {"readable by others", 0644, false},
        {"the operator's read-only file", 0400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_for_rename();
        write_bytes(WORK_FILE, "kept");
        ASSERT_EQ(::chmod(WORK_FILE, c.mode), 0);
        InName = "USERS.DAT";
        std::string ending;
        try {
            as_the_program_ends(open_test_files);
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 1);
            ending = e.message;
        }
        EXPECT_EQ(ending, c.removed ? "" : "zim_kor: ZIM_KOR.OUT is not a work file of this program: move it away");
        EXPECT_EQ(read_file(WORK_FILE), c.removed ? "" : "kept");
        reset_for_rename();
        std::filesystem::remove(WORK_FILE);
    }
}

// A work file another run holds is that run's, whatever it looks like:
// the run moving it beside its user file gives it that file's mode, and a
// run looking at it in that moment must see it in use, not planted.
TEST_F(Endings, AHeldWorkFileIsInUseWhateverItsMode)
{
    write_bytes(WORK_FILE, "live");
    ASSERT_EQ(::chmod(WORK_FILE, 0644), 0);
    Child holder([](Child& self) {
        const int fd = ::open(WORK_FILE, O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return 1;
        self.reached();
        return 0;
    });
    ASSERT_TRUE(holder.wait_reached());
    const Ran ran = run_program(dir, {"--rename", "USERS.DAT", "10", "42"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(without_program_name(ran.err), "ZIM_KOR.OUT is in use by another run in this directory\n");
    EXPECT_EQ(read_file(WORK_FILE), "live");
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
    EXPECT_EQ(holder.finish(), 0);
}

// The work file's own name given as the user file, with no such file: the
// run never takes its new work file for the user file.
TEST_F(Endings, TheWorkFilesNameIsNeverItsOwnUserFile)
{
    std::filesystem::remove("USERS.DAT");
    const Ran ran = run_program(dir, {"--rename", "ZIM_KOR.OUT", "10", "20"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(without_program_name(ran.err), "cannot open ZIM_KOR.OUT: it is this run's own work file\n");
    EXPECT_EQ(files_in("."), std::vector<std::string>{});
}

// A verbose replace whose standard error nobody reads any more is still
// a replace done.
TEST_F(Endings, AVerboseReplaceToAClosedPipeStillEndsDone)
{
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    ::close(err[0]);
    ChildProcess program([&] {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(ZIM_KOR_BINARY, ZIM_KOR_BINARY, "-v", "USERS.DAT", "10", "42", static_cast<char*>(nullptr));
        return 127;
    });
    ::close(err[1]);
    const int status = program.finish_wait_status();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
}

// Backup numbers of any length are counted; past what fits, the replace
// is refused with a line that says so.
TEST_F(Endings, NumberedBackupsGoOnPastElevenDigitsAndStopClearly)
{
    write_bytes("USERS.DAT.~99999999999~", "planted");
    for (const char* expected : {"USERS.DAT.~100000000000~", "USERS.DAT.~100000000001~"}) {
        write_bytes("USERS.DAT", old_bytes);  // levels to change again
        reset_for_rename();
        test_options.backup = BACKUP_NUMBERED;
        InName = "USERS.DAT";
        open_test_files();
        ASSERT_TRUE(replace_with([] { copy_replacing(FROM, TO); })) << commit_error();
        EXPECT_EQ(last_commit.backup, dir + "/" + expected);
    }
    write_bytes("USERS.DAT.~99999999999999999999~", "planted");
    write_bytes("USERS.DAT", old_bytes);
    reset_for_rename();
    test_options.backup = BACKUP_NUMBERED;
    InName = "USERS.DAT";
    open_test_files();
    const std::string before = read_file("USERS.DAT");
    EXPECT_FALSE(replace_with([] { copy_replacing(FROM, TO); }));
    EXPECT_STREQ(commit_error(), "a numbered backup of USERS.DAT is past the highest number this program can count on");
    EXPECT_EQ(read_file("USERS.DAT"), before);
}

}  // namespace
}  // namespace userfile_test

namespace userfile_test {
namespace {

int open_descriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A menu session whose work file is removed from outside between two
// replaces: each later replace makes it anew, renames as asked, and holds
// no more descriptors than the one before.
TEST_F(Endings, AWorkFileRemovedFromOutsideIsMadeAnewAndNothingLeaks)
{
    const int before = open_descriptors();
    test_options.mode = CommitMode::rename;
    open_as("USERS.DAT");
    ASSERT_TRUE(replace_with([] { copy_replacing(FROM, TO); })) << commit_error();
    const int held = open_descriptors();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "replace " << round + 2);
        ASSERT_TRUE(std::filesystem::remove(WORK_FILE));
        EXPECT_TRUE(replace_with([] { copy_replacing(TO, FROM); })) << commit_error();
        EXPECT_EQ(open_descriptors(), held);
        EXPECT_TRUE(std::filesystem::exists(WORK_FILE));
    }
    close_files();
    EXPECT_TRUE(remove_work_file());
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace userfile_test
