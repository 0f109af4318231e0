// The replace committed in place as the program takes it: which way the
// commit goes and why, a kill at any call then a normal run, a journal
// that is not the file's, a file of two names, and the BBS's writers
// beside a loop of the real program's replaces.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/flock_node.h"
#include "tests/support/lockless_node.h"
#include "3_backup/backup.h"
#include "1_plan/commit_plan.h"
#include "4_in_place/in_place.h"
#include "4_in_place/journal.h"
#include "userfile_fixture.h"
#include "userfile_processes.h"

namespace userfile_test {
namespace {

constexpr off_t UPLOADS_OFFSET = 124;  // a field the BBS changes, never the replace

class InPlaceCommit : public ReplacedUserFiles {
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        test_options.mode = CommitMode::in_place;
        make_bytes(300, 0);
        write_old_file("USERS.DAT", old_bytes);
    }

    // records sample users, nine in ten of them at FROM, written and
    // opened for a replace that changes them all.
    void open_nine_in_ten_at_from(size_t records)
    {
        make_bytes(static_cast<long>(records), 0);
        for (size_t n = 0; n < records; ++n)
            if (n % 10 != 0)
                set_level(old_bytes, n, FROM);
        new_bytes = replaced(old_bytes, FROM, TO);
        write_old_file("USERS.DAT", old_bytes);
        InName = "USERS.DAT";
        open_test_files();
        io_seam_reset();
    }
};

struct stat status_of(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

ino_t inode_of(const std::string& path)
{
    return status_of(path).st_ino;
}

void lock_whole(int fd, int command, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, command, &lock) != 0 && errno == EINTR) {
    }
}

// The way as the command line asks for it: in place unless --rename, with
// nothing made in the current directory; the rename is today's, byte for
// byte, through its work file.
TEST_F(InPlaceCommit, EveryReplaceIsWrittenInPlaceUnlessRenamingIsAskedFor)
{
    struct Case {
        CommitMode mode;
        bool in_place;
        const char* why;
        std::vector<std::string> during_scan;
    } const cases[] = {
        {CommitMode::in_place, true, "the default", {"USERS.DAT"}},
        {CommitMode::in_place_asked, true, "--in-place", {"USERS.DAT"}},
        {CommitMode::rename, false, "--rename", {"USERS.DAT", "ZIM_KOR.OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_old_file("USERS.DAT", old_bytes);
        reset_test_userfile();
        test_options.mode = c.mode;
        const ino_t before = inode_of("USERS.DAT");
        InName = "USERS.DAT";
        open_test_files();
        std::vector<std::string> seen;
        EXPECT_TRUE(replace_with([&] {
            seen = files_in(".");
            copy_replacing(FROM, TO);
        })) << commit_error();
        close_files();
        EXPECT_EQ(seen, c.during_scan);
        EXPECT_EQ(last_commit.in_place, c.in_place);
        EXPECT_EQ(last_commit.way, c.why);
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
        EXPECT_EQ(inode_of("USERS.DAT") == before, c.in_place);
    }
}

// A writer that opens the file and asks for its lock while the replace
// holds it waits, and its write lands in the file that has the name once
// the replace is done.
TEST_F(InPlaceCommit, AWriterWaitingForTheLockKeepsItsWrite)
{
    std::unique_ptr<Child> writer;
    InName = "USERS.DAT";
    open_test_files();
    ASSERT_TRUE(replace_with([&] {
        writer = std::make_unique<Child>([](Child& child) {
            const int fd = ::open("USERS.DAT", O_RDWR);
            child.reached();
            lock_whole(fd, F_SETLKW, F_WRLCK);
            const char mark[2] = {'B', 'B'};
            return ::pwrite(fd, mark, 2, 7 * RECORD_SIZE + UPLOADS_OFFSET) == 2 ? 0 : 1;
        });
        ASSERT_TRUE(writer->wait_reached());
        copy_replacing(FROM, TO);
    })) << commit_error();
    close_files();
    EXPECT_EQ(writer->finish(), 0);
    EXPECT_TRUE(last_commit.in_place);
    std::string expected = new_bytes;
    expected.replace(7 * RECORD_SIZE + UPLOADS_OFFSET, 2, "BB");
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), expected));
}

