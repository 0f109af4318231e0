// The user file and the work file with other processes around: a second
// run in the same directory or on the same user file, a writer during the
// commit, a lock holder, files planted under the work file's name. The
// other process is a real one (a forked child or the real program),
// ordered by pipes and the io seam.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cerrno>
#include <algorithm>
#include <functional>
#include <tuple>

#include "scripted/scripted_console.h"
#include "userfile_fixture.h"
#include "1_plan/commit_plan.h"
#include "userfile_processes.h"
#include "userfile/read_only_scan.h"

namespace userfile_test {
namespace {


// Another process's lock on the whole of USERS.DAT, held until the test
// lets it go on: its exit closes the descriptor, and the lock goes.
int hold_the_user_files_lock(Child& self)
{
    const int fd = ::open("USERS.DAT", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return 1;
    self.reached();
    return 0;
}

class Neighbours : public ReplacedUserFiles {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        make_bytes(30, 20);
        write_old_file("USERS.DAT", old_bytes);
    }
};

// What a search reads from the first record to the end.
long records_read_from_the_start()
{
    record = 0;
    long found = 0;
    while (read_user())
        ++found;
    return found;
}

// The system calls whose faults used to give an untrue status.
TEST_F(Neighbours, SystemCallFaultsAreRetriedOrToldTruly)
{
    const struct {
        const char* what;
        const char* call;
        int nth, error;
        bool done;            // the commit put the new file in place
        const char* warning;  // the start of commit_warning(), or nullptr
        const char* ending;   // the message of an end with status 1, or nullptr
    } cases[] = {
        {"one filesystem through two mounts", "rename", 1, EXDEV, true, nullptr, nullptr},
        {"an interrupted read", "read", 1, EINTR, true, nullptr, nullptr},
        {"a read to try again", "read", 1, EAGAIN, true, nullptr, nullptr},
        {"an interrupted write", "fwrite", 2, EINTR, true, nullptr, nullptr},
        {"a write to try again", "fwrite", 4, EAGAIN, true, nullptr, nullptr},
        {"a directory that cannot be synced", "fsync", 3, EIO, true, "the directory was not synced: a power cut may undo the replace (Input/output error)", nullptr},
        {"a bad sector under the inode", "fstat", 1, EIO, false, nullptr, "zim_kor: cannot open USERS.DAT: Input/output error"},
        {"no memory to open the file again", "open", 6, ENOMEM, true, nullptr,
         "zim_kor: USERS.DAT was replaced, but then cannot open USERS.DAT: Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        reset_for_rename();
        std::filesystem::remove(WORK_FILE);
        test_options.mode = CommitMode::rename;  // the faults are those of the rename's calls
        io_fail_named(c.call, c.nth, c.error);
        bool done = false;
        std::string ending;
        try {
            done = as_the_program_ends([&] {
                open_as("USERS.DAT");
                copy_replacing(FROM, TO);
                return commit_scanned_copy();
            });
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 1);
            ending = e.message;
        }
        io_seam_reset();
        EXPECT_EQ(ending, c.ending != nullptr ? c.ending : "");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), c.done ? new_bytes : old_bytes));
        if (c.ending == nullptr) {
            EXPECT_EQ(done, c.done) << (commit_error() != nullptr ? commit_error() : "");
            EXPECT_EQ(commit_warning() != nullptr ? std::string(commit_warning()).substr(0, std::strlen(c.warning))
                                                : std::string(),
                      c.warning != nullptr ? c.warning : "");
        }
        // Nothing of the run stays but its empty work file, and on an end
        // not even that.
        EXPECT_EQ(files_in("."), c.ending == nullptr ? (std::vector<std::string>{"USERS.DAT", WORK_FILE})
                                                     : std::vector<std::string>{"USERS.DAT"});
    }
}

TEST_F(Neighbours, AWorkFileThatCannotBeRemovedAtTheEndIsReported)
{
    open_as("USERS.DAT");
    close_files();
    io_fail_named("unlink", 1, EBUSY);
    EXPECT_FALSE(remove_work_file());
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(std::filesystem::exists(WORK_FILE));
}

