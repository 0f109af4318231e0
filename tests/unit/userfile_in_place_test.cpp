// The commit in place: its list of changes, its journal, the levels it
// writes and the recovery of an interrupted one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/support/child_process.h"
#include "tests/unit/in_place_fixture.h"
#include "4_in_place/in_place.h"

namespace in_place_test {
namespace {

// A false from next_change may mean the end of the list or broken bytes, so damaged is read from
// the reader after the loop has run out. The changes read before any damage are still returned.
std::vector<LevelChange> read_all(const LevelChanges& changes, bool& damaged)
{
    std::vector<LevelChange> all;
    ChangeReader reader = read_changes(changes);
    for (LevelChange change; next_change(reader, change);)
        all.push_back(change);
    damaged = reader.damaged;
    return all;
}

TEST(LevelChangesTest, ReadBackAsAdded)
{
    // The list mixes neighbouring records with gaps, and levels that repeat the change before with
    // levels that differ. It also holds both ends of int16_t, a negative new level and record
    // numbers above 32 bits, where a narrower type would lose the number.
    const std::vector<LevelChange> added = {{0, 10, 20},           {1, 10, 20},      {2, -32768, 32767},
                                            {1000, -32768, 32767}, {1001, 10, 20},   {1ULL << 40, 5, -1},
                                            {(1ULL << 40) + 1, 5, -1}};
    LevelChanges changes;
    for (const LevelChange& change : added)
        ASSERT_TRUE(add_change(changes, change));
    // It starts out true, so the expectation below holds just when the reading itself has cleared
    // it.
    bool damaged = true;
    const std::vector<LevelChange> back = read_all(changes, damaged);
    EXPECT_FALSE(damaged);
    // A shorter list has to stop the test here, since the loop below indexes back by the positions
    // of added.
    ASSERT_EQ(back.size(), added.size());
    for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(back[i].record, added[i].record) << i;
        EXPECT_EQ(back[i].old_level, added[i].old_level) << i;
        EXPECT_EQ(back[i].new_level, added[i].new_level) << i;
    }
    EXPECT_EQ(changes.count, added.size());
}

TEST(LevelChangesTest, ARecordNotAfterTheLastIsRefused)
{
    LevelChanges changes;
    ASSERT_TRUE(add_change(changes, {5, 10, 20}));
    // The size is kept so that a refused change can be shown to add no bytes, not even part of an
    // entry; the count alone would not show that.
    const size_t size = changes.bytes.size();
    // Records have to rise strictly: after 5, both 5 again and 4 are refused. The third call does
    // rise, but 2^56 is past the highest record the list accepts.
    EXPECT_FALSE(add_change(changes, {5, 10, 20}));
    EXPECT_FALSE(add_change(changes, {4, 10, 20}));
    EXPECT_FALSE(add_change(changes, {1ULL << 56, 10, 20}));
    EXPECT_EQ(changes.count, 1u);
    EXPECT_EQ(changes.bytes.size(), size);
}

// A replace of one level over a million records is a byte a change.
TEST(LevelChangesTest, AMillionChangesTakeAMegabyte)
{
    LevelChanges changes;
    for (uint64_t n = 0; n < 1000000; ++n)
        add_change(changes, {n * 3, 10, 20});
    EXPECT_EQ(changes.count, 1000000u);
    // The 16 spare bytes leave room for what is not repeated, such as the levels of the first
    // change. At two bytes a change the list would take 2,000,000 bytes and fail here.
    EXPECT_LE(changes.bytes.size(), 1000000u + 16);
}

TEST(LevelChangesTest, BytesThatAreNoChangesAreDamaged)
{
    const std::vector<std::vector<uint8_t>> cases = {
        {0x00},                                                        // no levels for the first change
        {0x01, 10, 0},                                                 // levels cut short
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // a gap past 64 bits
        {0x81},                                                        // a gap cut short
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 10, 0, 20, 0},  // a record past 2^56
    };
    for (const auto& bytes : cases) {
        ChangeReader reader = read_changes(bytes.data(), bytes.size());
        LevelChange change;
        // The list is drained because damage may lie behind changes that read well; the flag is
        // final once next_change has returned false.
        while (next_change(reader, change)) {
        }
        EXPECT_TRUE(reader.damaged) << bytes.size();
    }
}