// A file of two names is written in place, by the real program, and both
// names show the new levels; with --rename it is refused as before.
TEST_F(InPlaceCommit, AFileOfTwoNamesIsWrittenInPlaceUnlessRenamingIsAskedFor)
{
    std::filesystem::create_hard_link("USERS.DAT", "ALSO.DAT");
    Ran ran = run_program(dir, {"--rename", "USERS.DAT", "10", "42"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(without_program_name(ran.err), "USERS.DAT not changed: the user file has more than one name (hard links)\n");
    EXPECT_TRUE(same_bytes(read_file("ALSO.DAT"), old_bytes));
    ran = run_program(dir, {"-v", "USERS.DAT", "10", "42"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find(", written in place (the default)\n"), std::string::npos) << ran.err;
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
    EXPECT_TRUE(same_bytes(read_file("ALSO.DAT"), new_bytes));
    EXPECT_EQ(std::filesystem::hard_link_count("USERS.DAT"), 2u);
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"ALSO.DAT", "USERS.DAT"}));
}

// A replace that changes no level writes nothing in either way: no
// journal, no backup, no work file left, the same inode, bytes and time;
// the counts are said as ever. A level put over itself changes nothing.
TEST_F(InPlaceCommit, AReplaceThatChangesNoLevelWritesNothing)
{
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* way : {"--in-place", "--rename"}) {
        for (const char* levels : {"77", "10"}) {
            SCOPED_TRACE(std::string(way) + " to " + levels);
            write_old_file("USERS.DAT", old_bytes);
            ASSERT_EQ(::utimensat(AT_FDCWD, "USERS.DAT", long_ago, 0), 0);
            const struct stat before = status_of("USERS.DAT");
            const bool same = std::string(levels) == "10";
            const Ran ran = run_program(dir, {"-v", "-b", way, "USERS.DAT", levels, same ? "10" : "20"});
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_NE(ran.err.find(", nothing written (no level changed)\n"), std::string::npos) << ran.err;
            // Records that held the level count as changed, as they always did.
            EXPECT_EQ(ran.err.find(": 0 of ") != std::string::npos, !same) << ran.err;
            const struct stat after = status_of("USERS.DAT");
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
            EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
        }
    }
}

// Records the replace was to change, gone because another program cut the
// file to half during its stores through a mapping (after the look at the
// size of the window of 2 MiB the cut falls in, the third, before it is
// mapped): the file is never
// longer than the cut, every record left holds its new level, no journal
// stays, and one line says how many were gone. Cut at a page's edge, the
// first store past the end faults; cut inside a page, the levels in that
// page's rest are stored where the file no longer reaches, and are
// counted gone as well.
TEST_F(InPlaceCommit, RecordsCutAwayDuringTheWritesAreToldInOneLine)
{
    constexpr size_t RECORDS = 80000;  // five windows of the file
    make_bytes(RECORDS, 0);
    for (const size_t cut_to : {RECORDS / 2, RECORDS / 2 + 1}) {
        SCOPED_TRACE(cut_to);
        write_old_file("USERS.DAT", old_bytes);
        InName = "USERS.DAT";
        open_test_files();
        io_seam_reset();
        io_before("mmap", 3, [&] {
            EXPECT_EQ(in_child_process([&] { return ::truncate("USERS.DAT", static_cast<off_t>(cut_to * RECORD_SIZE)); }),
                      0);
        });
        ASSERT_TRUE(replace_with([] { copy_replacing(FROM, TO); })) << commit_error();
        EXPECT_EQ(io_calls_by_kind()["mmap"], 3);  // the last two lie past the end: not mapped
        EXPECT_EQ(io_calls_by_kind()["pwrite"], 0);
        close_files();
        uint64_t gone = 0;
        for (size_t n = cut_to; n * RECORD_SIZE < old_bytes.size(); ++n)
            gone += replace_changes(security_at(old_bytes, n), FROM) ? 1 : 0;
        ASSERT_GT(gone, 1u);
        EXPECT_EQ(last_commit.warning, std::to_string(gone) + " records it was to change were gone: another program "
                                                              "cut the file short during the replace");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes.substr(0, cut_to * RECORD_SIZE)));
        EXPECT_FALSE(std::filesystem::exists(journal_path(dir + "/USERS.DAT")));
        io_seam_reset();
    }
}