// Another process changes the user file while the commit syncs its copy;
// it takes no lock, so only the commit's last check can see it.
TEST_F(Neighbours, AChangeDuringTheCommitSurvivesAndTheRunSaysNotChanged)
{
    const std::string appended = old_bytes + std::string(RECORD_SIZE, 'N');
    std::string rewritten = old_bytes;
    rewritten[5] = 'Z';
    const struct {
        const char* what;
        std::function<void()> change;
        std::string result;
    } cases[] = {
        {"a user appended", [&] { std::ofstream("USERS.DAT", std::ios::binary | std::ios::app) << std::string(RECORD_SIZE, 'N'); },
         appended},
        {"a record rewritten in place",
         [&] {
             const int fd = ::open("USERS.DAT", O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "Z", 1, 5), 1);
             ::close(fd);
         },
         rewritten},
        {"a new version renamed over it",
         [&] {
             write_bytes("NEW.DAT", appended);
             ASSERT_EQ(::rename("NEW.DAT", "USERS.DAT"), 0);
         },
         appended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        reset_for_rename();
        open_as("USERS.DAT");
        EXPECT_FALSE(replace_with([&] {
            copy_replacing(FROM, TO);
            io_before("fsync", 1, [&] { c.change(); });
        }));
        io_seam_reset();
        EXPECT_STREQ(commit_error(), "the user file changed during the replace");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), c.result));
    }
}

// Another program's lock refuses the replace before its scan, and the
// replace's own lock keeps others' locks away while it runs; a search
// goes on without its lock.
TEST_F(Neighbours, ALockHeldElsewhereRefusesTheReplaceButNotTheSearch)
{
    Child holder(hold_the_user_files_lock);
    ASSERT_TRUE(holder.wait_reached());
    open_as("USERS.DAT");
    EXPECT_FALSE(replace_with([] { ADD_FAILURE() << "scanned a file it may not replace"; }, std::chrono::milliseconds{50}));
    EXPECT_STREQ(commit_error(), "the user file is in use by another program (waited 0.05 seconds)");
    lock_for_search();
    const long found = records_read_from_the_start();
    unlock_after_search();
    EXPECT_EQ(found, 30);
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));

    reopen_user_file();
    ASSERT_TRUE(replace_with([] {
        copy_replacing(FROM, TO);
        Child other([](Child&) {
            const int fd = ::open("USERS.DAT", O_RDONLY);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            return ::fcntl(fd, F_OFD_SETLK, &lock) != 0 && errno == EAGAIN ? 0 : 1;
        });
        EXPECT_EQ(other.finish(), 0);
    })) << commit_error();
}

// A lock of each kind another process can take on USERS.DAT, held until
// the test lets it go on.
struct HeldLock {
    const char* kind;
    int (*hold)(Child&);
};

int hold_flock(Child& self, int operation)
{
    const int fd = ::open("USERS.DAT", O_RDONLY);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0)
        return 1;
    self.reached();
    return 0;
}

const HeldLock WRITE_LOCKS[] = {
    {"an OFD write lock", hold_the_user_files_lock},
    {"flock exclusive", [](Child& self) { return hold_flock(self, LOCK_EX); }},
};

// What another process gets, trying each kind of lock on USERS.DAT once.
struct LocksSeen {
    bool ofd_read, ofd_write, flock_shared, flock_exclusive;
    bool operator==(const LocksSeen&) const = default;
};

LocksSeen try_each_lock()
{
    Child other([](Child&) {
        int got = 0;  // a bit a lock, in the order of LocksSeen
        for (const int type : {F_RDLCK, F_WRLCK}) {
            const int fd = ::open("USERS.DAT", O_RDWR);
            struct flock lock {};
            lock.l_type = static_cast<short>(type);
            got = got * 2 + (::fcntl(fd, F_OFD_SETLK, &lock) == 0);
            ::close(fd);
        }
        for (const int operation : {LOCK_SH, LOCK_EX}) {
            const int fd = ::open("USERS.DAT", O_RDONLY);
            got = got * 2 + (::flock(fd, operation | LOCK_NB) == 0);
            ::close(fd);
        }
        return got;
    });
    const int got = other.finish();
    return {(got & 8) != 0, (got & 4) != 0, (got & 2) != 0, (got & 1) != 0};
}

