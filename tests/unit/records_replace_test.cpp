// The security level search and replace, batch and interactive, end to end
// on small user files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "records/screen_windows.h"
#include "shell/zim_kor.h"
#include "1_plan/commit_plan.h"
#include "userfile/io_faults.h"
#include "userfile/io_seam.h"
#include "userfile/file_globals.h"
#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

// Two users of level 10, one of 20, and one of each reserved level.
const std::vector<UserRecord> FIVE_USERS = {
    user("ANNE", 10), user("BOB", -1), user("CAROL", 20), user("DAVE", 10), user("ERIC", -32000),
};

// The levels window's interior: screen rows 7 and 8, columns 56 to 75.
std::string levels_row(int row)
{
    return screen_text(7 + row, 56, 20);
}

std::string levels_row(const ScreenShot& shot, int row)
{
    return screen_text(shot, 7 + row, 56, 20);
}

class Replace : public RecordScreens {
protected:
    ReplaceEnd run_batch(int16_t from, int16_t to, const RecordFilter& narrowing = {})
    {
        batch_run = 1;
        search_security = from;
        replace_security = to;
        record = 0;
        outcome = search_replace(test_options, narrowing);
        return outcome.end;
    }

    ReplaceOutcome outcome;

    // What the caller does after every run.
    static void close_nine()
    {
        for (int i = 0; i < 9; ++i)
            wclose();
    }
};

TEST_F(Replace, BatchRunCopiesReplacesAndCommits)
{
    open_user_file(FIVE_USERS);
    run_batch(10, 30);

    EXPECT_EQ(teller, 3);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(file_bytes(), bytes_of(replaced(FIVE_USERS, 10, 30)));
    EXPECT_EQ(file_bytes("ZIM_KOR.OUT"), "");  // a fresh work file for the next run
    EXPECT_EQ(window_state.total, 9);

    EXPECT_EQ(levels_row(0), pad(" Original : [10]", 20));
    EXPECT_EQ(levels_row(1), pad(" New      : [30]", 20));
    EXPECT_EQ(screen_attr(7, 77), 8);  // the levels window's shadow
    // The last record shown is DAVE, the fourth: ERIC's reserved level
    // kept him off the form. The values are blanked after every record.
    EXPECT_EQ(form_row(0), pad(" record number : [0004]", FORM_WIDTH));
    EXPECT_EQ(form_row(2), pad(" Username   :", FORM_WIDTH));
    EXPECT_EQ(form_row(5), pad(" Security   :", FORM_WIDTH));
    EXPECT_EQ(form_row(13), pad(" Items processed : [0003]   changed : [0002]", FORM_WIDTH));
    EXPECT_EQ(screen_attr(7, 51), 8);  // the form's shadow

    // No key is asked for; the seven frames open 50 ms apart, each on top
    // of the last.
    EXPECT_EQ(key_waits(), 0);
    EXPECT_EQ(pauses(), std::vector<int>(7, 50));
    int depth = 2;
    for (const ScriptEvent& e : script_events()) {
        if (e.kind == ScriptEventKind::Pause) {
            EXPECT_EQ(e.depth, depth++);
        }
    }
}