// A node of the BBS that takes no lock writes times_on all over the file
// before every look at the size, every mapping, every unmapping and every
// read and write of a replace that changes nine records in ten: not one
// of its writes is lost, and every level the replace changed is new.
TEST_F(InPlaceCommit, ANodeThatTakesNoLockLosesNoWriteToAReplace)
{
    constexpr size_t RECORDS = 80000;  // five windows, ten blocks of a megabyte
    open_nine_in_ten_at_from(RECORDS);
    LocklessNode node(dir + "/USERS.DAT", RECORDS);
    node.before_calls("fstat", 24);
    node.before_calls("statx", 24);
    for (const char* kind : {"pread", "pwrite", "mmap", "munmap", "fsync"})
        node.before_calls(kind, 4);
    const bool done = replace_with([] { copy_replacing(FROM, TO); });
    io_seam_reset();
    close_files();
    ASSERT_TRUE(done) << commit_error();
    EXPECT_TRUE(node.finish());
    EXPECT_GT(node.rounds(), 20);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), node.written_into(new_bytes))) << node.rounds() << " rounds";
}

// A node of the BBS that takes flock for each write asks to write times_on
// all over the file before mappings, unmappings and syncs of a replace
// that changes nine records in ten: its first write waits for the replace
// (which holds flock), every round finds the record it watches with its
// new level, and not one of its writes is lost.
TEST_F(InPlaceCommit, ANodeThatTakesFlockWaitsForAReplaceAndLosesNoWrite)
{
    constexpr size_t RECORDS = 80000;  // five windows, ten blocks of a megabyte
    open_nine_in_ten_at_from(RECORDS);
    FlockNode node(dir + "/USERS.DAT", RECORDS, 1);
    for (const char* kind : {"mmap", "munmap", "fsync"})
        node.before_calls(kind, 4);
    const bool done = replace_with([] { copy_replacing(FROM, TO); });
    io_seam_reset();
    close_files();
    ASSERT_TRUE(done) << commit_error();
    EXPECT_TRUE(node.finish());
    EXPECT_GT(node.rounds(), 8);
    EXPECT_EQ(node.answers().substr(0, 1), "W");
    EXPECT_EQ(node.levels_seen(), std::vector<int16_t>(static_cast<size_t>(node.rounds()), TO));
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), node.written_into(new_bytes))) << node.rounds() << " rounds";
}