TEST(JournalName, LiesBesideTheUserFileWithATailTheCopiesCleanUpNeverTakes)
{
    EXPECT_EQ(journal_path("/srv/bbs/USERS.DAT"), "/srv/bbs/.USERS.DAT.zim_kor-journal");
    EXPECT_EQ(journal_path("USERS.DAT"), ".USERS.DAT.zim_kor-journal");
    EXPECT_EQ(directory_of("/srv/bbs/USERS.DAT"), "/srv/bbs");
    EXPECT_EQ(directory_of("/USERS.DAT"), "/");
    EXPECT_EQ(directory_of("USERS.DAT"), ".");
    // The clean-up of copies goes by a tail of six characters. What follows the common prefix here
    // is "journal", seven characters, so a journal that recovery still needs is not swept away as
    // a leftover copy.
    const std::string tail = std::string(JOURNAL_TAIL).substr(std::strlen(".zim_kor-"));
    EXPECT_NE(tail.size(), 6u);
}

// Records of a file of 1200, with its first and last, two runs of neighbours and wide gaps. Other
// tests name 0, 600 and 1100 from this list, so taking one of them out changes what those tests
// check.
const std::vector<size_t> SPREAD = {0, 3, 4, 5, 600, 601, 1100, 1199};

// Changes close enough together to go through a mapping of the file,
// with a few far apart among them.
std::vector<size_t> dense()
{
    // This gives 203 records: 0 and 2, then the 200 from 100 to 1095 in steps of five, which lie
    // 640 bytes apart, and 1199.
    std::vector<size_t> at = {0, 2};
    for (size_t n = 100; n < 1100; n += 5)
        at.push_back(n);
    at.push_back(1199);
    return at;
}

// A named set of record numbers whose levels the commit is to change; the name marks the failing
// round in the test output.
struct Layout {
    const char* name;
    std::vector<size_t> at;
};
// The table copies SPREAD while it is being initialised, so it has to stand below it: within one
// source file such objects are set up in the order they are defined.
const std::vector<Layout> LAYOUTS = {{"spread", SPREAD}, {"dense", dense()}};

TEST_F(InPlace, OnlyTheLevelsChangeAndTheFileKeepsItsInodeAndNames)
{
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        // The round before left its descriptor open, and make_user_file sets fd anew.
        if (fd >= 0)
            ::close(fd);
        // link() fails with EEXIST when the name is taken, so the second name of the last round
        // has to go first.
        std::filesystem::remove(dir.file("SECOND.DAT"));
        const std::string old_bytes = levels_file(1200, layout.at);
        make_user_file(old_bytes);
        ::chmod(path.c_str(), 0640);
        // A second name for the same inode. A commit that wrote a new file and renamed it over the
        // first name would leave the old levels under this one, which the read of SECOND.DAT below
        // would show.
        ASSERT_EQ(::link(path.c_str(), dir.file("SECOND.DAT").c_str()), 0);
        const struct stat before = stat_of(fd);
        const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
        EXPECT_EQ(result.failed, InPlaceStep::done);
        EXPECT_EQ(result.writes.written, layout.at.size());
        EXPECT_EQ(result.writes.left, 0u);
        const std::string now = read_file(path);
        EXPECT_EQ(now, replaced(old_bytes, FROM, TO));
        EXPECT_EQ(read_file(dir.file("SECOND.DAT")), now);
        const struct stat after = stat_of(fd);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // With the two names accounted for, this also shows that neither the journal nor a
        // temporary file is left in the directory.
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"SECOND.DAT", "USERS.DAT"}));
    }
}