// A BBS may lock with fcntl or with flock: a holder of either kind makes
// the replace and the restore refuse once the wait is over, the file
// unchanged; while a replace runs, it holds both kinds, and a search or a
// listing holds both kinds shared.
TEST_F(Neighbours, AWriteLockOfEitherKindRefusesTheReplaceAndTheRestore)
{
    const std::string elsewhere = another_dir();
    const std::string user_path = dir + "/USERS.DAT";
    const std::string backup = elsewhere + "/BACKUP.DAT";
    write_bytes(backup, new_bytes);
    for (const HeldLock& held : WRITE_LOCKS) {
        SCOPED_TRACE(held.kind);
        Child holder(held.hold);
        ASSERT_TRUE(holder.wait_reached());
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"--wait=0.2", user_path, "10", "42"},
              std::vector<std::string>{"--wait=0.2", "--levels-from=" + backup, user_path}}) {
            const Ran ran = run_program(elsewhere, words);
            EXPECT_EQ(ran.status, 3);
            EXPECT_EQ(without_program_name(ran.err),
                      user_path + " not changed: the user file is in use by another program (waited 0.2 seconds)\n");
            EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
            write_old_file("USERS.DAT", old_bytes);
        }
        EXPECT_EQ(holder.finish(), 0);
    }
    open_as("USERS.DAT");
    ASSERT_TRUE(replace_with([] {
        copy_replacing(FROM, TO);
        EXPECT_EQ(try_each_lock(), (LocksSeen{false, false, false, false}));
    })) << commit_error();
    reopen_user_file();
    lock_for_search();
    EXPECT_EQ(try_each_lock(), (LocksSeen{true, false, true, false}));
    unlock_after_search();
    EXPECT_EQ(try_each_lock(), (LocksSeen{true, true, true, true}));
    // The listing's and the dry run's scan, as a search's.
    ReadOnlyScan listing;
    ASSERT_TRUE(open_scan(listing, "USERS.DAT"));
    EXPECT_EQ(try_each_lock(), (LocksSeen{true, false, true, false}));
    close_scan(listing);
}

// A reader holding flock shared: a search reads beside it and holds its
// own shared locks; a replace waits for it, and takes the file once it
// lets go (ordered by the io seam at the replace's second try).
TEST_F(Neighbours, AReaderHoldingFlockSharedLetsASearchReadButMakesAReplaceWait)
{
    Child reader([](Child& self) { return hold_flock(self, LOCK_SH); });
    ASSERT_TRUE(reader.wait_reached());
    open_as("USERS.DAT");
    lock_for_search();
    EXPECT_EQ(try_each_lock(), (LocksSeen{true, false, true, false}));
    const long found = records_read_from_the_start();
    unlock_after_search();
    EXPECT_EQ(found, 30);
    reopen_user_file();
    bool let_go = false;
    io_before("record_lock", 2, [&] {
        let_go = true;
        EXPECT_EQ(reader.finish(), 0);
    });
    EXPECT_TRUE(replace_with([] { copy_replacing(FROM, TO); }, std::chrono::seconds{60})) << commit_error();
    io_seam_reset();
    EXPECT_TRUE(let_go);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
}