// A journal another user's run left (root's, found by the sysop, or here
// nobody's, found by root): never applied, and the line says whose it is
// and what to do.
TEST_F(InPlaceCommit, AJournalOfAnotherUserSaysWhoseItIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the journal another owner";
    const std::string journal = journal_path(dir + "/USERS.DAT");
    LevelChanges changes;
    add_change(changes, {0, security_at(old_bytes, 0), 5});
    const int fd = write_journal(dir + "/USERS.DAT", status_of("USERS.DAT"), changes);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
    const struct passwd* nobody = ::getpwuid(65534);
    const std::string owner = (nobody != nullptr ? std::string(nobody->pw_name) + " (uid 65534)" : "uid 65534");
    const Ran ran = run_program(dir, {"USERS.DAT", "10", "42"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(without_program_name(ran.err),
              "USERS.DAT: the journal of an interrupted replace beside it, " + journal +
                  ", was left by another user's run: it belongs to " + owner +
                  "; it is not applied and the file is left as it is: a replace run by " + owner +
                  " finishes it; or move " + journal + " away to replace the file as it stands\n");
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
}

// A user file whose name leaves no room for its journal's: refused before
// anything changes, with a line that says --rename can replace it; and it
// can.
TEST_F(InPlaceCommit, ANameTooLongForAJournalIsRefusedAndRenamingReplacesIt)
{
    const std::string name = std::string(NAME_MAX - 16, 'U');  // one byte too many for ".NAME.zim_kor-journal"
    write_old_file(name, old_bytes);
    Ran ran = run_program(dir, {name, "10", "42"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(without_program_name(ran.err),
              name + " not changed: its name is too long for a journal beside it; --rename can replace it\n");
    EXPECT_TRUE(same_bytes(read_file(name), old_bytes));
    ran = run_program(dir, {"--rename", name, "10", "42"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(same_bytes(read_file(name), new_bytes));
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", name}));  // the fixture's file beside it
}

// With a backup asked for, the backup is a copy of the old file: the user
// file keeps its inode and the backup is another.
TEST_F(InPlaceCommit, ABackupInPlaceIsACopyOfTheOldFile)
{
    const ino_t before = inode_of("USERS.DAT");
    const Ran ran = run_program(dir, {"-v", "--in-place", "--backup=simple", "USERS.DAT", "10", "42"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find(", backup USERS.DAT~, written in place (--in-place)\n"), std::string::npos)
        << ran.err;
    EXPECT_EQ(inode_of("USERS.DAT"), before);
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT~"), old_bytes));
    EXPECT_EQ(files_in("."), (std::vector<std::string>{"USERS.DAT", "USERS.DAT~"}));
}

// The BBS changes a field of its own while nothing runs.
std::string with_bbs_change(std::string bytes)
{
    bytes.replace(3 * RECORD_SIZE + UPLOADS_OFFSET, 2, "ZZ");
    return bytes;
}

void change_as_bbs(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "ZZ", 2, 3 * RECORD_SIZE + UPLOADS_OFFSET), 2);
    ::close(fd);
}

bool in_place_run(int16_t from, int16_t to, const std::function<void()>& during_scan = [] {})
{
    test_options.mode = CommitMode::in_place;
    test_options.backup = BACKUP_SIMPLE;
    InName = "USERS.DAT";
    open_test_files();
    const bool done = replace_with([&] {
        during_scan();
        copy_replacing(from, to);
    });
    close_files();
    remove_work_file();
    return done;
}

// Killed at any call of a replace in place, then the BBS writes, then a
// normal run: that run finds the file old or wholly replaced, the BBS's
// change kept, nothing of the killed run beside it but its backup, and
// no journal once it is done.
TEST_F(InPlaceCommit, AKillAtAnyCallThenANormalRunGivesTheOldFileOrTheNewOne)
{
    reset_test_userfile();
    ASSERT_TRUE(in_place_run(FROM, TO)) << commit_error();
    const long calls = io_calls();
    int killed = 0, finished_first = 0;
    for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        write_old_file("USERS.DAT", old_bytes);
        std::filesystem::remove("USERS.DAT~");
        reset_test_userfile();
        Child run([&](Child&) {
            io_before("", static_cast<int>(call), [] { ::kill(::getpid(), SIGKILL); });
            return in_place_run(FROM, TO) ? 0 : 3;
        });
        killed += run.finish() == 128 + SIGKILL;
        reset_test_userfile();
        change_as_bbs("USERS.DAT");
        const bool done = in_place_run(77, 78, [&] {
            const std::string now = read_file("USERS.DAT");
            EXPECT_TRUE(now == with_bbs_change(old_bytes) || now == with_bbs_change(new_bytes));
        });
        EXPECT_TRUE(done) << commit_error();
        finished_first += !last_commit.recovered.empty();
        EXPECT_FALSE(std::filesystem::exists(journal_path(dir + "/USERS.DAT")));
        const std::vector<std::string> left = files_in(".");
        EXPECT_TRUE(left == std::vector<std::string>{"USERS.DAT"} ||
                    left == (std::vector<std::string>{"USERS.DAT", "USERS.DAT~"}));
        io_seam_reset();
    }
    EXPECT_GT(killed, calls / 2);
    EXPECT_GT(finished_first, 0);  // some kills fell between the journal and its removal
}

// A replace killed with its journal whole and its levels not yet written;
// then the next run killed at any call while it finishes that one, and a
// normal run after it: the file is the new one, the BBS's change kept,
// and no journal is left.
TEST_F(InPlaceCommit, AKillAtAnyCallOfTheFinishingThenANormalRunGivesTheNewFile)
{
    const auto interrupted = [&] {
        write_old_file("USERS.DAT", old_bytes);
        reset_test_userfile();
        Child run([&](Child&) {
            io_before("fsync", 2, [] { ::kill(::getpid(), SIGKILL); });  // the journal's directory synced next
            return in_place_run(FROM, TO) ? 0 : 3;
        });
        ASSERT_EQ(run.finish(), 128 + SIGKILL);
        change_as_bbs("USERS.DAT");
        ASSERT_EQ(look_at_journal(dir + "/USERS.DAT", status_of("USERS.DAT")).state, JournalState::complete);
        reset_test_userfile();
    };
    interrupted();
    ASSERT_TRUE(in_place_run(77, 78)) << commit_error();
    EXPECT_FALSE(last_commit.recovered.empty());
    const long calls = io_calls();
    int killed = 0;
    for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        interrupted();
        Child run([&](Child&) {
            io_before("", static_cast<int>(call), [] { ::kill(::getpid(), SIGKILL); });
            return in_place_run(77, 78) ? 0 : 3;
        });
        killed += run.finish() == 128 + SIGKILL;
        reset_test_userfile();
        EXPECT_TRUE(in_place_run(77, 78)) << commit_error();
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), with_bbs_change(new_bytes)));
        EXPECT_FALSE(std::filesystem::exists(journal_path(dir + "/USERS.DAT")));
        io_seam_reset();
    }
    EXPECT_GT(killed, 3);
}