// Levels close together are stored through a shared mapping of their
// window of the file, its pages with changes made writable first, with no
// write call at all; lone changes write their own two bytes, and nothing
// is mapped for them. Where no mapping can be had, dense levels go by
// two-byte writes too; where the pages cannot be made writable first,
// each store faults its own in. Nothing between the levels changes.
TEST_F(InPlace, DenseLevelsAreStoredThroughAMappingAndSparseOnesWrittenAlone)
{
    std::vector<size_t> every_record;
    for (size_t n = 0; n < 20000; n += 1 + (n == 0))
        every_record.push_back(n);
    const long all = static_cast<long>(every_record.size());
    struct Case {
        const char* what;
        long records;
        std::vector<size_t> at;
        const char* refused;  // a call that fails every time, or nullptr
        long pwrites, mappings, prefaults;
    } const cases[] = {
        {"spread", 1200, SPREAD, nullptr, static_cast<long>(SPREAD.size()), 0, 0},
        {"dense", 1200, dense(), nullptr, 0, 1, 3},            // three runs of pages
        {"every record", 20000, every_record, nullptr, 0, 2, 2},  // two windows of 2 MiB
        {"every record, no mapping", 20000, every_record, "mmap", all, 2, 0},
        {"every record, no prefault", 20000, every_record, "madvise", 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (fd >= 0)
            ::close(fd);
        const std::string old_bytes = levels_file(c.records, c.at);
        make_user_file(old_bytes);
        io_seam_reset();
        if (c.refused != nullptr)
            io_fail_named(c.refused, 1, c.refused == std::string("mmap") ? ENODEV : EINVAL, true);
        const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
        EXPECT_EQ(result.failed, InPlaceStep::done);
        EXPECT_EQ(result.writes.written, c.at.size());
        EXPECT_EQ(read_file(path), replaced(old_bytes, FROM, TO));
        std::map<std::string, long> calls = io_calls_by_kind();
        EXPECT_EQ(calls["pwrite"], c.pwrites);
        EXPECT_EQ(calls["mmap"], c.mappings);
        EXPECT_EQ(calls["munmap"], c.pwrites > 0 ? 0 : c.mappings);
        EXPECT_EQ(calls["madvise"], c.prefaults);
    }
}

TEST_F(InPlace, NoChangesWriteNothing)
{
    const std::string old_bytes = levels_file(10, {});
    make_user_file(old_bytes);
    io_fail_call(1, EIO);  // any checked call at all would fail
    EXPECT_EQ(commit_in_place(fd, path, changes_of(old_bytes)).failed, InPlaceStep::done);
    // The count catches a call whose failure the commit might have ignored, and shows that not
    // even a journal was begun for an empty list.
    EXPECT_EQ(io_calls(), 0);
    EXPECT_EQ(read_file(path), old_bytes);
}

TEST_F(InPlace, AJournalLeftStandingIsNeverOverwritten)
{
    const std::string old_bytes = levels_file(50, {7});
    make_user_file(old_bytes);
    // The content is no journal at all: that the name exists is enough to stop the commit. A
    // standing journal may be the one means of finishing an interrupted commit, so it must not be
    // replaced.
    write_whole(journal, "someone's", 0600);
    const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
    EXPECT_EQ(result.failed, InPlaceStep::journal);
    EXPECT_EQ(result.error, EEXIST);
    EXPECT_FALSE(result.user_file_touched);
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(read_file(journal), "someone's");
}

// A failure before the first level leaves the file as it was and no
// journal. A failed write or sync of the levels is followed at once by
// the writes again and a sync, and only when those fail too does the
// journal stay, to finish the replace in the next run.
TEST_F(InPlace, AFailedStepIsRolledForwardAtOnceOrSaysWhetherTheUserFileWasTouched)
{
    struct Case {
        const char* layout;
        const char* call;
        int nth;
        bool persistent;
        InPlaceStep step;
        bool touched;
    };
    const std::vector<Case> cases = {
        {"spread", "write", 2, false, InPlaceStep::journal, false},
        {"spread", "fsync", 1, false, InPlaceStep::journal, false},
        {"spread", "fsync", 2, false, InPlaceStep::journal, false},
        {"spread", "pwrite", 2, false, InPlaceStep::done, true},
        {"spread", "statx", 2, false, InPlaceStep::done, true},
        {"spread", "fsync", 3, false, InPlaceStep::done, true},
        {"dense", "munmap", 1, false, InPlaceStep::done, true},
        {"dense", "fsync", 3, false, InPlaceStep::done, true},
        {"spread", "pwrite", 2, true, InPlaceStep::levels, true},
        {"dense", "fsync", 3, true, InPlaceStep::sync, true},
        {"spread", "unlink", 1, false, InPlaceStep::journal_removal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.call + " " + std::to_string(c.nth) +
                     (c.persistent ? " and on" : ""));
        const std::string old_bytes = levels_file(1200, c.layout == std::string("dense") ? dense() : SPREAD);
        if (fd >= 0)
            ::close(fd);
        std::filesystem::remove(journal);
        make_user_file(old_bytes);
        io_seam_reset();
        io_fail_named(c.call, c.nth, EIO, c.persistent);
        const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
        io_seam_reset();
        EXPECT_EQ(result.failed, c.step);
        EXPECT_EQ(result.error, c.step == InPlaceStep::done ? 0 : EIO);
        EXPECT_EQ(result.user_file_touched, c.touched);
        const bool journal_stays = c.touched && c.step != InPlaceStep::done;
        const struct stat user = stat_of(fd);
        EXPECT_EQ(look_at_journal(path, user).state, journal_stays ? JournalState::complete : JournalState::absent);
        if (!journal_stays) {
            EXPECT_EQ(read_file(path), c.touched ? replaced(old_bytes, FROM, TO) : old_bytes);
        }
        const RecoveryResult recovery = recover_in_place(fd, path);
        EXPECT_EQ(recovery.outcome, journal_stays ? Recovery::rolled_forward : Recovery::nothing_pending);
        EXPECT_EQ(read_file(path), c.touched ? replaced(old_bytes, FROM, TO) : old_bytes);
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// A sync that failed is never taken as done: the levels are written again
// before the next one, also where a record holds the new level already,
// so the next sync has them to write out.
TEST_F(InPlace, AFailedSyncIsFollowedByTheLevelsWrittenAgain)
{
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        if (fd >= 0)
            ::close(fd);
        const std::string old_bytes = levels_file(1200, layout.at);
        make_user_file(old_bytes);
        io_seam_reset();
        io_fail_named("fsync", 3, EIO);
        long stores_before_the_next_sync = -1;
        io_before("fsync", 4, [&] {
            const std::map<std::string, long> calls = io_calls_by_kind();
            stores_before_the_next_sync = calls.count("pwrite") ? calls.at("pwrite") : 0;
            stores_before_the_next_sync += calls.count("munmap") ? calls.at("munmap") : 0;
        });
        const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
        const std::map<std::string, long> calls = io_calls_by_kind();
        io_seam_reset();
        EXPECT_EQ(result.failed, InPlaceStep::done);
        EXPECT_EQ(result.writes.written, layout.at.size());
        EXPECT_EQ(result.writes.already, 0u);
        // Twice each: before the failed sync and before the next.
        const long once = layout.name == std::string("dense") ? 1 : static_cast<long>(layout.at.size());
        EXPECT_EQ(stores_before_the_next_sync, 2 * once);
        EXPECT_EQ(read_file(path), replaced(old_bytes, FROM, TO));
    }
}

// A journal written for the file, and kept aside as its bytes.
std::string journal_bytes_for(int fd, const std::string& path, const LevelChanges& changes)
{
    // The descriptor returned by write_journal is what holds the journal. It has to be closed
    // before the caller looks at recovery, which would otherwise leave the journal to its holder.
    const int journal = write_journal(path, stat_of(fd), changes);
    EXPECT_GE(journal, 0);
    ::close(journal);
    return read_file(journal_path(path));
}

TEST_F(InPlace, AJournalCutShortIsIncompleteAndRemovedLeavingTheFileAsItWas)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    const std::string whole = journal_bytes_for(fd, path, changes_of(old_bytes));
    // The uncut journal is shown to be complete first, so the cut alone accounts for the states
    // below.
    EXPECT_EQ(look_at_journal(path, stat_of(fd)).state, JournalState::complete);
    // Each length is tried, from an empty file to one byte short of the whole, so no cut may pass
    // for a complete journal or for a damaged one.
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        // Mode 0600 matters: a journal that others can read is classed as not_ours. The file is
        // made again each time because the recovery has removed it.
        write_whole(journal, whole.substr(0, length), 0600);
        EXPECT_EQ(look_at_journal(path, stat_of(fd)).state, JournalState::incomplete);
        const RecoveryResult recovery = recover_in_place(fd, path);
        // Removing it loses nothing, because the commit writes its first level after the journal
        // is complete and synced. An incomplete journal therefore means that the user file is
        // still the old one.
        EXPECT_EQ(recovery.outcome, Recovery::incomplete_removed);
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_EQ(read_file(path), old_bytes);
    }
}

