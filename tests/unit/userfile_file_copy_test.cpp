// The one copy every copy of the user file's records is made by: its
// bytes by a clone, the kernel's copy or a read and write, each reached
// where the one before cannot; the owner, group, mode and attributes it
// carries, and the refusal where they cannot be kept.
#include <fcntl.h>
#include <grp.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "in_place_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/machine.h"
#include "tests/support/reflink_mount.h"
#include "carry_over/file_copy.h"
#include "userfile/user_files.h"
#include "userfile_processes.h"

namespace in_place_test {
namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
constexpr gid_t DAEMON = 1;  // a group nobody is not in
constexpr uid_t BIN = 2;     // an owner in none of nobody's groups

int new_copy(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

class FileCopy : public InPlace {
protected:
    const std::string bytes = levels_file(3000, {5, 2999});  // past one read's buffer
    const std::string copy_path = dir.file("copy");
};

// Each way to the bytes, reached by faulting the ways before it; a fault
// that is no "cannot" of the filesystem fails the copy with its error.
TEST_F(FileCopy, EachWayToTheBytesIsTakenWhereTheOneBeforeCannot)
{
    make_user_file(bytes);
    struct Fault {
        const char* call;
        int nth;
        int error;
    };
    const struct {
        std::vector<Fault> faults;
        bool copied;
        CopyPath path;  // of a copy made
        int error;      // of one that failed
    } cases[] = {
        {{{"ficlone", 1, EOPNOTSUPP}}, true, CopyPath::kernel, 0},
        {{{"ficlone", 1, EXDEV}}, true, CopyPath::kernel, 0},
        {{{"ficlone", 1, EOPNOTSUPP}, {"copy_file_range", 1, EXDEV}}, true, CopyPath::read_write, 0},
        {{{"ficlone", 1, EINVAL}, {"copy_file_range", 1, ENOSYS}}, true, CopyPath::read_write, 0},
        // The kernel copied it all, then cannot say it is at the end.
        {{{"ficlone", 1, EOPNOTSUPP}, {"copy_file_range", 2, EINVAL}}, true, CopyPath::read_write, 0},
        {{{"ficlone", 1, EIO}}, false, CopyPath::clone, EIO},
        {{{"ficlone", 1, EOPNOTSUPP}, {"copy_file_range", 1, ENOSPC}}, false, CopyPath::kernel, ENOSPC},
        {{{"ficlone", 1, ENOTTY}, {"copy_file_range", 1, EXDEV}, {"pwrite", 2, ENOSPC}}, false, CopyPath::read_write,
         ENOSPC},
        {{{"ficlone", 1, ENOTTY}, {"copy_file_range", 1, EXDEV}, {"pread", 1, EIO}}, false, CopyPath::read_write, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faults.back().call << " " << std::strerror(c.faults.back().error));
        std::filesystem::remove(copy_path);
        const int copy = new_copy(copy_path);
        ASSERT_GE(copy, 0);
        io_seam_reset();
        for (const Fault& f : c.faults)
            io_fail_named(f.call, f.nth, f.error);
        CopyPath way = CopyPath::clone;
        const bool copied = copy_file_bytes(fd, copy, way);
        const int error = errno;
        io_seam_reset();
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(way, c.path);
        if (c.copied)
            EXPECT_EQ(read_file(copy_path), bytes);
        else
            EXPECT_EQ(error, c.error);
        ::close(copy);
    }
}

// Where the filesystem shares blocks, the copy is a clone: its blocks are
// the user file's, and its bytes the same.
TEST_F(FileCopy, AFilesystemThatSharesBlocksGivesAClone)
{
    const ReflinkMount mount;
    if (!mount.ready())
        GTEST_SKIP() << mount.why_not();
    const std::string user = mount.path() + "/USERS.DAT", copied = mount.path() + "/copy";
    write_whole(user, bytes);
    const int from = ::open(user.c_str(), O_RDONLY | O_CLOEXEC), to = new_copy(copied);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    CopyPath way = CopyPath::read_write;
    EXPECT_TRUE(copy_file_bytes(from, to, way)) << std::strerror(errno);
    EXPECT_EQ(way, CopyPath::clone);
    EXPECT_TRUE(shares_blocks(to));
    EXPECT_EQ(read_file(copied), bytes);
    ::close(from);
    ::close(to);
}

// The program's backup in place on such a filesystem: a clone, so its
// blocks stay shared with the records the replace did not change.
TEST_F(FileCopy, TheBackupInPlaceIsACloneWhereTheFilesystemOffersOne)
{
    const ReflinkMount mount;
    if (!mount.ready())
        GTEST_SKIP() << mount.why_not();
    write_whole(mount.path() + "/USERS.DAT", bytes);
    const userfile_test::Ran ran = userfile_test::run_program(mount.path(), {"--in-place", "-b", "USERS.DAT", "10", "20"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const int backup = ::open((mount.path() + "/USERS.DAT~").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(backup, 0);
    EXPECT_TRUE(shares_blocks(backup));
    EXPECT_EQ(read_file(mount.path() + "/USERS.DAT~"), bytes);
    ::close(backup);
}

TEST_F(FileCopy, TheCopyTakesOwnerGroupModeAndAttributes)
{
    make_user_file(bytes);
    ::fchmod(fd, 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchown(fd, NOBODY, DAEMON), 0);
    }
    const bool attributed = ::fsetxattr(fd, "user.bbs", "node 1", 6, 0) == 0;
    const int copy = new_copy(copy_path);
    ASSERT_GE(copy, 0);
    CopyPath way;
    CommitResult result;
    InName = "USERS.DAT";
    ASSERT_TRUE(copy_file_bytes(fd, copy, way));
    EXPECT_TRUE(finish_copy(fd, stat_of(fd), copy, static_cast<off_t>(bytes.size()), "backup", result))
        << result.error;
    const struct stat user = stat_of(fd), copied = stat_of(copy);
    EXPECT_EQ(read_file(copy_path), bytes);
    EXPECT_EQ(copied.st_mode, user.st_mode);
    EXPECT_EQ(copied.st_uid, user.st_uid);
    EXPECT_EQ(copied.st_gid, user.st_gid);
    if (attributed) {
        char value[16] = {};
        EXPECT_EQ(::fgetxattr(copy, "user.bbs", value, sizeof value), 6);
        EXPECT_STREQ(value, "node 1");
    }
    ::close(copy);
    InName = nullptr;
}

// Made by nobody, the copy is nobody's, of nobody's group: kept where the
// old owner and group lose nothing and nobody else gains, refused with
// the one line otherwise, its mode then still its maker's alone.
TEST_F(FileCopy, AnOwnerOrGroupThatCannotBeKeptRefusesTheCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another owner";
    make_user_file(bytes);
    ::chmod(dir.path().c_str(), 0777);
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
        const char* refusal;  // nullptr: kept
    } cases[] = {
        {NOBODY, DAEMON, 0660, "cannot keep the group of USERS.DAT"},
        {NOBODY, DAEMON, 0664, "cannot keep the group of USERS.DAT"},
        {NOBODY, DAEMON, 0600, nullptr},
        {NOBODY, DAEMON, 0666, nullptr},
        {BIN, NOGROUP, 0660, "cannot keep the owner of USERS.DAT"},
        {BIN, NOGROUP, 0666, nullptr},
        {NOBODY, NOGROUP, 0660, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << ":" << c.group << " " << std::oct << c.mode);
        ASSERT_EQ(::fchown(fd, c.owner, c.group), 0);
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        std::filesystem::remove(copy_path);
        const int status = in_child_process([&] {
            // Made through the directory's descriptor: the directories
            // above it may be closed to nobody.
            const int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
                return USER_CHANGE_REFUSED;
            const int copy = ::openat(at, "copy", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            CopyPath way;
            CommitResult result;
            InName = "USERS.DAT";
            if (copy < 0 || !copy_file_bytes(fd, copy, way))
                return 90;
            const bool kept = finish_copy(fd, stat_of(fd), copy, static_cast<off_t>(bytes.size()), "copy", result);
            if (kept != (c.refusal == nullptr))
                return 91;
            if (!kept && result.error != c.refusal)
                return 92;
            return (stat_of(copy).st_mode & 07777) == (kept ? c.mode : 0600) ? 0 : 93;
        });
        if (status == USER_CHANGE_REFUSED)
            GTEST_SKIP() << "setuid refused here";
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
}  // namespace in_place_test