// A fatal signal's clean-up removes a journal still being written, which
// the user file was not touched by, and never a whole one: that is the
// replace, for the next run to finish.
TEST_F(InPlaceCommit, AFatalSignalRemovesAJournalBeingWrittenAndNeverAWholeOne)
{
    const struct {
        const char* what;
        const char* call;
        int nth;
        bool journal_stays;
    } cases[] = {
        {"while the journal is written", "write", 1, false},
        {"at the user file's sync", "fsync", 3, true},
    };
    const std::string journal = journal_path(dir + "/USERS.DAT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        reset_test_userfile();
        Child run([&](Child&) {
            struct sigaction action {};
            action.sa_handler = [](int signo) {
                remove_unfinished_files(signo);
                ::_exit(128 + signo);
            };
            ::sigaction(SIGTERM, &action, nullptr);
            io_before(c.call, c.nth, [] { ::raise(SIGTERM); });
            test_options.mode = CommitMode::in_place;
            return replace_run("USERS.DAT", FROM, TO) ? 0 : 3;
        });
        EXPECT_EQ(run.finish(), 128 + SIGTERM);
        EXPECT_EQ(std::filesystem::exists(journal), c.journal_stays);
        if (!c.journal_stays) {
            EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), old_bytes));
        }
        reset_test_userfile();
        EXPECT_TRUE(replace_run("USERS.DAT", 77, 78)) << commit_error();
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), c.journal_stays ? new_bytes : old_bytes));
        EXPECT_EQ(last_commit.recovered.empty(), !c.journal_stays);
        EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
    }
}