// What the next run refuses: the file and the journal stay as they are.
TEST_F(InPlace, AJournalForAnotherFileOrDamagedOrNotOursIsRefused)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    const std::string whole = journal_bytes_for(fd, path, changes_of(old_bytes));
    std::string flipped = whole;
    flipped[60] = static_cast<char>(flipped[60] ^ 1);
    std::string longer = whole + "x";
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::function<void()> undo;
        JournalState state;
    };
    const std::string other = dir.file("OTHER.DAT");
    std::vector<Case> cases = {
        {"another inode",
         [&] {
             write_whole(other, old_bytes);
             const int other_fd = ::open(other.c_str(), O_RDWR);
             journal_bytes_for(other_fd, other, changes_of(old_bytes));
             ::close(other_fd);
             std::filesystem::rename(journal_path(other), journal);
         },
         [] {}, JournalState::other_file},
        {"a bad checksum", [&] { write_whole(journal, flipped, 0600); }, [] {}, JournalState::damaged},
        {"bytes after its end", [&] { write_whole(journal, longer, 0600); }, [] {}, JournalState::damaged},
        {"not a journal", [&] { write_whole(journal, "#!/bin/sh\n" + whole, 0600); }, [] {}, JournalState::damaged},
        {"readable by others", [&] { write_whole(journal, whole, 0600); ::chmod(journal.c_str(), 0644); }, [] {},
         JournalState::open_to_others},
        {"a symbolic link",
         [&] {
             write_whole(dir.file("elsewhere"), whole, 0600);
             std::filesystem::create_symlink(dir.file("elsewhere"), journal);
         },
         [] {}, JournalState::link},
        {"a second name",
         [&] {
             write_whole(journal, whole, 0600);
             std::filesystem::create_hard_link(journal, dir.file("second"));
         },
         [&] { std::filesystem::remove(dir.file("second")); }, JournalState::more_names},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, [] {}, JournalState::not_regular},
        {"a reserved old level, checksum and all",
         [&] {
             LevelChanges reserved;
             add_change(reserved, {1, SECURITY_RESERVED_B, TO});
             journal_bytes_for(fd, path, reserved);
         },
         [] {}, JournalState::impossible},
        {"a record past the file's end, checksum and all",
         [&] {
             LevelChanges past;
             add_change(past, {1200, FROM, TO});
             journal_bytes_for(fd, path, past);
         },
         [] {}, JournalState::impossible},
    };
    // Another user's, even one this runner may not read: said as such.
    if (::geteuid() == 0)
        cases.push_back({"another user's",
                         [&] {
                             write_whole(journal, whole, 0600);
                             ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
                         },
                         [] {}, JournalState::other_owner});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(journal);
        c.setup();
        const std::string before = read_file(path);
        const bool fifo = c.state == JournalState::not_regular;
        const std::string journal_before = fifo ? "" : read_file(journal);
        EXPECT_EQ(look_at_journal(path, stat_of(fd)).state, c.state);
        const RecoveryResult recovery = recover_in_place(fd, path);
        EXPECT_EQ(recovery.outcome, Recovery::refused);
        EXPECT_EQ(recovery.journal_state, c.state);
        // The line names the journal, says the file is left, and what to do.
        const std::string line = recovery_reason(recovery, path);
        EXPECT_NE(line.find(journal), std::string::npos) << line;
        EXPECT_NE(line.find("the file is left as it is: "), std::string::npos) << line;
        EXPECT_NE(line.find("move " + journal + " away"), std::string::npos) << line;
        if (fifo) {
            EXPECT_NE(line.find("is a FIFO, not a journal"), std::string::npos) << line;
        }
        EXPECT_EQ(read_file(path), before);
        if (!fifo) {
            EXPECT_EQ(read_file(journal), journal_before);
        }
        c.undo();
    }
}