// What may not be replaced is refused before the scan, root or not; a
// file of several names only where the commit must rename.
// --wait: the user file's lock is tried for as long as it says (at
// least; a busy machine may take longer), once for 0, and the refusal
// says how long.
TEST_F(Neighbours, ALockHeldElsewhereIsTriedForTheWaitGiven)
{
    Child holder(hold_the_user_files_lock);
    ASSERT_TRUE(holder.wait_reached());
    const std::string elsewhere = another_dir();
    const std::string user_path = dir + "/USERS.DAT";
    const struct {
        std::vector<std::string> options;
        std::chrono::milliseconds at_least;
        const char* said;
    } cases[] = {
        {{"--wait=0"}, std::chrono::milliseconds{0}, "tried once, --wait=0"},
        {{"--wait=0.3"}, std::chrono::milliseconds{300}, "waited 0.3 seconds"},
        {{"--wait", "1"}, std::chrono::milliseconds{1000}, "waited 1 second"},
        {{}, std::chrono::milliseconds{3000}, "waited 3 seconds"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.options;
        words.insert(words.end(), {user_path, "20", "43"});
        SCOPED_TRACE(words.front());
        const auto start = std::chrono::steady_clock::now();
        const Ran ran = run_program(elsewhere, words);
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least);
        EXPECT_EQ(ran.status, 3);
        EXPECT_EQ(without_program_name(ran.err),
                  user_path + " not changed: the user file is in use by another program (" + c.said + ")\n");
        EXPECT_EQ(read_file("USERS.DAT"), old_bytes);
    }
    // A restore tries the same lock for the same time.
    const std::string backup = elsewhere + "/BACKUP.DAT";
    write_bytes(backup, old_bytes);
    const Ran restore = run_program(elsewhere, {"--wait=0.3", "--levels-from=" + backup, user_path});
    EXPECT_EQ(restore.status, 3);
    EXPECT_EQ(without_program_name(restore.err),
              user_path + " not changed: the user file is in use by another program (waited 0.3 seconds)\n");
    EXPECT_EQ(holder.finish(), 0);
}

// A holder that lets go while the run still tries: the run takes the lock
// and replaces; with --wait=0 there is no second try to take it. The
// holder lets go just before the run's second try, ordered through the io
// seam, so no clock decides which comes first.
TEST_F(Neighbours, ALockLetGoWithinTheWaitIsTaken)
{
    const struct {
        LockPatience patience;
        bool done;
    } cases[] = {{std::chrono::seconds{60}, true}, {TRY_ONCE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done ? "60 seconds" : "one try");
        reset_test_userfile();
        write_old_file("USERS.DAT", old_bytes);
        Child holder(hold_the_user_files_lock);
        ASSERT_TRUE(holder.wait_reached());
        open_as("USERS.DAT");
        bool let_go = false;
        io_before("record_lock", 2, [&] {
            let_go = true;
            EXPECT_EQ(holder.finish(), 0);
        });
        EXPECT_EQ(replace_with([] { copy_replacing(FROM, TO); }, c.patience), c.done) << commit_error();
        EXPECT_EQ(let_go, c.done);
        io_seam_reset();
        EXPECT_EQ(read_file("USERS.DAT"), c.done ? new_bytes : old_bytes);
        close_files();
        remove_work_file();
    }
}

TEST_F(Neighbours, ReadOnlyAndMultiplyNamedFilesAreRefused)
{
    const struct {
        const char* what;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"no write bit at all", [] { ::chmod("USERS.DAT", 0444); }, "the user file is read-only"},
        {"a second name", [] { std::filesystem::create_hard_link("USERS.DAT", "ALSO.DAT"); },
         "the user file has more than one name (hard links)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        std::filesystem::remove("ALSO.DAT");
        c.prepare();
        reset_for_rename();
        test_options.mode = CommitMode::rename;
        open_as("USERS.DAT");
        bool scanned = false;
        EXPECT_FALSE(replace_with([&] { scanned = true; }));
        EXPECT_STREQ(commit_error(), c.reason);
        EXPECT_FALSE(scanned);  // refused before its scan
        copy_replacing(FROM, TO);
        EXPECT_FALSE(commit_scanned_copy());
        EXPECT_STREQ(commit_error(), c.reason);
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
        ::chmod("USERS.DAT", 0644);
    }
}