// A journal made for this file and then set apart from it, or one whose
// change no scan makes (checksum and all as a run writes it): the program
// says so in one line, ends with status 1 and touches neither.
TEST_F(InPlaceCommit, AJournalThatDoesNotMatchIsNeverApplied)
{
    const std::string user_path = dir + "/USERS.DAT";
    const std::string journal = journal_path(user_path);
    const uint64_t records = old_bytes.size() / RECORD_SIZE;
    const struct {
        const char* what;
        LevelChange change;
        std::function<void()> spoil;
        const char* found;
    } cases[] = {
        {"another inode", {0, security_at(old_bytes, 0), 5},
         [&] { write_bytes("NEW.DAT", old_bytes); std::filesystem::rename("NEW.DAT", "USERS.DAT"); },
         "is for another file"},
        {"a bad checksum", {0, security_at(old_bytes, 0), 5}, [&] {
             std::string bytes = read_file(journal);
             bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
             write_bytes(journal, bytes);
         }, "is damaged"},
        {"a reserved old level", {0, SECURITY_RESERVED_A, 99}, [] {}, "names a change no replace makes"},
        {"the other reserved old level", {0, SECURITY_RESERVED_B, 99}, [] {}, "names a change no replace makes"},
        {"a record past the file", {records, 10, 99}, [] {}, "names a change no replace makes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_old_file("USERS.DAT", old_bytes);
        LevelChanges changes;
        add_change(changes, c.change);
        const int fd = write_journal(user_path, status_of("USERS.DAT"), changes);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
        c.spoil();
        const std::string user_before = read_file("USERS.DAT"), journal_before = read_file(journal);
        for (const std::vector<std::string>& words : {std::vector<std::string>{"USERS.DAT", "10", "42"},
                                                      std::vector<std::string>{"--in-place", "USERS.DAT", "10", "42"}}) {
            const Ran ran = run_program(dir, words);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
            EXPECT_NE(ran.err.find("the journal of an interrupted replace beside it, " + journal + ", " + c.found),
                      std::string::npos) << ran.err;
            EXPECT_NE(ran.err.find("the file is left as it is: move " + journal + " away"), std::string::npos)
                << ran.err;
            EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), user_before));
            EXPECT_EQ(read_file(journal), journal_before);
        }
        std::filesystem::remove(journal);
    }
}

// A journal of this runner's, empty or cut off, as a run killed while it
// wrote it leaves one: the next replace removes it, says so in one line,
// and does its own.
TEST_F(InPlaceCommit, AnEmptyOrCutJournalOfTheRunnersOwnIsRemovedWithALine)
{
    const std::string user_path = dir + "/USERS.DAT";
    const std::string journal = journal_path(user_path);
    LevelChanges changes;
    add_change(changes, {0, security_at(old_bytes, 0), 5});
    const int fd = write_journal(user_path, status_of("USERS.DAT"), changes);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    const std::string whole = read_file(journal);
    for (const size_t length : {size_t{0}, size_t{5}, whole.size() - 1}) {
        SCOPED_TRACE(length);
        write_old_file("USERS.DAT", old_bytes);
        std::filesystem::remove(journal);
        const int cut = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_EQ(::write(cut, whole.data(), length), static_cast<ssize_t>(length));
        ::close(cut);
        const Ran ran = run_program(dir, {"USERS.DAT", "10", "42"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(without_program_name(ran.err), "USERS.DAT: removed " + journal +
                                                     ", the journal of a replace killed while writing it, before it "
                                                     "wrote a level\n");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
        EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
    }
}

// An interrupted replace: the listing and the dry run say it is pending
// and read the file as it is; the unattended replace finishes it first,
// says so, and then does its own.
// A replace of FROM by TO in place, killed with its journal synced and the
// levels not yet written: the kill's status.
int leave_interrupted_replace(const std::string& user_path, const std::string& old_bytes)
{
    return in_child_process([&] {
        const int fd = ::open(user_path.c_str(), O_RDWR);
        io_before("fsync", 2, [] { ::raise(SIGKILL); });
        commit_in_place(fd, user_path, changes_of(old_bytes, FROM, TO));
        return 0;
    });
}

TEST_F(InPlaceCommit, AnInterruptedReplaceIsToldByTheReadersAndFinishedByTheNextReplace)
{
    ASSERT_EQ(leave_interrupted_replace(dir + "/USERS.DAT", old_bytes), 128 + SIGKILL);
    const std::string pending = read_file("USERS.DAT");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-l", "USERS.DAT"}, std::vector<std::string>{"-n", "USERS.DAT", "10", "42"}}) {
        const Ran ran = run_program(dir, words);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(without_program_name(ran.err),
                  "USERS.DAT: an interrupted replace is pending: read as it is; the next replace finishes it\n");
        EXPECT_EQ(read_file("USERS.DAT"), pending);
    }
    const Ran ran = run_program(dir, {"USERS.DAT", "42", "43"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(without_program_name(ran.err).rfind("USERS.DAT: an interrupted replace was finished first (", 0), 0u)
        << ran.err;
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), replaced(new_bytes, 42, 43)));
    EXPECT_EQ(files_in("."), std::vector<std::string>{"USERS.DAT"});
}

