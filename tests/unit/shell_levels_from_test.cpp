// --levels-from as the whole program runs it: which records get the
// backup's level, and a restore killed or failing at any call of its run,
// after which a plain run finds the levels before it or after it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/child_process.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/flock_node.h"
#include "tests/support/lockless_node.h"
#include "tests/unit/shell_fixture.h"
#include "userfile/io_faults.h"
#include "4_in_place/journal.h"

namespace {

constexpr char USERS_DAT[] = "USERS.DAT";
constexpr char BACKUP[] = "BACKUP.DAT";
constexpr char NUMBERED_BACKUP[] = "USERS.DAT.~1~";
constexpr off_t UPLOADS_OFFSET = 124;  // a field the BBS changes, never the restore

class LevelsFrom : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        // A replace of 10 by 77 made the user file of the old one, which
        // the backup still is.
        backup_users = generate_users(300, 5);
        after = bytes_of(backup_users);
        before = bytes_of(replaced(backup_users, 10, 77));
        ASSERT_NE(before, after);
        write_bytes(BACKUP, after);
    }

    // The BBS's own write to one record, beside the restore's levels.
    static void change_as_bbs(const char* name)
    {
        const int fd = ::open(name, O_WRONLY);
        ASSERT_GE(fd, 0);
        const int16_t uploads = 4242;
        ASSERT_EQ(::pwrite(fd, &uploads, sizeof uploads, 7 * RECORD_SIZE + UPLOADS_OFFSET), 2);
        ::close(fd);
    }

    static std::string with_bbs_change(std::string bytes)
    {
        const int16_t uploads = 4242;
        std::memcpy(bytes.data() + 7 * RECORD_SIZE + UPLOADS_OFFSET, &uploads, sizeof uploads);
        return bytes;
    }

    RunResult restore(const char* option = "--backup=none")
    {
        return run({option, std::string("--levels-from=") + BACKUP, USERS_DAT});
    }

    // A replace of a level no record holds: it changes nothing of its
    // own, and first finishes whatever an interrupted run left.
    RunResult plain_run() { return run({USERS_DAT, "555", "556"}); }

    // After the plain run: the levels before the restore or after it, with
    // the BBS's change, and nothing of the runs left beside the files but a
    // backup the restore made, which holds the file as it was before it.
    // True when the backup is there.
    bool expect_before_or_after()
    {
        const std::string now = file_bytes(USERS_DAT);
        EXPECT_TRUE(now == with_bbs_change(before) || now == with_bbs_change(after));
        const std::vector<std::string> left = files_in(".");
        const std::vector<std::string> backed_up{BACKUP, USERS_DAT, NUMBERED_BACKUP};
        EXPECT_TRUE(left == (std::vector<std::string>{BACKUP, USERS_DAT}) || left == backed_up) << left.size();
        if (left == backed_up) {
            EXPECT_TRUE(file_bytes(NUMBERED_BACKUP) == before);
        }
        EXPECT_TRUE(file_bytes(BACKUP) == after);
        return left == backed_up;
    }

    std::vector<UserRecord> backup_users;
    std::string before, after;
};

// A user file of records users and its backup, which differ in the level
// of nine records in ten; kept gets the backup's users, whose levels a
// restore puts back.
void write_nine_in_ten_to_put_back(size_t records, std::vector<UserRecord>& kept)
{
    kept = generate_users(static_cast<long>(records), 5);
    std::vector<UserRecord> now = kept;
    for (size_t n = 0; n < records; ++n)
        if (n % 10 != 0) {
            kept[n].security = 10;
            now[n].security = 77;
        }
    ASSERT_TRUE(write_user_file(USERS_DAT, now));
    ASSERT_TRUE(write_user_file(BACKUP, kept));
    io_seam_reset();
}

UserRecord user_named(const char* name, int16_t level, int16_t uploads)
{
    UserRecord user{};
    std::memcpy(user.username, name, std::strlen(name));
    user.security = level;
    user.uploads = uploads;
    return user;
}

struct RecordCase {
    const char* what;
    UserRecord now;    // in the user file
    UserRecord kept;   // in the backup
    int16_t expected;  // the user file's level after the restore
};