// Narrowed, the form shows only the records that pass, and its counters
// count them alone; the others are copied as they are.
TEST_F(Replace, ANarrowedBatchRunShowsAndCountsOnlyTheRecordsThatPass)
{
    RecordFilter first_three;
    std::string fault;
    ASSERT_TRUE(parse_record_list("1-3", first_three.records, fault));
    first_three.records_typed = "1-3";
    RecordFilter dave;
    dave.name_text = dave.name_typed = "dav";
    const struct {
        const RecordFilter& narrowing;
        const char* last_shown;
        const char* counters;
        std::vector<size_t> changed;
    } cases[] = {
        // BOB's reserved level keeps him off the form; DAVE lies outside.
        {first_three, " record number : [0003]", " Items processed : [0002]   changed : [0001]", {0}},
        {dave, " record number : [0004]", " Items processed : [0001]   changed : [0001]", {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_shown);
        reset_test_userfile();
        program_reset();
        script_reset();
        open_user_file(FIVE_USERS);
        ASSERT_EQ(run_batch(10, 30, c.narrowing), ReplaceEnd::replaced);
        EXPECT_EQ(form_row(0), pad(c.last_shown, FORM_WIDTH));
        EXPECT_EQ(form_row(13), pad(c.counters, FORM_WIDTH));
        std::vector<UserRecord> expected = FIVE_USERS;
        for (size_t i : c.changed)
            expected[i].security = 30;
        EXPECT_EQ(file_bytes(), bytes_of(expected));
    }
}

TEST_F(Replace, ReplaceOneShowsTheRecordAsReadThenChangesIt)
{
    wopen(6, 3, 21, 50, 1, 15, 14);
    draw_form(REPLACE_FORM);
    search_security = 10;
    replace_security = 30;
    record = 7;
    TheUser = user("ANNE", 10);
    LevelChanges noted;
    ReplaceRun run(nullptr, noted);
    replace_one(run);
    EXPECT_EQ(TheUser.security, 30);
    EXPECT_EQ(form_row(0), pad(" record number : [0007]", FORM_WIDTH));
    EXPECT_EQ(form_row(2), pad(" Username   :  ANNE", FORM_WIDTH));
    EXPECT_EQ(form_row(5), pad(" Security   :  10", FORM_WIDTH));
    EXPECT_EQ(form_row(13), pad(" Items processed : [0001]   changed : [0001]", FORM_WIDTH));

    for (int16_t reserved : {int16_t(-1), int16_t(-32000)}) {
        SCOPED_TRACE(reserved);
        search_security = reserved;
        record = 8;
        TheUser = user("BOB", reserved);
        const UserRecord before = TheUser;
        std::vector<std::string> screen;
        for (int r = 0; r < 25; ++r)
            screen.push_back(screen_row(r));
        replace_one(run);
        EXPECT_EQ(std::memcmp(&TheUser, &before, sizeof before), 0);
        EXPECT_EQ(teller, 1);
        EXPECT_EQ(changed, 1);
        for (int r = 0; r < 25; ++r)
            EXPECT_EQ(screen_row(r), screen[r]) << "row " << r;
    }
}

TEST_F(Replace, AMillionChangedDoesNotScrollTheForm)
{
    wopen(6, 3, 21, 50, 1, 15, 14);
    draw_form(REPLACE_FORM);
    search_security = 10;
    teller = 999999;
    changed = 999999;
    record = 1000001;
    TheUser = user("ANNE", 10);
    LevelChanges noted;
    ReplaceRun run(nullptr, noted);
    replace_one(run);
    EXPECT_EQ(form_row(0), pad(" record number : [1000001", FORM_WIDTH));
    EXPECT_EQ(form_row(13), pad(" Items processed : [1000000 changed : 1000000", FORM_WIDTH));
}

TEST_F(Replace, EqualLevelsCountAsChangedAndLeaveTheBytes)
{
    open_user_file(FIVE_USERS);
    run_batch(10, 10);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(file_bytes(), bytes_of(FIVE_USERS));
}

TEST_F(Replace, ReservedLevelsLandAndAreThenPassedOver)
{
    open_user_file(FIVE_USERS);
    run_batch(10, -1);
    const std::vector<UserRecord> after = replaced(FIVE_USERS, 10, -1);
    EXPECT_EQ(file_bytes(), bytes_of(after));

    // Now three users hold -1 and one -32000; searching either finds none.
    for (int16_t reserved : {int16_t(-1), int16_t(-32000)}) {
        SCOPED_TRACE(reserved);
        close_nine();
        run_batch(reserved, 20);
        EXPECT_EQ(teller, 1);  // CAROL alone is shown
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(file_bytes(), bytes_of(after));
        EXPECT_EQ(form_row(0), pad(" record number : [0003]", FORM_WIDTH));
    }
}

TEST_F(Replace, EmptyFileKeepsTheBracketsBlank)
{
    open_user_file({});
    run_batch(10, 30);
    EXPECT_EQ(teller, 0);
    EXPECT_EQ(form_row(0), pad(" record number : [    ]", FORM_WIDTH));
    EXPECT_EQ(form_row(13), pad(" Items processed : [    ]   changed : [    ]", FORM_WIDTH));
    EXPECT_TRUE(std::filesystem::exists(USER_FILE));
    EXPECT_EQ(file_bytes(), "");
    EXPECT_EQ(window_state.total, 9);
}

TEST_F(Replace, CountsPast9999TakeFiveDigitsAndPast32767KeepCounting)
{
    const std::vector<UserRecord> users(32769, user("U", 10));
    open_user_file(users);
    run_batch(10, 20);
    EXPECT_EQ(teller, 32769);
    EXPECT_EQ(changed, 32769);
    EXPECT_EQ(form_row(0), pad(" record number : [32769", FORM_WIDTH));
    EXPECT_EQ(form_row(13), pad(" Items processed : [32769   changed : [32769", FORM_WIDTH));
    EXPECT_EQ(file_bytes(), bytes_of(replaced(users, 10, 20)));
}

struct LevelsCase {
    int16_t from, to;
    const char* row0;
    const char* row1;
};

TEST_F(Replace, SixCharacterLevelScrollsTheLevelsWindow)
{
    // " Original : [-12345]" fills the 20 columns exactly and the wrap
    // scrolls the window.
    const LevelsCase cases[] = {
        {-12345, 5, "", " New      : [05]"},
        {10, -12345, " New      : [-12345]", ""},
        {-12345, -23456, " New      : [-23456]", ""},
    };
    for (const LevelsCase& c : cases) {
        SCOPED_TRACE(c.row0);
        kit_reset();
        reset_test_userfile();
        open_user_file(FIVE_USERS);
        run_batch(c.from, c.to);
        EXPECT_EQ(levels_row(0), pad(c.row0, 20));
        EXPECT_EQ(levels_row(1), pad(c.row1, 20));
        EXPECT_EQ(screen_text(6, 55, 1), "╔");  // the window itself stays put
        EXPECT_EQ(screen_text(9, 55, 1), "╚");
    }
}

TEST_F(Replace, RecordsAcrossTheBufferEdgeAndAPartialTailComeThroughWhole)
{
    // One record starts 4 bytes before the end of the first block of the
    // file buffers.
    const long per_block = static_cast<long>(FILE_BUFFER_SIZE / RECORD_SIZE);
    ASSERT_EQ(FILE_BUFFER_SIZE % RECORD_SIZE, 4u);
    std::vector<UserRecord> users;
    for (long i = 0; i < per_block + 6; ++i)
        users.push_back(user("USER " + std::to_string(i), static_cast<int16_t>(i % 3 == 0 ? 10 : 20)));
    const std::string tail = "a partial record of 50 bytes, kept as it stood...";
    open_user_file(users, tail);
    run_batch(10, 30);
    EXPECT_EQ(teller, per_block + 6);
    EXPECT_EQ(changed, (per_block + 6 + 2) / 3);
    EXPECT_EQ(file_bytes(), bytes_of(replaced(users, 10, 30)) + tail);
}

struct PromptCase {
    const char* what;
    std::vector<int> keys;
    int16_t search, replace;
    const char* row0;  // the levels window at the last key
    const char* row1;
};

TEST_F(Replace, InteractiveRunAsksForBothLevels)
{
    const PromptCase cases[] = {
        {"Backspace and a third character", typed("10") + typed("2\b305"), 10, 30, " search on : 10",
         " replace with : 30"},
        {"Enter at once and letters give 0", typed("") + typed("ab"), 0, 0, " search on : ",
         " replace with : ab"},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        program_reset();
        script_reset();
        open_user_file(FIVE_USERS);
        script_keys(c.keys);
        search_replace(test_options);
        EXPECT_EQ(search_security, c.search);
        EXPECT_EQ(replace_security, c.replace);
        EXPECT_EQ(key_waits(), static_cast<int>(c.keys.size()));
        const ScreenShot& last = script_key_wait_screens().back();
        EXPECT_EQ(levels_row(last, 0), pad(c.row0, 20));
        EXPECT_EQ(levels_row(last, 1), pad(c.row1, 20));
        EXPECT_EQ(screen_attr(7, 56), 14);
        EXPECT_EQ(file_bytes(), bytes_of(replaced(FIVE_USERS, c.search, c.replace)));
        EXPECT_EQ(window_state.total, 9);
    }
}

TEST_F(Replace, FailedCommitInteractiveSaysSoAndLeavesTheFile)
{
    open_user_file(FIVE_USERS);
    script_keys(typed("10") + typed("30") + std::vector<int>{' '});
    io_fail_named("write", 1, ENOSPC);  // the first block's write to the work file
    const CommitResult commit = search_replace(test_options).commit;

    EXPECT_EQ(file_bytes(), bytes_of(FIVE_USERS));
    ASSERT_FALSE(commit.error.empty());
    const ScreenShot& box = script_key_wait_screens().back();
    const std::string rows = screen_text(box, 12, 7, 66) + "|" + screen_text(box, 13, 7, 66);
    EXPECT_NE(rows.find("USER FILE NOT CHANGED!!"), std::string::npos) << rows;
    EXPECT_NE(rows.find(commit.error), std::string::npos) << rows;
    EXPECT_NE(rows.find("No space left on device"), std::string::npos) << rows;
    EXPECT_EQ(box.cells[12][7].attr, 79);
    // The box is gone after its key, and the caller's nine windows remain.
    EXPECT_EQ(window_state.total, 9);
    EXPECT_EQ(screen_row(12).find("NOT CHANGED"), std::string::npos);
    EXPECT_EQ(form_row(13), pad(" Items processed : [0003]   changed : [0002]", FORM_WIDTH));
}

// A replace refused before its scan shows no record and leaves the file;
// one done with a warning says both that it is done and the risk.
TEST_F(Replace, ARefusedOrRiskyReplaceSaysSoInItsBox)
{
    const struct {
        const char* what;
        bool lock_elsewhere;
        const char* fault;
        int nth;
        const char* title;
        const char* reason;
        bool replaced_file;
    } cases[] = {
        {"a lock held by another program", true, nullptr, 0, "USER FILE NOT CHANGED!!",
         "the user file is in use by another program (waited 0.1 seconds)", false},
        {"a directory that cannot be synced", false, "fsync", 3, "USER FILE REPLACED", "the directory was not synced: a power cut may undo the replace", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_test_userfile();
        script_reset();
        kit_reset();
        test_options.mode = CommitMode::rename;  // the directory synced after the rename
        open_user_file(FIVE_USERS);
        int holder = -1;
        if (c.lock_elsewhere) {
            holder = ::open(USER_FILE, O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
        }
        if (c.fault != nullptr)
            io_fail_named(c.fault, c.nth, EIO);
        script_keys(typed("10") + typed("30") + std::vector<int>{' '});
        test_options.lock_patience = std::chrono::milliseconds{100};
        search_replace(test_options);
        io_seam_reset();
        if (holder >= 0)
            ::close(holder);
        EXPECT_EQ(file_bytes(), bytes_of(c.replaced_file ? replaced(FIVE_USERS, 10, 30) : FIVE_USERS));
        const ScreenShot& box = script_key_wait_screens().back();
        const std::string rows = screen_text(box, 12, 7, 66) + "|" + screen_text(box, 13, 7, 66);
        EXPECT_NE(rows.find(c.title), std::string::npos) << rows;
        EXPECT_NE(rows.find(c.reason), std::string::npos) << rows;
        EXPECT_EQ(teller, c.replaced_file ? 3 : 0);  // refused: not one record scanned
        EXPECT_EQ(window_state.total, 9);
        close_nine();
    }
}

TEST_F(Replace, FailedCommitInBatchEndsTheProgram)
{
    open_user_file(FIVE_USERS);
    io_fail_named("write", 1, ENOSPC);
    EXPECT_EQ(run_batch(10, 30), ReplaceEnd::refused);
    try {
        RunReport report;
        as_the_program_ends([&] { end_not_changed(EXIT_NOT_CHANGED, outcome.commit.error, report); });
        ADD_FAILURE() << "went on";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, EXIT_NOT_CHANGED);
        EXPECT_EQ(e.message, "zim_kor: USERS.DAT not changed: journal: No space left on device");
    }
    EXPECT_EQ(file_bytes(), bytes_of(FIVE_USERS));
    EXPECT_FALSE(std::filesystem::exists("ZIM_KOR.OUT"));
    EXPECT_EQ(key_waits(), 0);
}

}  // namespace

// The changed levels are noted as the scan passes them, in record order,
// the reserved records never among them: what a commit writing only the
// changed levels would write.
TEST_F(Replace, TheScanNotesEveryChangedLevelInRecordOrder)
{
    open_user_file(FIVE_USERS);
    run_batch(10, 30);

    std::vector<std::tuple<uint64_t, int16_t, int16_t>> noted;
    ChangeReader reader = read_changes(outcome.scanned.changes);
    for (LevelChange change; next_change(reader, change);)
        noted.emplace_back(change.record, change.old_level, change.new_level);
    EXPECT_FALSE(reader.damaged);
    using Change = std::tuple<uint64_t, int16_t, int16_t>;
    EXPECT_EQ(noted, (std::vector<Change>{{0, 10, 30}, {3, 10, 30}}));
    close_nine();
}

namespace {

// Descriptors of this process on files that no longer have a name.
int nameless_files_open()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        count += !error && target.size() > 10 && target.ends_with(" (deleted)") ? 1 : 0;
    }
    return count;
}