TEST_F(InPlace, AJournalHeldByALiveRunIsLeftToIt)
{
    const std::string old_bytes = levels_file(100, {7, 9});
    make_user_file(old_bytes);
    // The descriptor stays open across the recovery and stands for the live run. The hold counts
    // even within one process, and it wins although the journal is complete and could be rolled
    // forward.
    const int held = write_journal(path, stat_of(fd), changes_of(old_bytes));
    ASSERT_GE(held, 0);
    const RecoveryResult recovery = recover_in_place(fd, path);
    EXPECT_EQ(recovery.outcome, Recovery::held);
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_TRUE(std::filesystem::exists(journal));
    ::close(held);
}

// A writer of the bulletin-board system that changes a record after the
// scan: its own process, run just before the first level is read back.
void bbs_writes(const std::string& path, size_t n, int16_t level)
{
    // The seam's hooks call this in the middle of a commit, and a process of its own shares no
    // lock or open file made there.
    const int status = in_child_process([&] {
        const int writer = ::open(path.c_str(), O_WRONLY);
        const char city[] = "Changed by the BBS";
        // Records are 128 bytes, with the level at 46 and the city at 62. For record 600 the
        // writes go to 76846 and 76862; the city takes 19 bytes with its closing zero.
        const bool done = writer >= 0 && ::pwrite(writer, &level, 2, static_cast<off_t>(n * 128 + 46)) == 2 &&
                          ::pwrite(writer, city, sizeof city, static_cast<off_t>(n * 128 + 62)) == sizeof city;
        return done ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
}

// Builds the expected file from a copy, so calls can be nested for several records. It must make
// the same two changes as bbs_writes.
std::string as_bbs_left_it(std::string bytes, size_t n, int16_t level)
{
    const char city[] = "Changed by the BBS";
    set_level(bytes, n, level);
    std::memcpy(bytes.data() + n * 128 + 62, city, sizeof city);
    return bytes;
}

TEST_F(InPlace, ARecordTheBbsChangedAfterTheScanStaysAsTheBbsLeftIt)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    // The list of changes is built from the old bytes, and the hook runs just before the commit
    // first reads a level back. Record 600 then holds 77 and not the old level the list gives for
    // it, so it has to be skipped.
    io_before("pread", 1, [&] { bbs_writes(path, 600, 77); });
    const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
    EXPECT_EQ(result.failed, InPlaceStep::done);
    // A record left alone is counted but is no failure: the commit still ends in done.
    EXPECT_EQ(result.writes.left, 1u);
    // The city must survive as well, which shows that the commit writes levels and not whole
    // records from an earlier read.
    EXPECT_EQ(read_file(path), as_bbs_left_it(replaced(old_bytes, FROM, TO), 600, 77));
}

TEST_F(InPlace, ARollForwardLeavesARecordTheBbsChangedSinceTheCrash)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    const int status = in_child_process([&] {
        // Armed inside the child, so the parent's own calls are not affected. SIGKILL cannot be
        // caught and no clean-up runs, so the journal stays behind with two level writes made.
        io_before("pwrite", 3, [] { ::raise(SIGKILL); });
        commit_in_place(fd, path, changes_of(old_bytes));
        return 0;
    });
    // in_child_process reports a death by signal as 128 plus its number, here 137.
    ASSERT_EQ(status, 128 + SIGKILL);
    // Record 1100 now holds neither the old nor the new level of the journal, which is how the
    // roll forward can tell that someone else wrote it.
    bbs_writes(path, 1100, 77);
    bbs_writes(path, 0, 55);  // already written before the crash: the BBS's change stays too
    const RecoveryResult recovery = recover_in_place(fd, path);
    EXPECT_EQ(recovery.outcome, Recovery::rolled_forward);
    EXPECT_EQ(read_file(path),
              as_bbs_left_it(as_bbs_left_it(replaced(old_bytes, FROM, TO), 1100, 77), 0, 55));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// The roll-forward's own write fails before it reaches the levels the
// killed run wrote: its second pass counts them as there before it, and
// writes only the rest.
TEST_F(InPlace, ARollForwardWhoseWriteFailedCountsWhatTheKilledRunWrote)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    const int status = in_child_process([&] {
        io_before("pwrite", 6, [] { ::raise(SIGKILL); });
        commit_in_place(fd, path, changes_of(old_bytes));
        return 0;
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    io_seam_reset();
    io_fail_named("pwrite", 2, EIO);
    const RecoveryResult recovery = recover_in_place(fd, path);
    io_seam_reset();
    EXPECT_EQ(recovery.outcome, Recovery::rolled_forward);
    EXPECT_EQ(recovery.writes.already, 5u);
    EXPECT_EQ(recovery.writes.written, SPREAD.size() - 5);
    EXPECT_EQ(read_file(path), replaced(old_bytes, FROM, TO));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// Another process cuts the file short, or makes it longer, just before
// the levels are stored: the records still there are written as ever,
// nothing past the new end, the appended ones left alone, and the records
// gone counted.
TEST_F(InPlace, AFileCutShortOrGrownByAnotherProcessDuringTheWritesNeverStopsThem)
{
    constexpr long RECORDS = 20000;  // two windows of the file
    constexpr long CUT_TO = 10000;   // in the first, within a page: its last levels are past the end, yet no fault
    std::vector<size_t> every_record;
    for (size_t n = 0; n < RECORDS; n += 1 + (n == 0))
        every_record.push_back(n);
    const std::string old_bytes = levels_file(RECORDS, every_record);
    const std::string appended(3 * RECORD_SIZE, 'N');
    struct Case {
        const char* what;
        std::function<int()> other;
        std::string after;
        uint64_t gone;
    } const cases[] = {
        {"cut short", [&] { return ::truncate(path.c_str(), CUT_TO * RECORD_SIZE); },
         replaced(old_bytes, FROM, TO).substr(0, CUT_TO * RECORD_SIZE), RECORDS - CUT_TO},
        {"grown",
         [&] {
             const int other = ::open(path.c_str(), O_WRONLY | O_APPEND);
             return other >= 0 && ::write(other, appended.data(), appended.size()) ==
                                      static_cast<ssize_t>(appended.size()) ? 0 : 1;
         },
         replaced(old_bytes, FROM, TO) + appended, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (fd >= 0)
            ::close(fd);
        make_user_file(old_bytes);
        io_seam_reset();
        // Between the look at the size and the mapping: stores into the
        // pages the file no longer reaches fault, and are counted gone.
        io_before("mmap", 1, [&] { EXPECT_EQ(in_child_process(c.other), 0); });
        const InPlaceResult result = commit_in_place(fd, path, changes_of(old_bytes));
        EXPECT_EQ(result.failed, InPlaceStep::done) << std::strerror(result.error);
        EXPECT_EQ(result.writes.gone, c.gone);
        EXPECT_EQ(result.writes.written + result.writes.gone, every_record.size());
        EXPECT_TRUE(read_file(path) == c.after) << read_file(path).size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// Killed once its journal was whole, then the BBS appends a user: the
// next run finishes the replace, and the new user is left as it came.
TEST_F(InPlace, ARecoveryAfterAKillAndAnAppendedRecordFinishesTheReplace)
{
    const std::string old_bytes = levels_file(1200, SPREAD);
    make_user_file(old_bytes);
    const int status = in_child_process([&] {
        io_before("pwrite", 1, [] { ::raise(SIGKILL); });
        commit_in_place(fd, path, changes_of(old_bytes));
        return 0;
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::string appended = old_bytes.substr(0, RECORD_SIZE);
    set_level(appended, 0, FROM);  // the level searched for, yet no change of the journal's
    ASSERT_EQ(in_child_process([&] {
                  const int bbs = ::open(path.c_str(), O_WRONLY | O_APPEND);
                  return ::write(bbs, appended.data(), appended.size()) == RECORD_SIZE ? 0 : 1;
              }),
              0);
    const RecoveryResult recovery = recover_in_place(fd, path);
    EXPECT_EQ(recovery.outcome, Recovery::rolled_forward) << recovery_reason(recovery, path);
    EXPECT_EQ(recovery.writes.written, SPREAD.size());
    EXPECT_TRUE(read_file(path) == replaced(old_bytes, FROM, TO) + appended);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// After a kill anywhere, recovery gives the old file or the whole new
// one, and leaves no journal.
void expect_old_or_new_after_recovery(int fd, const std::string& path, const std::string& old_bytes,
                                      const std::string& new_bytes, bool& saw_old, bool& saw_new)
{
    const RecoveryResult recovery = recover_in_place(fd, path);
    EXPECT_TRUE(recovery.outcome == Recovery::nothing_pending || recovery.outcome == Recovery::incomplete_removed ||
                recovery.outcome == Recovery::rolled_forward)
        << recovery_reason(recovery, path);
    const std::string now = read_file(path);
    EXPECT_TRUE(now == old_bytes || now == new_bytes);
    saw_old = saw_old || now == old_bytes;
    saw_new = saw_new || now == new_bytes;
    EXPECT_EQ(files_in(directory_of(path)), std::vector<std::string>{"USERS.DAT"});
}

// Runs body in a child killed just before its call'th checked call; true
// when it ran to its end instead.
bool ran_through(long call, const std::function<void()>& body)
{
    // When call is higher than the number of checked calls in body, the kill is not reached and
    // the child exits with 0, which ends the caller's loop. The reset drops the counts the child
    // got from its parent.
    const int status = in_child_process([&] {
        io_seam_reset();
        io_before("", static_cast<int>(call), [] { ::raise(SIGKILL); });
        body();
        return 0;
    });
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    return status == 0;
}

TEST_F(InPlace, AKillAtEveryCallOfTheCommitEndsOldOrNewAfterRecovery)
{
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        if (fd >= 0)
            ::close(fd);
        const std::string old_bytes = levels_file(1200, layout.at);
        const std::string new_bytes = replaced(old_bytes, FROM, TO);
        const LevelChanges changes = changes_of(old_bytes);
        make_user_file(old_bytes);
        bool saw_old = false, saw_new = false;
        long call = 1;
        // Each pass kills one call later, recovers and puts the old bytes back. A killed process
        // leaves its writes in the page cache, so this tests the order of the steps, not what a
        // loss of power would keep.
        for (; !ran_through(call, [&] { commit_in_place(fd, path, changes); }); ++call) {
            SCOPED_TRACE(call);
            expect_old_or_new_after_recovery(fd, path, old_bytes, new_bytes, saw_old, saw_new);
            overwrite(path, old_bytes);
        }
        // The loop ends at one more than the number of checked calls. The bound guards against a
        // seam that counts nothing, with which the first pass would run through and prove little.
        EXPECT_GT(call, 15);
        EXPECT_TRUE(saw_old);
        EXPECT_TRUE(saw_new);
        // The last pass was not killed, so the commit alone must have brought the file to its new
        // state.
        EXPECT_EQ(read_file(path), new_bytes);
    }
}

TEST_F(InPlace, AKillAtEveryCallOfTheRecoveryEndsNewAfterTheNextRecovery)
{
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        if (fd >= 0)
            ::close(fd);
        const std::string old_bytes = levels_file(1200, layout.at);
        const std::string new_bytes = replaced(old_bytes, FROM, TO);
        make_user_file(old_bytes);
        // Killed at the user file's sync: a complete journal, the levels
        // written or not, as the page cache has them.
        const int status = in_child_process([&] {
            io_before("fsync", 3, [] { ::raise(SIGKILL); });
            commit_in_place(fd, path, changes_of(old_bytes));
            return 0;
        });
        ASSERT_EQ(status, 128 + SIGKILL);
        ASSERT_EQ(look_at_journal(path, stat_of(fd)).state, JournalState::complete);
        // Half of it written, as a crash of the machine might leave it.
        std::string half = new_bytes.substr(0, new_bytes.size() / 2) + old_bytes.substr(old_bytes.size() / 2);
        overwrite(path, half);
        // Kept because each recovery removes the journal, while each pass has to start from the
        // same half-written file and complete journal.
        const std::string journal_bytes = read_file(journal);
        bool saw_old = false, saw_new = false;
        long call = 1;
        for (; !ran_through(call, [&] { recover_in_place(fd, path); }); ++call) {
            SCOPED_TRACE(call);
            expect_old_or_new_after_recovery(fd, path, old_bytes, new_bytes, saw_old, saw_new);
            overwrite(path, half);
            write_whole(journal, journal_bytes, 0600);
        }
        EXPECT_GT(call, 8);
        // From a complete journal there is no way back: a recovery killed at any call must still
        // end in the new file.
        EXPECT_FALSE(saw_old);
        EXPECT_TRUE(saw_new);
        EXPECT_EQ(read_file(path), new_bytes);
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// A bulletin-board system's writers beside a loop of replaces in place:
// one opens the file anew for each write and waits for the lock, one
// keeps it open and writes through the same descriptor. Each counts the
// uploads of its own records up; a write that landed anywhere but in the
// user file would be missing from the count.
constexpr int WRITES = 150;

void lock_whole(int fd, short type)
{
    // Zeroed, start and length cover the file from its beginning to its end however far it grows,
    // and the pid is 0 as these locks require. They belong to the open file description, so
    // closing another descriptor of the same file, as read_file does in the replace loop, does not
    // drop them.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

int bbs_writer(const std::string& path, size_t first, bool keeps_open)
{
    // The writer opens the file itself even when it keeps it open. The descriptor inherited
    // through fork shares the test's lock and would not shut the replaces out.
    int fd = keeps_open ? ::open(path.c_str(), O_RDWR) : -1;
    for (int i = 0; i < WRITES; ++i) {
        if (!keeps_open)
            fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            return 1;
        lock_whole(fd, F_WRLCK);
        // The writes go round four records, with the counter at byte 124. For first 1000 and i 5
        // that is record 1001, at offset 128252.
        const off_t at = static_cast<off_t>((first + static_cast<size_t>(i) % 4) * 128 + 124);
        int16_t uploads = 0;
        // The read, the increment and the write happen under one lock, so each upload builds on
        // the one before.
        if (::pread(fd, &uploads, 2, at) != 2)
            return 1;
        ++uploads;
        if (::pwrite(fd, &uploads, 2, at) != 2)
            return 1;
        lock_whole(fd, F_UNLCK);
        if (!keeps_open)
            ::close(fd);
    }
    return 0;
}

TEST_F(InPlace, NoWriteOfTheBbsIsLostToALoopOfReplaces)
{
    std::string old_bytes = levels_file(1200, dense());
    for (size_t n = 1000; n < 1008; ++n)
        std::memset(old_bytes.data() + n * 128 + 124, 0, 2);
    make_user_file(old_bytes);
    ChildProcess anew([&] { return bbs_writer(path, 1000, false); });
    ChildProcess open_all_along([&] { return bbs_writer(path, 1004, true); });
    int16_t from = FROM, to = TO;
    std::string bytes, expected = old_bytes;
    do {
        lock_whole(fd, F_WRLCK);
        bytes = read_file(path);
        ASSERT_EQ(commit_in_place(fd, path, changes_of(bytes, from, to)).failed, InPlaceStep::done);
        lock_whole(fd, F_UNLCK);
        expected = replaced(expected, from, to);
        std::swap(from, to);
    } while (!(anew.has_ended() && open_all_along.has_ended()));
    EXPECT_EQ(anew.finish(), 0);
    EXPECT_EQ(open_all_along.finish(), 0);
    for (size_t n = 1000; n < 1008; ++n) {
        const auto uploads = static_cast<int16_t>(WRITES / 4 + (n % 4 < WRITES % 4 ? 1 : 0));
        std::memcpy(expected.data() + n * 128 + 124, &uploads, 2);
    }
    EXPECT_TRUE(read_file(path) == expected);
}

}  // namespace
}  // namespace in_place_test