// Each record the user file holds, beside the backup's record of the same
// number; every byte but the level must come through as the user file had it.
TEST_F(LevelsFrom, EachRecordGetsTheBackupsLevelOnlyWhenItIsTheSameUser)
{
    UserRecord trailing = user_named("Anne", 50, 1);
    trailing.username[6] = 'x';  // after the name's zero byte: no longer the same bytes
    const RecordCase cases[] = {
        {"a level the replace changed", user_named("Piet", 77, 1), user_named("Piet", 10, 2), 10},
        {"a level the same in both", user_named("Kees", 20, 1), user_named("Kees", 20, 2), 20},
        {"another user at that number", user_named("Jan", 77, 1), user_named("Joop", 10, 2), 77},
        {"the name's bytes after its end", trailing, user_named("Anne", 30, 2), 50},
        {"reserved in the user file (-1)", user_named("Gone", -1, 1), user_named("Gone", 10, 2), -1},
        {"reserved in the user file (-32000)", user_named("Gone", -32000, 1), user_named("Gone", 10, 2), -32000},
        {"-1 in the backup", user_named("Bram", 10, 1), user_named("Bram", -1, 2), -1},
        {"-32000 in the backup", user_named("Sara", 10, 1), user_named("Sara", -32000, 2), -32000},
        {"a level of the highest", user_named("Max", -32768, 1), user_named("Max", 32767, 2), 32767},
    };
    std::vector<UserRecord> now, kept, expected;
    for (const RecordCase& c : cases) {
        now.push_back(c.now);
        kept.push_back(c.kept);
        expected.push_back(c.now);
        expected.back().security = c.expected;
    }
    // A user the BBS added after the backup was made stays as it is.
    now.push_back(user_named("New", 77, 1));
    expected.push_back(now.back());
    ASSERT_TRUE(write_user_file(USERS_DAT, now));
    ASSERT_TRUE(write_user_file(BACKUP, kept));

    // The other user and the trailing bytes are left and counted.
    EXPECT_EQ(restore().status, 4);
    const std::string got = file_bytes(USERS_DAT);
    ASSERT_EQ(got.size(), expected.size() * RECORD_SIZE);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i < std::size(cases) ? cases[i].what : "added after the backup");
        EXPECT_EQ(got.substr(i * RECORD_SIZE, RECORD_SIZE), bytes_of({expected[i]}));
    }
    EXPECT_EQ(file_bytes(BACKUP), bytes_of(kept));

    // A user file shorter than the backup: restored for what it holds.
    ASSERT_TRUE(write_user_file(USERS_DAT, {cases[0].now}));
    reset_program();
    EXPECT_EQ(restore().status, 0);
    UserRecord restored = cases[0].now;
    restored.security = cases[0].kept.security;
    EXPECT_EQ(file_bytes(USERS_DAT), bytes_of({restored}));
}

TEST_F(LevelsFrom, AKillAtAnyCallThenAPlainRunGivesTheLevelsBeforeOrAfter)
{
    write_bytes(USERS_DAT, before);
    ASSERT_EQ(restore("--backup=numbered").status, 0);
    ASSERT_TRUE(file_bytes(USERS_DAT) == after);
    ASSERT_TRUE(file_bytes(NUMBERED_BACKUP) == before);
    const long calls = io_calls();
    int killed = 0, finished_by_plain_run = 0, backed_up = 0;
    for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        write_bytes(USERS_DAT, before);
        std::filesystem::remove(NUMBERED_BACKUP);
        reset_program();
        killed += in_child_process([&] {
                      io_before("", static_cast<int>(call), [] { ::kill(::getpid(), SIGKILL); });
                      return restore("--backup=numbered").status;
                  }) == 128 + SIGKILL;
        const bool pending = std::filesystem::exists(journal_path(std::filesystem::absolute(USERS_DAT)));
        change_as_bbs(USERS_DAT);
        reset_program();
        EXPECT_EQ(plain_run().status, 0);
        backed_up += expect_before_or_after();
        finished_by_plain_run += pending && file_bytes(USERS_DAT) == with_bbs_change(after);
    }
    EXPECT_GT(killed, calls / 2);
    EXPECT_GT(finished_by_plain_run, 0);  // some kills fell between the journal and its removal
    EXPECT_GT(backed_up, 0);
}

// Every checked call failing once, and from then on: a restore that says
// it is done has written every level; one that failed before its journal
// was whole left the file as it was; and a plain run after either finds
// the levels before or after.
TEST_F(LevelsFrom, AFailedCallLeavesTheLevelsBeforeOrAfter)
{
    FaultSweep sweep(EIO);
    sweep.run([&] {
        SCOPED_TRACE(sweep.label());
        write_bytes(USERS_DAT, before);
        reset_program();
        sweep.arm();
        const RunResult r = restore();
        sweep.disarm();
        const std::string now = file_bytes(USERS_DAT);
        const bool pending = std::filesystem::exists(journal_path(std::filesystem::absolute(USERS_DAT)));
        if (r.status == 0) {
            EXPECT_TRUE(now == after);
        }
        // Changed at all, the run says the restore is made (a warning, or
        // files that could not be had again after it), and what its
        // journal holds is in the file or still to come from it.
        const bool said_done = r.status == 0 || r.status == 4 || r.message.find(" was replaced, but then ") != std::string::npos;
        if (now != before) {
            EXPECT_TRUE(said_done && (now == after || pending)) << r.status << " " << r.message;
        }
        EXPECT_TRUE(sweep.faulty() || r.status == 0);
        change_as_bbs(USERS_DAT);
        reset_program();
        EXPECT_EQ(plain_run().status, 0);
        expect_before_or_after();
    });
}

