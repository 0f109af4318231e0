// The main menu: its window, the keys that move its bar, and what each
// entry does.
#include <sys/stat.h>

#include "tests/support/pick_list_rules.h"
#include "tests/support/transcript.h"
#include "tests/unit/shell_fixture.h"

namespace {

// Runs the whole program on scripted keys and judges it by the screens, events, counters and files
// it leaves. Most tests go through run_menu, where the run stops at the first key wait the script
// has no key for, so the last screen is what the user would be looking at. Tests that run the
// program several times call reset_program before each run, because the program's state is global.
// The records kept in users are the expected file contents, from which the replace tests work out
// their results.
const std::string SHADE = "░";

class MainMenu : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        users = make_users("users.dat", 150);
    }

    // The menu's run until the keys run out at the next key wait.
    void run_menu(const std::vector<int>& keys)
    {
        // Running out of keys is the normal end here; a program that exits by itself fails the
        // check. A failed ASSERT leaves only this helper, not the test that called it.
        script_keys(keys);
        const RunResult r = run({"users.dat"});
        ASSERT_TRUE(r.keys_ran_out()) << r.status << " " << r.message;
    }

    std::vector<UserRecord> users;
};

std::string menu_row(const std::string& inside)
{
    // The margins fill the row to 80 cells: 5 shaded, 56 of window (two borders around 54), 19
    // shaded.
    return repeat(SHADE, 5) + inside + repeat(SHADE, 19);
}

TEST_F(MainMenu, WindowEntriesAndBar)
{
    run_menu({});
    const ScreenShot& shot = last_screen();
    EXPECT_EQ(screen_row(shot, 7), menu_row("┌" + repeat("─", 54) + "┐"));
    // The spelling is part of what is checked. This entry is 54 characters long and sets the
    // window's inner width; the others are padded to it.
    EXPECT_EQ(screen_row(shot, 8), menu_row("│Search & replace sertain levels in the entier database│"));
    EXPECT_EQ(screen_row(shot, 9), menu_row("│Username search through the database" + repeat(" ", 18) + "│"));
    EXPECT_EQ(screen_row(shot, 10), menu_row("│Security search through the database" + repeat(" ", 18) + "│"));
    EXPECT_EQ(screen_row(shot, 11), menu_row("│Exit this fine & fast program !" + repeat(" ", 23) + "│"));
    EXPECT_EQ(screen_row(shot, 12), menu_row("└" + repeat("─", 54) + "┘"));
    EXPECT_EQ(screen_row(shot, 13), repeat(SHADE, 80));
    EXPECT_EQ(bar_entry(shot), 0);
    for (int row = 7; row <= 12; ++row) {
        EXPECT_EQ(shot.cells[row][5].attr, 15) << row;
        EXPECT_EQ(shot.cells[row][60].attr, 15) << row;
        EXPECT_EQ(shot.cells[row][61].attr, 15) << row;  // no shadow
    }
    EXPECT_EQ(shot.cells[13][7].attr, 15);
    // Six is the window depth while the menu waits. The later tests compare with it to show that
    // no window was left open.
    EXPECT_EQ(script_events().back().depth, 6);
}

TEST_F(MainMenu, KeysMoveTheBarWithoutChoosing)
{
    // Each rule counts its keys from a fresh menu, so the program is reset before every one.
    for (const PickRule& r : pick_list_rules()) {
        reset_program();
        run_menu(r.keys);
        EXPECT_EQ(bar_entry(last_screen()), r.bar) << r.name;
        EXPECT_EQ(script_events().back().depth, 6) << r.name;
        EXPECT_EQ(script_clock(), 150) << r.name;  // no operation began
    }
}

TEST_F(MainMenu, EscShowsTheMenuAgainWithTheBarOnTheFirstEntry)
{
    // The first step fills this and the third compares with it, so the steps have to be checked in
    // the order they are added.
    ScreenShot menu{};
    Transcript t;
    t.then("the menu", [&](const ScreenShot& s) { menu = s; });
    t.type({K_END}).then("the bar on the last entry", [](const ScreenShot& s) { EXPECT_EQ(bar_entry(s), 3); });
    t.type({K_ESC}).then("the menu again, as it first came", [&](const ScreenShot& s) {
        EXPECT_EQ(std::memcmp(&s, &menu, sizeof(ScreenShot)), 0);
    });
    run_menu(t.keys());
    // Two keys give three waits: one before each key and the one where the keys run out.
    ASSERT_EQ(script_key_wait_screens().size(), 3u);
    t.check();
    EXPECT_EQ(script_events().back().depth, 6);
    EXPECT_EQ(file_bytes("users.dat"), bytes_of(users));
}

// What the screen holds once an entry is chosen; row and col count from zero and mark where the
// prompt text starts.
struct EnterCase {
    int entry;
    int row, col;
    const char* shown;  // what the chosen operation asks
    int depth;
};

TEST_F(MainMenu, EnterStartsTheEntryUnderTheBar)
{
    // The replace prompt stands at the menu's own depth of 6, so only its text shows that it
    // started. The searches stand at 13.
    const EnterCase cases[] = {
        {0, 7, 56, " search on : ", 6},
        {1, 14, 3, "Enter the i.d. to search for : ", 13},
        {2, 14, 3, "Enter the i.d. to search for : ", 13},
    };
    for (const EnterCase& c : cases) {
        reset_program();
        run_menu(pick_entry(c.entry));
        EXPECT_EQ(screen_text(last_screen(), c.row, c.col, static_cast<int>(std::strlen(c.shown))), c.shown)
            << c.entry;
        EXPECT_EQ(script_events().back().depth, c.depth) << c.entry;
    }
    // The two searches differ in their prompt window's width only.
    reset_program();
    // Row 13 is the prompt window's top border, just above the text. Its right corner lies at
    // column 70 for the name search and 51 for the level search, which tells apart two entries
    // that have equal rows in the table.
    run_menu(pick_entry(1));
    EXPECT_EQ(screen_text(last_screen(), 13, 70, 1), "╗");
    reset_program();
    run_menu(pick_entry(2));
    EXPECT_EQ(screen_text(last_screen(), 13, 51, 1), "╗");
}