// A replace killed halfway through its levels, by a mapping (after two
// of five windows) and by two-byte writes (after four): the next run
// finishes it and counts the levels the killed run wrote as written by
// it, never as records changed since.
TEST_F(InPlaceCommit, AFinishAfterAKillCountsTheKilledRunsLevelsAsItsOwn)
{
    constexpr size_t RECORDS = 80000;  // five windows
    const struct Case {
        const char* what;
        size_t one_in;  // records at FROM
        const char* call;
        int nth;
    } cases[] = {{"a mapping", 2, "munmap", 2}, {"two-byte writes", 8000, "pwrite", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_bytes(RECORDS, 0);
        for (size_t n = 0; n < RECORDS; ++n)
            set_level(old_bytes, n, static_cast<int16_t>(n % c.one_in == 0 ? FROM : FROM + 1));
        new_bytes = replaced(old_bytes, FROM, TO);
        write_old_file("USERS.DAT", old_bytes);
        reset_test_userfile();
        Child run([&](Child&) {
            io_before(c.call, c.nth, [] { ::kill(::getpid(), SIGKILL); });
            return in_place_run(FROM, TO) ? 0 : 3;
        });
        ASSERT_EQ(run.finish(), 128 + SIGKILL);
        const std::string killed = read_file("USERS.DAT");
        uint64_t changes = 0, by_the_killed_run = 0;
        for (size_t n = 0; n < RECORDS; ++n) {
            changes += security_at(old_bytes, n) == FROM;
            by_the_killed_run += security_at(killed, n) == TO;
        }
        ASSERT_GT(by_the_killed_run, 0u);
        ASSERT_LT(by_the_killed_run, changes);
        const Ran ran = run_program(dir, {"USERS.DAT", "555", "556"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(without_program_name(ran.err), "USERS.DAT: an interrupted replace was finished first (" +
                                                     std::to_string(changes) + " levels written, " +
                                                     std::to_string(by_the_killed_run) +
                                                     " of them by the interrupted run)\n");
        EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
        std::filesystem::remove("USERS.DAT~");
    }
}

// A replace that finishes an interrupted one and is then refused has
// changed the file all the same: it says so before the refusal.
TEST_F(InPlaceCommit, ARefusedReplaceSaysItFinishedAnInterruptedOneFirst)
{
    ASSERT_EQ(leave_interrupted_replace(dir + "/USERS.DAT", old_bytes), 128 + SIGKILL);
    ASSERT_EQ(::link("USERS.DAT", "OTHER.DAT"), 0);  // a second name, which a rename would lose
    const Ran ran = run_program(dir, {"--rename", "USERS.DAT", "42", "43"});
    EXPECT_EQ(ran.status, 3) << ran.err;
    const size_t second_line = ran.err.find('\n') + 1;
    EXPECT_EQ(without_program_name(ran.err).rfind("USERS.DAT: an interrupted replace was finished first (", 0), 0u)
        << ran.err;
    EXPECT_EQ(without_program_name(ran.err.substr(second_line)).rfind("USERS.DAT not changed: ", 0), 0u) << ran.err;
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), new_bytes));
}

// The BBS's writers beside a loop of the real program's replaces, in
// place and in automatic mode by turns: one opens the file anew for each
// write and waits for its lock with F_SETLKW, one keeps it open and waits
// with F_OFD_SETLKW. Each counts the uploads of its own four records up
// until it is told to stop, and says how many writes it made: none may be
// lost, and every level is as the replaces left it.
constexpr int ROUNDS = 12;