// An I/O error once at any call of a restore or a replace in place, by a
// mapping and by two-byte writes: when the run ends the file holds the
// levels before it or all the levels after it, with no second run; a
// failed write or sync is followed at once by the writes again.
TEST_F(LevelsFrom, AnErrorOnceAtAnyCallLeavesTheLevelsBeforeOrAfterWhenTheRunEnds)
{
    std::string few_old = after, few_new;
    for (size_t n = 0; n * RECORD_SIZE < few_old.size(); ++n) {
        const int16_t level = n % 60 == 0 ? 33 : security_at(few_old, n) == 33 ? 35 : security_at(few_old, n);
        set_level(few_old, n, level);
    }
    few_new = replaced(few_old, 33, 34);
    const struct Case {
        const char* what;
        std::string old_bytes, new_bytes;
        std::vector<std::string> words;
        const char* means;  // what writes the levels, seen in a clean run
    } cases[] = {
        {"a restore", before, after, {"--backup=none", std::string("--levels-from=") + BACKUP, USERS_DAT}, "mmap"},
        {"a replace", after, before, {"--backup=none", USERS_DAT, "10", "77"}, "mmap"},
        {"a replace of five records", few_old, few_new, {"--backup=none", USERS_DAT, "33", "34"}, "pwrite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.old_bytes, c.new_bytes);
        FaultSweep sweep(EIO);
        bool clean = true;
        sweep.run([&] {
            if (sweep.persistent())
                return;
            SCOPED_TRACE(sweep.label());
            write_bytes(USERS_DAT, c.old_bytes);
            reset_program();
            sweep.arm();
            const RunResult r = run(c.words);
            if (clean) {
                EXPECT_GT(io_calls_by_kind()[c.means], 0);
                clean = false;
            }
            sweep.disarm();
            const std::string now = file_bytes(USERS_DAT);
            EXPECT_TRUE(now == c.old_bytes || now == c.new_bytes) << r.status << " " << r.message;
            if (r.status == 0) {
                EXPECT_TRUE(now == c.new_bytes);
            }
            EXPECT_TRUE(sweep.faulty() || r.status == 0);
            std::filesystem::remove(journal_path(std::filesystem::absolute(USERS_DAT)));
        });
    }
}

// A node of the BBS that takes no lock writes times_on all over the file
// before every look at the size, every mapping, every unmapping and every
// read and write of a restore that puts back the level of nine records in
// ten: not one of its writes is lost, and every level is the backup's.
TEST_F(LevelsFrom, ANodeThatTakesNoLockLosesNoWriteToARestore)
{
    constexpr size_t RECORDS = 80000;  // five windows, ten blocks of a megabyte
    std::vector<UserRecord> kept;
    ASSERT_NO_FATAL_FAILURE(write_nine_in_ten_to_put_back(RECORDS, kept));
    LocklessNode node(USERS_DAT, RECORDS);
    node.before_calls("fstat", 24);
    node.before_calls("statx", 24);
    for (const char* kind : {"pread", "read", "pwrite", "mmap", "munmap", "fsync"})
        node.before_calls(kind, 4);
    const RunResult r = restore();
    io_seam_reset();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(node.finish());
    EXPECT_GT(node.rounds(), 20);
    EXPECT_TRUE(file_bytes(USERS_DAT) == node.written_into(bytes_of(kept))) << node.rounds() << " rounds";
}

// A node of the BBS that takes flock for each write asks to write times_on
// all over the file before mappings, unmappings and syncs of a restore
// that puts back the level of nine records in ten: its first write waits
// for the restore, every round finds the record it watches with the
// backup's level, and not one of its writes is lost.
TEST_F(LevelsFrom, ANodeThatTakesFlockWaitsForARestoreAndLosesNoWrite)
{
    constexpr size_t RECORDS = 80000;  // five windows, ten blocks of a megabyte
    std::vector<UserRecord> kept;
    ASSERT_NO_FATAL_FAILURE(write_nine_in_ten_to_put_back(RECORDS, kept));
    FlockNode node(USERS_DAT, RECORDS, 1);
    for (const char* kind : {"mmap", "munmap", "fsync"})
        node.before_calls(kind, 4);
    const RunResult r = restore();
    io_seam_reset();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(node.finish());
    EXPECT_GT(node.rounds(), 8);
    EXPECT_EQ(node.answers().substr(0, 1), "W");
    EXPECT_EQ(node.levels_seen(), std::vector<int16_t>(static_cast<size_t>(node.rounds()), 10));
    EXPECT_TRUE(file_bytes(USERS_DAT) == node.written_into(bytes_of(kept))) << node.rounds() << " rounds";
}

}  // namespace