TEST_F(MainMenu, ExitEntryEndsTheProgramWithoutAQuestion)
{
    // Exit is reached by moving the bar or by its first letter. run_menu does not fit, since the
    // program must end before it asks for a key too many.
    for (const std::vector<int>& keys : {pick_entry(3), std::vector<int>{'e', K_ENTER}}) {
        reset_program();
        script_keys(keys);
        EXPECT_EQ(run({"users.dat"}).status, 0);
        EXPECT_EQ(quit, 1);
        // A confirming question would show up as one wait more than there are keys.
        EXPECT_EQ(key_waits(), static_cast<int>(keys.size()));
    }
}

struct OperationCase {
    const char* name;
    std::vector<int> keys;
};

TEST_F(MainMenu, AfterEachOperationTheMenuComesBackAsItWas)
{
    // Each list has to lead all the way back to the menu: the searches need one more key at the
    // end, the space, while a finished replace needs none.
    const OperationCase cases[] = {
        {"replace", pick_entry(0) + typed("10") + typed("20")},
        {"name search", pick_entry(1) + typed("no such user") + std::vector<int>{' '}},
        {"level search", pick_entry(2) + typed("77") + std::vector<int>{' '}},
        {"level search left early", pick_entry(2) + typed("10") + std::vector<int>{K_ESC, ' '}},
        {"replace after moving the bar", std::vector{K_END, K_HOME} + pick_entry(0) + typed("1") + typed("2")},
    };
    for (const OperationCase& c : cases) {
        reset_program();
        run_menu(c.keys);
        const std::vector<ScreenShot>& shots = script_key_wait_screens();
        // The first shot is the menu before any key and the last is the menu after the operation.
        EXPECT_EQ(std::memcmp(&shots.back(), &shots.front(), sizeof(ScreenShot)), 0) << c.name;
        EXPECT_EQ(bar_entry(shots.back()), 0) << c.name;
        EXPECT_EQ(script_events().back().depth, 6) << c.name;
    }
}

TEST_F(MainMenu, EscAtAReplacePromptCancelsAndTheMenuComesBack)
{
    const OperationCase cases[] = {
        {"first prompt", pick_entry(0) + std::vector<int>{'1', K_ESC}},
        {"second prompt", pick_entry(0) + typed("10") + std::vector<int>{'2', K_ESC}},
    };
    struct stat before;
    ASSERT_EQ(stat("users.dat", &before), 0);
    for (const OperationCase& c : cases) {
        reset_program();
        run_menu(c.keys);
        const std::vector<ScreenShot>& shots = script_key_wait_screens();
        ASSERT_EQ(shots.size(), c.keys.size() + 1) << c.name;
        EXPECT_EQ(std::memcmp(&shots.back(), &shots.front(), sizeof(ScreenShot)), 0) << c.name;
        EXPECT_EQ(bar_entry(shots.back()), 0) << c.name;
        EXPECT_EQ(script_events().back().depth, 6) << c.name;
        // No frames opened and no closing cascade: the clock stands where
        // the title screen left it.
        EXPECT_EQ(script_clock(), 150) << c.name;
        EXPECT_EQ(record, 0) << c.name;
        EXPECT_EQ(search_security, 0) << c.name;
        struct stat after;
        ASSERT_EQ(stat("users.dat", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(file_bytes("users.dat"), bytes_of(users)) << c.name;
        EXPECT_FALSE(exists("ZIM_KOR.OUT")) << c.name;  // replaces are written in place
    }
}

TEST_F(MainMenu, TwoReplacesInOneRunEachCountFromZero)
{
    // The expected teller: users at a reserved level are left out, though record counts them.
    long non_reserved = 0;
    for (const UserRecord& u : users)
        non_reserved += is_reserved_security(u.security) ? 0 : 1;
    // The second replace also meets the users the first one moved from 10 to 20, so its count
    // comes from this list.
    const std::vector<UserRecord> after_first = replaced(users, 10, 20);
    ASSERT_GT(count_level(users, 10), 0);

    run_menu(pick_entry(0) + typed("10") + typed("20") + pick_entry(0) + typed("20") + typed("30"));
    // With 150 users, a count carried over from the first replace would give 300.
    EXPECT_EQ(record, static_cast<long>(users.size()));
    EXPECT_EQ(teller, non_reserved);
    EXPECT_EQ(changed, count_level(after_first, 20));
    EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(after_first, 20, 30)));
}

TEST_F(MainMenu, ASearchLeftEarlyDoesNotShortenTheNextReplace)
{
    // The empty name text matches the first user; Esc there leaves the
    // user file at record 1.
    run_menu(pick_entry(1) + typed("") + std::vector<int>{K_ESC, ' '} + pick_entry(0) + typed("10") +
             typed("50"));
    // All 150 records must pass, though the search had stopped at record 1.
    EXPECT_EQ(record, static_cast<long>(users.size()));
    EXPECT_EQ(file_bytes("users.dat"), bytes_of(replaced(users, 10, 50)));
}

}  // namespace
