// Who else uses the user file, what a rename would lose, and the backup
// copy of the commit in place, each against real processes and files.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <sched.h>

#include "tests/support/child_process.h"
#include "tests/support/machine.h"
#include "tests/unit/in_place_fixture.h"
#include "userfile/other_users.h"
#include "userfile/rename_losses.h"

namespace in_place_test {
namespace {

bool whole_file_lock(int fd, short type, int command)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &lock) == 0;
}

// Another process that opens the user file and does what it is given,
// says so through a pipe, and stays until it is let go.
class OtherProcess {
public:
    OtherProcess(const std::string& path, const std::function<bool(int)>& use)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDWR);
            const char ok = fd >= 0 && use(fd) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char ignored;
            (void)!::read(release_[0], &ignored, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        ready_ = ready[0];
    }
    ~OtherProcess()
    {
        ::close(release_[1]);
        ::close(ready_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);  // one blocked in a lock does not read the pipe
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Whether it did what it was given; waits for it to say.
    bool ready() const
    {
        char ok = 'n';
        return ::read(ready_, &ok, 1) == 1 && ok == 'y';
    }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
    int release_[2] = {-1, -1};
};

class OtherUsersTest : public InPlace {
protected:
    void SetUp() override
    {
        InPlace::SetUp();
        make_user_file(levels_file(20, {3}));
        // This process's own locks, through two descriptors of one
        // description and a second description, are never another's.
        ASSERT_TRUE(whole_file_lock(fd, F_RDLCK, F_OFD_SETLK));
        own_dup = ::dup(fd);
        own_second = ::open(path.c_str(), O_RDONLY);
        ASSERT_TRUE(whole_file_lock(own_second, F_RDLCK, F_OFD_SETLK));
    }
    void TearDown() override
    {
        ::close(own_dup);
        ::close(own_second);
        InPlace::TearDown();
    }
    // While other processes lock and unlock without pause, the kernel's
    // list can show a line twice in every read a look makes, which errs
    // only toward "held": a look is made again, a few times at most, until
    // it sees none. A lock of this process's taken for another's would be
    // seen in every look.
    OtherUsers look() const
    {
        OtherUsers seen;
        for (int tries = 0; tries < 5; ++tries) {
            seen = OtherUsers{};
            look_for_other_users(stat_of(fd), seen);
            if (!seen.lock_held)
                break;
        }
        return seen;
    }
    int own_dup = -1;
    int own_second = -1;
};

TEST_F(OtherUsersTest, NobodyElse)
{
    const OtherUsers seen = look();
    EXPECT_FALSE(seen.lock_held);
    EXPECT_FALSE(seen.lock_waited);
    EXPECT_FALSE(seen.open_elsewhere);
}

TEST_F(OtherUsersTest, AnotherProcessHoldingARecordLock)
{
    const OtherProcess holder(path, [](int other) { return whole_file_lock(other, F_RDLCK, F_OFD_SETLK); });
    ASSERT_TRUE(holder.ready());
    const OtherUsers seen = look();
    EXPECT_TRUE(seen.lock_held);
    EXPECT_FALSE(seen.lock_waited);
    EXPECT_TRUE(seen.open_elsewhere);
}

TEST_F(OtherUsersTest, AnotherProcessHoldingAnFlock)
{
    const OtherProcess holder(path, [](int other) { return ::flock(other, LOCK_SH) == 0; });
    ASSERT_TRUE(holder.ready());
    EXPECT_TRUE(look().lock_held);
}

TEST_F(OtherUsersTest, AnotherProcessKeepingItOpen)
{
    const OtherProcess holder(path, [](int) { return true; });
    ASSERT_TRUE(holder.ready());
    const OtherUsers seen = look();
    EXPECT_FALSE(seen.lock_held);
    EXPECT_FALSE(seen.lock_waited);
    EXPECT_TRUE(seen.open_elsewhere);
}

// The waiter cannot say it is waiting, so the look is repeated until the
// kernel lists it (a bounded time), as a run's repeated looks would.
TEST_F(OtherUsersTest, AnotherProcessWaitingForALock)
{
    ASSERT_TRUE(whole_file_lock(own_second, F_UNLCK, F_OFD_SETLK));
    ASSERT_TRUE(whole_file_lock(fd, F_WRLCK, F_OFD_SETLK));
    const OtherProcess waiter(path, [](int other) { return whole_file_lock(other, F_WRLCK, F_OFD_SETLKW); });
    OtherUsers seen;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen.lock_waited && std::chrono::steady_clock::now() < give_up) {
        look_for_other_users(stat_of(fd), seen);
        ::sched_yield();
    }
    EXPECT_TRUE(seen.lock_waited);
    EXPECT_FALSE(seen.lock_held);
    EXPECT_TRUE(seen.open_elsewhere);
}

TEST_F(InPlace, RenamingLosesASecondName)
{
    make_user_file(levels_file(5, {}));
    EXPECT_FALSE(what_renaming_loses(fd, stat_of(fd)).any());
    ASSERT_EQ(::link(path.c_str(), dir.file("SECOND.DAT").c_str()), 0);
    const RenameLosses losses = what_renaming_loses(fd, stat_of(fd));
    EXPECT_TRUE(losses.more_names);
    EXPECT_FALSE(losses.owner || losses.group || losses.attributes);
}

TEST_F(InPlace, RenamingKeepsUserAttributes)
{
    make_user_file(levels_file(5, {}));
    if (::fsetxattr(fd, "user.bbs", "node 1", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    EXPECT_FALSE(what_renaming_loses(fd, stat_of(fd)).attributes);
}

// As nobody, a file of root's: a new file would be nobody's, and its
// security attribute is the kernel's to give.
TEST_F(InPlace, RenamingByAnotherUserLosesOwnerGroupAndSecurityAttributes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another owner";
    make_user_file(levels_file(5, {}));
    ::chmod(path.c_str(), 0666);
    ::chmod(dir.path().c_str(), 0777);
    const bool labelled = ::fsetxattr(fd, "security.zim_kor_test", "x", 1, 0) == 0;
    const int status = in_child_process([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return USER_CHANGE_REFUSED;
        const int mine = ::open(path.c_str(), O_RDWR);
        const RenameLosses losses = what_renaming_loses(mine, stat_of(mine));
        return (losses.owner ? 1 : 0) | (losses.group ? 2 : 0) | (losses.attributes ? 4 : 0) |
               (losses.more_names ? 8 : 0);
    });
    if (status == USER_CHANGE_REFUSED)
        GTEST_SKIP() << "setuid refused here";
    EXPECT_EQ(status, 1 | 2 | (labelled ? 4 : 0));
}

}  // namespace
}  // namespace in_place_test