// A work file that no live run holds is not written through: its name is
// taken away and a new file made, so what it was linked to, and whoever
// keeps it open, never sees a record.
// What stands under the work file's name and is not a work file a killed
// run left (a second name of another file, a file of another user, one
// readable by others) is never written, read nor removed: the run refuses.
TEST_F(Neighbours, APlantedWorkFileIsNeitherWrittenNorRead)
{
    const auto refused = [] {
        try {
            as_the_program_ends(open_test_files);
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 1);
            return e.message;
        }
        return std::string("opened");
    };
    const std::string not_ours = "zim_kor: ZIM_KOR.OUT is not a work file of this program: move it away";
    write_bytes("OTHER.DAT", "other file");
    std::filesystem::create_hard_link("OTHER.DAT", WORK_FILE);
    InName = "USERS.DAT";
    EXPECT_EQ(refused(), not_ours);
    EXPECT_EQ(read_file("OTHER.DAT"), "other file");
    EXPECT_EQ(read_file(WORK_FILE), "other file");
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
    std::filesystem::remove(WORK_FILE);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to plant";
    write_old_file("USERS.DAT", old_bytes);
    write_bytes(WORK_FILE, "");
    ASSERT_EQ(::chmod(WORK_FILE, 0666), 0);
    if (::chown(WORK_FILE, 65534, 65534) != 0)
        GTEST_SKIP() << "chown refused here: " << std::strerror(errno);
    const int spy = ::open(WORK_FILE, O_RDONLY);
    reset_for_rename();
    InName = "USERS.DAT";
    EXPECT_EQ(refused(), not_ours);
    struct stat work;
    ASSERT_EQ(::stat(WORK_FILE, &work), 0);
    EXPECT_EQ(work.st_mode & 0777, 0666u);  // kept as it was
    EXPECT_EQ(work.st_uid, 65534u);
    char byte;
    EXPECT_EQ(::pread(spy, &byte, 1, 0), 0);  // the spy's file stays empty
    ::close(spy);
}

// A POSIX access ACL as the kernel stores it: a version, then entries of
// tag, permissions and id.
std::string access_acl_granting_read_to(uint32_t uid)
{
    std::string acl;
    const auto put = [&acl](const auto value) { acl.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const uint32_t none = 0xFFFFFFFF;
    put(uint32_t{2});
    for (const auto& [tag, perm, id] : {std::tuple<uint16_t, uint16_t, uint32_t>{0x01, 6, none},
                                        {0x02, 4, uid}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}}) {
        put(tag);
        put(perm);
        put(id);
    }
    return acl;
}