std::vector<int> nameless_at_pauses;

// The old user file's last close, which may wait for its blocks to be
// discarded, comes in the closing windows' first pause, never before it.
TEST_F(Replace, TheReplacedFileIsLastClosedInTheFirstClosingPause)
{
    test_options.mode = CommitMode::rename;  // only a rename leaves the old file without a name
    open_user_file(FIVE_USERS);
    run_batch(10, 30);
    EXPECT_EQ(nameless_files_open(), 1);
    nameless_at_pauses.clear();
    script_on_pause([] { nameless_at_pauses.push_back(nameless_files_open()); });
    const size_t events_before = script_events().size();
    close_cascade(SEARCH_REPLACE_WINDOWS, SEARCH_REPLACE_CLOSE_MS);
    EXPECT_EQ(nameless_at_pauses, std::vector<int>(SEARCH_REPLACE_WINDOWS, 0));
    EXPECT_EQ(pauses(), std::vector<int>(pauses().size() - SEARCH_REPLACE_WINDOWS, 50) +
                            std::vector<int>(SEARCH_REPLACE_WINDOWS, SEARCH_REPLACE_CLOSE_MS));
    EXPECT_EQ(script_events().size(), events_before + SEARCH_REPLACE_WINDOWS);
    EXPECT_EQ(file_bytes(), bytes_of(replaced(FIVE_USERS, 10, 30)));
}

}  // namespace

// Written in place, the records are never copied and no work file is
// made at all; a rename commit has every record in its work file.
TEST_F(Replace, InPlaceTheScanCopiesNoRecord)
{
    const struct {
        CommitMode mode;
        bool work_file;
        size_t copied;
    } cases[] = {{CommitMode::in_place, false, 0}, {CommitMode::rename, true, 5 * RECORD_SIZE}};
    for (const auto& c : cases) {
        test_options.mode = c.mode;
        open_user_file(FIVE_USERS);
        bool work_file = !c.work_file;
        size_t copied = 99;
        // The first sync of any commit comes after the scan.
        io_before("fsync", 1, [&] {
            work_file = std::filesystem::exists("ZIM_KOR.OUT");
            copied = work_file ? file_bytes("ZIM_KOR.OUT").size() : 0;
        });
        run_batch(10, 30);
        EXPECT_EQ(work_file, c.work_file);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(file_bytes(), bytes_of(replaced(FIVE_USERS, 10, 30)));
        close_nine();
    }
}
