// The real program beside other processes: a BBS of another user that
// keeps the user file open and writes after a replace, a lock table of
// many thousand entries that the program never reads, and a runner who
// may not write the user file's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty/plain_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"

namespace {

constexpr uid_t BBS_UID = 65534;     // the BBS's own user, and its group
constexpr uid_t SYSOP_UID = 65533;   // the operator, a member of the BBS's group
constexpr off_t UPLOADS_AT = 7 * 128 + 124;  // a field of record 8 the BBS writes, never the replace

std::string users_with_level_10(long count)
{
    std::vector<UserRecord> users = generate_users(count, 5);
    for (size_t n = 0; n < users.size(); n += 3)
        users[n].security = 10;
    return bytes_of(users);
}

// A directory of root's that the other users of a case may enter, with
// its own copy of the program: the build tree may lie under a directory
// only its owner can enter.
class SharedDir {
public:
    // Under /tmp, which every user may pass through, whatever TMPDIR says.
    SharedDir() : dir_("/tmp", "zim_kor_users"), path_(dir_.path())
    {
        ::chmod(path_.c_str(), 0755);
        std::error_code error;
        std::filesystem::copy_file(ZIM_KOR_BINARY, program(), error);
        made_ = !error && ::chmod(program().c_str(), 0755) == 0;
    }
    SharedDir(const SharedDir&) = delete;
    SharedDir& operator=(const SharedDir&) = delete;
    bool made() const { return made_; }
    std::string program() const { return path_ + "/zim_kor"; }
    // A directory in it for the user file, of the owner, group and mode given.
    std::string subdir(const char* name, uid_t owner, gid_t group, mode_t mode) const
    {
        const std::string dir = path_ + "/" + name;
        ::mkdir(dir.c_str(), 0700);
        if (::chown(dir.c_str(), owner, group) != 0 || ::chmod(dir.c_str(), mode) != 0)
            return "";
        return dir;
    }

private:
    TempDir dir_;
    const std::string& path_;
    bool made_ = false;
};

// Runs the program as the operator (in the BBS's group) in dir; its
// status, standard error in err.
int run_as_sysop(const SharedDir& shared, const std::string& dir, const std::vector<std::string>& words,
                 std::string& err)
{
    const std::string err_path = dir + "/err";
    ChildProcess sysop([&] {
        const gid_t groups[] = {BBS_UID};
        if (::setgroups(1, groups) != 0 || ::setgid(SYSOP_UID) != 0 || ::setuid(SYSOP_UID) != 0 ||
            ::chdir(dir.c_str()) != 0)
            return 125;
        const int null = ::open("/dev/null", O_RDWR);
        const int out = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(out, 2);
        std::vector<std::string> argv{shared.program()};
        argv.insert(argv.end(), words.begin(), words.end());
        std::vector<char*> args;
        for (std::string& word : argv)
            args.push_back(word.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        return 127;
    });
    const int status = sysop.finish_wait_status();
    err = read_file(err_path);
    std::filesystem::remove(err_path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The BBS: a process of its own user that opens the user file, says so,
// and when let go locks record 8, writes a field of it and unlocks, as a
// node updating a user does.
class BbsNode {
public:
    explicit BbsNode(const std::string& path) : node_([path](ChildProcess& self) { return live(self, path); })
    {
        opened_ = node_.wait_reached();
    }
    bool opened() const { return opened_; }
    // Lets it write, and its exit status.
    int finish()
    {
        node_.let_go();
        const int status = node_.finish_wait_status();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static int live(ChildProcess& self, const std::string& path)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(BBS_UID) != 0 || ::setuid(BBS_UID) != 0)
            return 2;
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            return 3;
        self.tell();
        if (!self.wait_go())
            return 4;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 7 * 128;
        lock.l_len = 128;
        const char mark[2] = {'B', 'B'};
        const bool written = ::fcntl(fd, F_SETLKW, &lock) == 0 && ::pwrite(fd, mark, 2, UPLOADS_AT) == 2;
        lock.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &lock);
        return written ? 0 : 5;
    }

    ChildProcess node_;
    bool opened_ = false;
};

// The operator sysop (in group bbs) replaces levels in a user file of
// sysop:bbs 0660 in a directory of bbs:bbs 0770, while a BBS running as
// bbs has the file open; the BBS writes a record after the replace. Its
// write is in the file under the name, whichever way the program takes by
// default; a rename, asked for, loses it, which shows what the test sees.
TEST(ZimKorOtherProcesses, ABbsOfAnotherUserKeepsItsWriteAfterTheReplace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the BBS and the operator as users of their own";
    const SharedDir shared;
    ASSERT_TRUE(shared.made());
    const std::string dir = shared.subdir("bbs", BBS_UID, BBS_UID, 0770);
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/USERS.DAT";
    const std::string old_bytes = users_with_level_10(60);
    const struct {
        std::vector<std::string> words;
        bool kept;
        const char* way;
    } cases[] = {
        {{"-v", "USERS.DAT", "10", "20"}, true, "written in place (the default)"},
        {{"-v", "--in-place", "USERS.DAT", "10", "20"}, true, "written in place (--in-place)"},
        {{"-v", "--rename", "USERS.DAT", "10", "20"}, false, "renamed into place (--rename)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        write_bytes(path, old_bytes);
        ASSERT_EQ(::chown(path.c_str(), SYSOP_UID, BBS_UID), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
        BbsNode bbs(path);
        ASSERT_TRUE(bbs.opened());
        std::string err;
        const int status = run_as_sysop(shared, dir, c.words, err);
        if (status == 125)
            GTEST_SKIP() << "the operator's user could not be taken here";
        EXPECT_EQ(status, 0) << err;
        EXPECT_NE(err.find(c.way), std::string::npos) << err;
        EXPECT_EQ(bbs.finish(), 0);
        std::string expected = replaced(old_bytes, 10, 20);
        if (c.kept)
            expected.replace(UPLOADS_AT, 2, "BB");
        EXPECT_TRUE(read_file(path) == expected);
        EXPECT_EQ(read_file(path).substr(UPLOADS_AT, 2) == "BB", c.kept);
    }
}

// The journal is made beside the user file: where the operator may not
// write that directory, the replace in place is refused before anything
// changes, and no rename is taken instead.
TEST(ZimKorOtherProcesses, AReplaceInPlaceWhereNoJournalCanBeMadeIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the operator as a user of its own";
    const SharedDir shared;
    ASSERT_TRUE(shared.made());
    const std::string dir = shared.subdir("locked", 0, 0, 0755);
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/USERS.DAT";
    const std::string old_bytes = users_with_level_10(30);
    write_bytes(path, old_bytes);
    ASSERT_EQ(::chown(path.c_str(), SYSOP_UID, SYSOP_UID), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string here = shared.subdir("here", SYSOP_UID, SYSOP_UID, 0700);
    ASSERT_FALSE(here.empty());
    std::string err;
    const int status = run_as_sysop(shared, here, {path, "10", "20"}, err);
    if (status == 125)
        GTEST_SKIP() << "the operator's user could not be taken here";
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "zim_kor: " + path + " not changed: no journal can be made beside it: its directory " + dir +
                       " is not writable by this user\n");
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"USERS.DAT"});
    EXPECT_EQ(files_in(here), std::vector<std::string>{});
}

// A helper process holds byte-range locks by the thousand, each a line of
// /proc/locks: the replace is done without opening anything under /proc,
// so the table costs it nothing. Every path the program opens is logged;
// the user file in the log shows the log is kept.
TEST(ZimKorOtherProcesses, AReplaceOpensNothingUnderProcWhateverLocksTheMachineHolds)
{
    constexpr int LOCKS = 5000;
    TempDir dir;
    const std::string path = dir.file("USERS.DAT");
    const std::string old_bytes = users_with_level_10(40);
    write_bytes(path, old_bytes);
    ChildProcess holder([&](ChildProcess& self) {
        const int fd = ::open(dir.file("HELD").c_str(), O_RDWR | O_CREAT, 0600);
        bool held = fd >= 0;
        for (int i = 0; held && i < LOCKS; ++i) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 2 * (LOCKS - i);  // apart, each a line; from the end, each taken at once
            lock.l_len = 1;
            held = ::fcntl(fd, F_SETLK, &lock) == 0;
        }
        if (!held)
            return 1;
        self.reached();  // held until the test lets it go
        return 0;
    });
    ASSERT_TRUE(holder.wait_reached()) << "the locks could not all be held";
    // The table holds them: read in large pieces, each of which the kernel
    // walks the table for.
    long lines = 0;
    {
        const int locks = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
        std::vector<char> piece(1 << 22);
        for (ssize_t got; (got = ::read(locks, piece.data(), piece.size())) > 0;)
            lines += std::count(piece.begin(), piece.begin() + got, '\n');
        ::close(locks);
    }
    EXPECT_GE(lines, LOCKS);
    const std::string log = dir.file("opened.log");
    const char* asan = std::getenv("ASAN_OPTIONS");
    const PlainRun run = run_plain(
        {.words = {"USERS.DAT", "10", "20"},
         .cwd = dir.path(),
         .env = {std::string("LD_PRELOAD=") + ZIM_OPEN_LOGGER, "ZIM_OPEN_LOG=" + log,
                 std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}});
    holder.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(path), replaced(old_bytes, 10, 20));
    std::istringstream opened(read_file(log));
    bool user_file_seen = false;
    for (std::string line; std::getline(opened, line);) {
        EXPECT_NE(line.rfind("/proc", 0), 0u) << line;
        user_file_seen = user_file_seen || line.ends_with("USERS.DAT");
    }
    EXPECT_TRUE(user_file_seen) << read_file(log);
}

}  // namespace