bool told_to_stop(int stop_fd)
{
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

long bbs_writer(const std::string& path, size_t first, bool keeps_open, int stop_fd)
{
    int fd = keeps_open ? ::open(path.c_str(), O_RDWR) : -1;
    long writes = 0;
    for (; !told_to_stop(stop_fd); ++writes) {
        if (!keeps_open)
            fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            return -1;
        const int command = keeps_open ? F_OFD_SETLKW : F_SETLKW;
        lock_whole(fd, command, F_WRLCK);
        const off_t at = static_cast<off_t>((first + static_cast<size_t>(writes) % 4) * RECORD_SIZE) + UPLOADS_OFFSET;
        uint16_t uploads = 0;
        if (::pread(fd, &uploads, 2, at) != 2)
            return -1;
        ++uploads;
        if (::pwrite(fd, &uploads, 2, at) != 2)
            return -1;
        lock_whole(fd, command, F_UNLCK);
        if (!keeps_open)
            ::close(fd);
    }
    return writes;
}

struct Writer {
    std::unique_ptr<ChildProcess> process;
    int result;  // the read end of the pipe its count comes through
};

// stop holds the pipe the writer is told to stop through; it keeps only
// the read end, so the parent's close of the other is the word to stop.
Writer start_writer(const std::string& path, size_t first, bool keeps_open, const int stop[2])
{
    int result[2];
    if (::pipe(result) != 0)
        return {nullptr, -1};
    const int stop_read = stop[0], stop_write = stop[1];
    auto process = std::make_unique<ChildProcess>([=] {
        ::close(stop_write);
        const std::string count = std::to_string(bbs_writer(path, first, keeps_open, stop_read));
        return ::write(result[1], count.data(), count.size()) == static_cast<ssize_t>(count.size()) ? 0 : 1;
    });
    ::close(result[1]);
    return {std::move(process), result[0]};
}

long writes_of(Writer& writer)
{
    std::string text;
    char buffer[32];
    for (ssize_t n; (n = ::read(writer.result, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(writer.result);
    if (writer.process)
        writer.process->finish();
    return text.empty() ? -1 : std::stol(text);
}

TEST_F(InPlaceCommit, NoWriteOfTheBbsIsLostToALoopOfTheProgramsReplaces)
{
    std::string expected = old_bytes;
    for (size_t n = 100; n < 108; ++n)
        expected.replace(n * RECORD_SIZE + UPLOADS_OFFSET, 2, std::string(2, '\0'));
    write_old_file("USERS.DAT", expected);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    Writer anew = start_writer(dir + "/USERS.DAT", 100, false, stop);
    Writer open_all_along = start_writer(dir + "/USERS.DAT", 104, true, stop);
    ::close(stop[0]);
    int16_t from = FROM, to = TO;
    for (int round = 0; round < ROUNDS; ++round) {
        const bool asked = round % 2 == 0;
        const Ran ran = run_program(dir, asked ? std::vector<std::string>{"-v", "--in-place", "USERS.DAT",
                                                                           std::to_string(from), std::to_string(to)}
                                               : std::vector<std::string>{"-v", "USERS.DAT", std::to_string(from),
                                                                          std::to_string(to)});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_NE(ran.err.find(", written in place ("), std::string::npos) << ran.err;
        expected = replaced(expected, from, to);
        std::swap(from, to);
    }
    ::close(stop[1]);
    const long writes[2] = {writes_of(anew), writes_of(open_all_along)};
    for (int w = 0; w < 2; ++w) {
        ASSERT_GE(writes[w], 0);
        for (size_t r = 0; r < 4; ++r) {
            const auto uploads = static_cast<uint16_t>(writes[w] / 4 + (static_cast<long>(r) < writes[w] % 4 ? 1 : 0));
            std::memcpy(expected.data() + (100 + 4 * static_cast<size_t>(w) + r) * RECORD_SIZE + UPLOADS_OFFSET,
                        &uploads, 2);
        }
    }
    EXPECT_TRUE(same_bytes(read_file("USERS.DAT"), expected)) << writes[0] << " and " << writes[1] << " writes";
    EXPECT_GT(writes[0] + writes[1], 0);
}

}  // namespace
}  // namespace userfile_test