TEST_F(Neighbours, ExtendedAttributesAndAclsGoWithTheRecords)
{
    const std::string acl = access_acl_granting_read_to(65534);
    if (::setxattr("USERS.DAT", "user.zim_kor_test", "kept", 4, 0) != 0 ||
        ::setxattr("USERS.DAT", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes or ACLs here: " << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(::stat("USERS.DAT", &before), 0);
    EXPECT_TRUE(replace_run("USERS.DAT", FROM, TO)) << commit_error();
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
    char value[64] = {};
    EXPECT_EQ(::getxattr("USERS.DAT", "user.zim_kor_test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    std::string got(acl.size() + 16, '\0');
    const ssize_t size = ::getxattr("USERS.DAT", "system.posix_acl_access", got.data(), got.size());
    ASSERT_GT(size, 0) << std::strerror(errno);
    got.resize(static_cast<size_t>(size));
    EXPECT_EQ(got, acl);
    struct stat after;
    ASSERT_EQ(::stat("USERS.DAT", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// As a user outside the file's group, a setgid bit cannot be kept.
TEST_F(Neighbours, ASetgidBitTheKernelDropsRefusesTheCommit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set up a group the run is not in";
    move_where_others_reach();
    ASSERT_EQ(::chmod(dir.c_str(), 02777), 0);  // new files take the directory's group
    if (::chown(dir.c_str(), 0, 0) != 0 || ::chown("USERS.DAT", 0, 0) != 0)
        GTEST_SKIP() << "chown refused here: " << std::strerror(errno);
    ASSERT_EQ(::chmod("USERS.DAT", 02666), 0);
    Child run([](Child&) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return USER_CHANGE_REFUSED;
        if (!current_path_reachable())
            return PATH_CLOSED_TO_USER;
        InName = "USERS.DAT";
        test_options.mode = CommitMode::rename;  // elsewise written in place, keeping both
        open_test_files();
        copy_replacing(FROM, TO);
        if (commit_scanned_copy())
            return 1;
        return std::string(commit_error()) == "the copy cannot keep the user file's mode" ? 0 : 2;
    });
    const int status = run.finish();
    if (status == USER_CHANGE_REFUSED)
        GTEST_SKIP() << "setuid refused here: the commit could not run as an ordinary user";
    if (status == PATH_CLOSED_TO_USER)
        GTEST_SKIP() << PATH_CLOSED_REASON;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
}

// A copy beside the user file left by a kill is removed by the next
// replace, whether it commits by a rename or across filesystems; one a
// live run holds is not.
TEST_F(Neighbours, LeftCopiesBesideTheUserFileAreRemovedUnlessHeld)
{
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across filesystems" : "on this filesystem");
        const std::string base = across ? other_filesystem_base() : temp_base();
        if (base.empty())
            GTEST_SKIP() << NO_OTHER_FILESYSTEM;
        const std::string user_dir = another_dir(base);
        struct stat here, there;
        ASSERT_TRUE(::stat(".", &here) == 0 && ::stat(user_dir.c_str(), &there) == 0);
        ASSERT_EQ(here.st_dev != there.st_dev, across);
        const std::string user = user_dir + "/USERS.DAT";
        write_old_file(user, old_bytes);
        write_bytes(user_dir + "/.USERS.DAT.zim_kor-aaaaaa", "left");
        write_bytes(user_dir + "/.USERS.DAT.zim_kor-bbbbbb", "held");
        Child holder([&](Child& self) {
            const int fd = ::open((user_dir + "/.USERS.DAT.zim_kor-bbbbbb").c_str(), O_RDONLY);
            if (::flock(fd, LOCK_EX) != 0)
                return 1;
            self.reached();
            return 0;
        });
        ASSERT_TRUE(holder.wait_reached());
        EXPECT_TRUE(replace_run(user, FROM, TO)) << commit_error();
        EXPECT_EQ(holder.finish(), 0);
        EXPECT_EQ(files_in(user_dir), (std::vector<std::string>{".USERS.DAT.zim_kor-bbbbbb", "USERS.DAT"}));
        EXPECT_TRUE(same_bytes(read_file(user), new_bytes));
    }
}

}  // namespace
}  // namespace userfile_test

namespace userfile_test {
namespace {

// Two runs at once: one in this process's child, stopped before its
// stop'th checked call, while the real program runs to its end beside it.
struct TwoRuns : public UserFiles, public testing::WithParamInterface<const char*> {
    void SetUp() override
    {
        UserFiles::SetUp();
        const std::string base = scratch_base(GetParam());
        if (base.empty())
            GTEST_SKIP() << NO_OTHER_FILESYSTEM;
        other_dir = another_dir(base);
    }

    // The child's whole replace, stopped once; its exit status is 0 when
    // it committed, 3 when it did not.
    static int stopped_run(Child& self, long stop, const std::string& name, int16_t from, int16_t to)
    {
        bool stopped = false;
        for (long call = stop; call < stop + 40; ++call)
            io_before("", static_cast<int>(call), [&] {
                if (!stopped) {
                    stopped = true;
                    self.reached();
                }
            });
        return replace_run(name, from, to) ? 0 : 3;
    }

    static long calls_of_a_run(const std::string& name, const std::string& bytes)
    {
        write_old_file(name, bytes);
        reset_for_rename();
        io_seam_reset();
        EXPECT_TRUE(replace_run(name, FROM, TO)) << commit_error();
        const long calls = io_calls();
        reset_for_rename();
        return calls;
    }

    std::string other_dir;
};

// Two user files, one work directory: no file is ever damaged, and the
// later run either refuses at once or waits its turn.
TEST_P(TwoRuns, InOneDirectoryNeverShareTheWorkFile)
{
    const std::string a = other_dir + "/A.DAT", b = other_dir + "/B.DAT";
    const std::string old_a = bytes_of(generate_users(20, 3)), old_b = bytes_of(generate_users(20, 4));
    const long calls = calls_of_a_run(a, old_a);
    int refused = 0, beside = 0;
    // Every call: a refused run ends at once, so each point is cheap.
    for (long stop = 1; stop <= calls; ++stop) {
        SCOPED_TRACE(testing::Message() << "stopped before call " << stop);
        write_old_file(a, old_a);
        write_old_file(b, old_b);
        Child first([&](Child& self) { return stopped_run(self, stop, a, FROM, TO); });
        const bool was_stopped = first.wait_reached();
        const Ran second = run_program(dir, {"--rename", b, "20", "43"});
        const int first_status = first.finish();
        EXPECT_EQ(first_status, 0);
        EXPECT_TRUE(same_bytes(read_file(a), first_status == 0 ? replaced(old_a, FROM, TO) : old_a));
        EXPECT_TRUE(same_bytes(read_file(b), second.status == 0 ? replaced(old_b, 20, 43) : old_b));
        if (second.status != 0) {
            ++refused;
            EXPECT_EQ(second.status, 1);
            EXPECT_EQ(without_program_name(second.err), "ZIM_KOR.OUT is in use by another run in this directory\n");
        } else {
            beside += was_stopped;
        }
        EXPECT_EQ(files_in("."), std::vector<std::string>{});
        EXPECT_EQ(files_in(other_dir), (std::vector<std::string>{"A.DAT", "B.DAT"}));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(beside, 0);  // stopped before its claim, the first lets the second through
}

// One user file, two work directories: both runs end 0 only when both
// replaces are in the file.
TEST_P(TwoRuns, OnOneUserFileNeverBothSucceedUnlessBothChangesStay)
{
    const std::string user = other_dir + "/USERS.DAT";
    const std::string old_bytes = bytes_of(generate_users(20, 5));
    const long calls = calls_of_a_run(user, old_bytes);
    const std::string second_dir = another_dir();
    int both = 0, one = 0;
    // Each point costs a whole run of the program with its pauses, so the
    // points are spread over the run.
    for (long stop = 1; stop <= calls; stop += std::max(1L, calls / 8)) {
        SCOPED_TRACE(testing::Message() << "stopped before call " << stop);
        write_old_file(user, old_bytes);
        Child first([&](Child& self) { return stopped_run(self, stop, user, FROM, TO); });
        first.wait_reached();
        const Ran second = run_program(second_dir, {"--wait=0.1", user, "20", "43"});
        const int first_status = first.finish();
        const std::string now = read_file(user);
        if (first_status == 0 && second.status == 0) {
            ++both;
            EXPECT_TRUE(same_bytes(now, replaced(replaced(old_bytes, FROM, TO), 20, 43)));
        } else {
            ++one;
            EXPECT_TRUE(now == old_bytes || now == replaced(old_bytes, FROM, TO) || now == replaced(old_bytes, 20, 43));
            EXPECT_TRUE(first_status == 0 || first_status == 3) << first_status;
            EXPECT_TRUE(second.status == 0 || second.status == 3) << second.err;
            if (first_status == 0) {
                EXPECT_TRUE(same_bytes(now, replaced(old_bytes, FROM, TO)));
            }
            if (second.status == 0) {
                EXPECT_TRUE(same_bytes(now, replaced(old_bytes, 20, 43)));
            }
        }
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(one, 0);
}

INSTANTIATE_TEST_SUITE_P(Filesystems, TwoRuns, testing::Values("", SHM),
                         [](const testing::TestParamInfo<const char*>& where) {
                             return std::string(where.param).empty() ? "OneFilesystem" : "UserFilesElsewhere";
                         });

}  // namespace
}  // namespace userfile_test
