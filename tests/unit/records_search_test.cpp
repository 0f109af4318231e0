// The user search by name text and by level: prompt, matches, keys at a
// match, the closing box and the windows' cascade.
#include "tests/support/transcript.h"
#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

constexpr SearchBy NAME = SearchBy::name;
constexpr SearchBy LEVEL = SearchBy::level;

// A 31-byte name with no zero byte: with its password it would read
// "...XSMITH", but the name alone ends in "XSMI".
UserRecord name_into_password()
{
    UserRecord u = user(std::string(28, 'X') + "SMI", 20);
    set_text(u.password, "TH");
    return u;
}

UserRecord with_downloads(UserRecord u, int16_t downloads)
{
    u.downloads = downloads;
    return u;
}

const std::vector<UserRecord> SEVEN_USERS = {
    with_downloads(user("John SMITH", 10), 4500),
    user("mary jones", 20),
    name_into_password(),
    with_downloads(user("Peter Goldsmith", 10), 7),
    user("", 10),
    user("Kees", -1),
    user("Henk", 0),
};

const std::string KEY_BOX_ROW = "║   press ESC to quit  ║";      // screen row 7, columns 54-77
const std::string CLOSING_BOX_ROW = "║     NOT FOUND!!    ║";     // screen row 7, columns 55-76

class Search : public RecordScreens {
protected:
    void SetUp() override
    {
        RecordScreens::SetUp();
        open_user_file(SEVEN_USERS);
    }

    // Runs the search; the keys must be exactly the ones it asks for.
    static void run(SearchBy by, const std::vector<int>& keys)
    {
        script_keys(keys);
        search_users(by);
    }

    // The same with the keys of a transcript, whose screens are then checked.
    static void run(SearchBy by, const Transcript& t)
    {
        run(by, t.keys());
        EXPECT_EQ(script_key_wait_screens().size(), t.keys().size());  // no key left, none more asked for
        t.check();
    }

    static bool is_key_box(const ScreenShot& shot) { return screen_text(shot, 7, 54, 24) == KEY_BOX_ROW; }
    static bool is_closing_box(const ScreenShot& shot) { return screen_text(shot, 7, 55, 22) == CLOSING_BOX_ROW; }

    // The record numbers on the form at each match's key box.
    static std::vector<long> matches_shown()
    {
        std::vector<long> out;
        for (const ScreenShot& shot : script_key_wait_screens())
            if (is_key_box(shot))
                out.push_back(std::stol(screen_text(shot, FORM_TOP, FORM_LEFT + 18, 5)));
        return out;
    }

    static std::vector<int> answer(int matches)
    {
        return std::vector<int>(static_cast<size_t>(matches) + 1, ' ');  // and the closing box
    }
};

TEST_F(Search, NameSearchWalksThroughTheMatches)
{
    Transcript t;
    t.type(script_text("smith"));
    t.then("the prompt, before its Enter: black on light grey over the form", [](const ScreenShot& s) {
        EXPECT_EQ(screen_text(s, 14, 2, 69), "║" + pad("Enter the i.d. to search for : smith", 67) + "║");
        EXPECT_EQ(s.cells[14][3].attr, 112);
        EXPECT_EQ(s.cells[13][2].attr, 112);
        EXPECT_EQ(s.cells[14][71].attr, 8);
    });
    t.type({K_ENTER}).then("the first match, with the key box beside the form", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 0), pad(" record number : [0001]  search : smith", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 2), pad(" Username   :  John SMITH", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 9), pad(" Downl ever :  4500", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 11), pad(" Time used  :  32767", FORM_WIDTH));
        EXPECT_TRUE(is_key_box(s));
        EXPECT_EQ(s.cells[7][58].attr, 14);
        EXPECT_EQ(s.cells[7][78].attr, 8);
    });
    // A name holding the text in its middle, and a shorter number where
    // the first match had a longer one.
    t.type({' '}).then("the second match", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 0), pad(" record number : [0004]  search : smith", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 2), pad(" Username   :  Peter Goldsmith", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 9), pad(" Downl ever :  7", FORM_WIDTH));
    });
    t.type({' '});
    t.then("the closing box after the last record, whose number stays shown", [](const ScreenShot& s) {
        EXPECT_TRUE(is_closing_box(s));
        EXPECT_EQ(form_row(s, 0), pad(" record number : [0007]  search : smith", FORM_WIDTH));
        for (int c = 61; c <= 71; ++c)
            EXPECT_EQ(s.cells[7][c].attr, 206) << c;
        EXPECT_EQ(s.cells[7][56].attr, 79);
        EXPECT_EQ(s.cells[8][56].attr, 79);
    });
    t.type({' '});
    run(NAME, t);
    EXPECT_EQ(matches_shown(), (std::vector<long>{1, 4}));
}

TEST_F(Search, WindowsOpenAndCloseInTheirRhythm)
{
    run(NAME, typed("zzz") + answer(0));
    // Seven 50 ms frames (the first refused: nothing open yet), then seven
    // 25 ms closes taking the form and the six frames down.
    std::vector<int> expected(7, 50);
    expected.insert(expected.end(), 7, 25);
    EXPECT_EQ(pauses(), expected);
    std::vector<int> depths;
    for (const ScriptEvent& e : script_events())
        if (e.kind == ScriptEventKind::Pause)
            depths.push_back(e.depth);
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(window_state.total, 0);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(screen_row(r), std::string(80, ' ')) << r;
}

TEST_F(Search, LeavesTheCallersWindowsAlone)
{
    wopen(0, 0, 24, 79, 5, 15, 15);
    run(NAME, typed("zzz") + answer(0));
    EXPECT_EQ(window_state.total, 1);
}

struct NameCase {
    const char* text;
    std::vector<long> matches;
};

TEST_F(Search, NameTest)
{
    const NameCase cases[] = {
        {"SMITH", {1, 4}},
        {"MITH", {1, 4}},        // in the middle of a name
        {"RY JO", {2}},          // lower case stored, upper case typed
        {"xsmi", {3}},           // a name without a zero byte, up to its 31st byte
        {"xsmith", {}},          // ... and never on into the password
        {"Kees", {6}},
        {"Henk ", {}},           // the zero after a name is no blank
        {"zzz", {}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        script_reset();
        reopen_user_file();
        run(NAME, typed(c.text) + answer(static_cast<int>(c.matches.size())));
        EXPECT_EQ(matches_shown(), c.matches);
        EXPECT_TRUE(is_closing_box(script_key_wait_screens().back()));
    }
}

TEST_F(Search, EscAtAMatchEndsTheScanAndStillShowsTheClosingBox)
{
    run(NAME, typed("smith") + std::vector<int>{K_ESC, ' '});
    EXPECT_EQ(matches_shown(), std::vector<long>{1});
    const ScreenShot& last = script_key_wait_screens().back();
    EXPECT_TRUE(is_closing_box(last));
    EXPECT_EQ(form_row(last, 0), pad(" record number : [0001]  search : smith", FORM_WIDTH));
    EXPECT_EQ(window_state.total, 0);
}

TEST_F(Search, ExtendedKeyAtAMatchAnswersTheNextOneAtOnce)
{
    // Down arrives as 0, which goes on, then its scan code, which answers
    // the second match without a wait.
    Transcript t;
    t.type(typed("smith")).then("the first match", [](const ScreenShot& s) { EXPECT_TRUE(is_key_box(s)); });
    t.type({K_DOWN}).then("the closing box, over the second match", [](const ScreenShot& s) {
        EXPECT_TRUE(is_closing_box(s));
        EXPECT_EQ(form_row(s, 2), pad(" Username   :  Peter Goldsmith", FORM_WIDTH));
    });
    t.type({' '});
    run(NAME, t);
}

TEST_F(Search, ExtendedKeyAtTheLastMatchAnswersTheClosingBox)
{
    run(LEVEL, typed("-1") + std::vector<int>{K_F1});
    EXPECT_EQ(key_waits(), 4);
    EXPECT_EQ(matches_shown(), std::vector<long>{6});
    EXPECT_EQ(window_state.total, 0);
}

TEST_F(Search, EmptyFileOpensTheClosingBoxAtOnce)
{
    reset_test_userfile();
    open_user_file({});
    run(NAME, typed("x") + answer(0));
    const ScreenShot& last = script_key_wait_screens().back();
    EXPECT_EQ(key_waits(), 3);
    EXPECT_TRUE(is_closing_box(last));
    EXPECT_EQ(form_row(last, 0), pad(" record number : [    ]  search : x", FORM_WIDTH));
}

TEST_F(Search, TheTextStopsAt31Characters)
{
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32
    const std::string prompt = pad("Enter the i.d. to search for : " + text.substr(0, 31), 67);
    Transcript t;
    t.type(script_text(text.substr(0, 31))).then("31 characters typed", [&](const ScreenShot& s) {
        EXPECT_EQ(screen_text(s, 14, 3, 67), prompt);
    });
    t.type(script_text(text.substr(31))).then("the 32nd refused", [&](const ScreenShot& s) {
        EXPECT_EQ(screen_text(s, 14, 3, 67), prompt);
    });
    t.type({K_ENTER}).then("the closing box: on the form the text wraps from the last column onto row 1",
                           [](const ScreenShot& s) {
                               EXPECT_EQ(form_row(s, 0), " record number : [0007]  search : ABCDEFGHIJKL");
                               EXPECT_EQ(form_row(s, 1), pad("MNOPQRSTUVWXYZ01234", FORM_WIDTH));
                           });
    t.type(answer(0));
    run(NAME, t);
}

TEST_F(Search, LevelSearch)
{
    // A third character is ignored: 105 searches for 10.
    Transcript t;
    t.type(script_text("105")).then("the prompt, holding two characters", [](const ScreenShot& s) {
        EXPECT_EQ(screen_text(s, 14, 2, 50), "║" + pad("Enter the i.d. to search for : 10", 48) + "║");
    });
    t.type({K_ENTER}).then("the first match", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 0), pad(" record number : [0001]  search : 10", FORM_WIDTH));
        EXPECT_EQ(form_row(s, 5), pad(" Security   :  10", FORM_WIDTH));
    });
    t.type({' ', ' '}).then("the third match, whose empty name blanks the second's", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 2), pad(" Username   :", FORM_WIDTH));
    });
    t.type({' ', ' '});
    run(LEVEL, t);
    EXPECT_EQ(matches_shown(), (std::vector<long>{1, 4, 5}));
}

TEST_F(Search, LevelSearchListsReservedLevels)
{
    Transcript t;
    t.type(typed("-1")).then("the match", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 5), pad(" Security   :  -1", FORM_WIDTH));
    });
    t.type(answer(1));
    run(LEVEL, t);
    EXPECT_EQ(matches_shown(), std::vector<long>{6});
}

TEST_F(Search, EscAtThePromptSearchesForTheEmptyText)
{
    // Every user with a name, all but the fifth.
    Transcript t;
    t.type({'a', 'b', K_ESC}).then("the first match, of the empty text", [](const ScreenShot& s) {
        EXPECT_EQ(form_row(s, 0), pad(" record number : [0001]  search :", FORM_WIDTH));
    });
    t.type(answer(6));
    run(NAME, t);
    EXPECT_EQ(matches_shown(), (std::vector<long>{1, 2, 3, 4, 6, 7}));
}

TEST_F(Search, EscAtTheLevelPromptSearchesForLevelZeroUpToTheLastRecord)
{
    run(LEVEL, std::vector<int>{'2', K_ESC} + answer(1));
    EXPECT_EQ(matches_shown(), std::vector<long>{7});
    const ScreenShot& last = script_key_wait_screens().back();
    EXPECT_TRUE(is_closing_box(last));
    EXPECT_EQ(form_row(last, 0), pad(" record number : [0007]  search : 0", FORM_WIDTH));
    EXPECT_EQ(form_row(last, 2), pad(" Username   :  Henk", FORM_WIDTH));
}

}  // namespace

namespace {

// Whole records in one block of the user file's buffer; the next one
// straddles two blocks.
constexpr long PER_BLOCK = static_cast<long>(FILE_BUFFER_SIZE / RECORD_SIZE);

// Over blocks the scan takes whole, with frames at every record or seldom:
// each match is shown with its own number and record, the closing box with
// the last record's number, and Esc leaves record at the match.
TEST_F(Search, MatchesAcrossBlocksShowTheirOwnNumbersAndRecords)
{
    const long last = 3 * PER_BLOCK + 2;
    const std::vector<long> wanted = {1, PER_BLOCK, PER_BLOCK + 1, 2 * PER_BLOCK + 5, last};
    std::vector<UserRecord> users;
    for (long n = 1; n <= last; ++n) {
        const bool match = std::find(wanted.begin(), wanted.end(), n) != wanted.end();
        users.push_back(user((match ? "FOUND " : "USER ") + std::to_string(n), 10));
    }
    for (const int frame_every : {1, 1000, 1 << 30}) {
        SCOPED_TRACE("a frame every " + std::to_string(frame_every) + " records");
        reset_test_userfile();
        script_reset();
        script_frame_every(frame_every);
        open_user_file(users);
        run(NAME, typed("found") + answer(static_cast<int>(wanted.size())));
        EXPECT_EQ(matches_shown(), wanted);
        for (const ScreenShot& shot : script_key_wait_screens())
            if (is_key_box(shot)) {
                const std::string number = std::to_string(std::stol(screen_text(shot, FORM_TOP, FORM_LEFT + 18, 5)));
                EXPECT_EQ(form_row(shot, 2), pad(" Username   :  FOUND " + number, FORM_WIDTH));
            }
        EXPECT_EQ(form_row(script_key_wait_screens().back(), 0),
                  pad(" record number : [" + std::to_string(last) + "  search : found", FORM_WIDTH));  // five digits cover the bracket
        EXPECT_EQ(record, last);

        reset_test_userfile();
        script_reset();
        script_frame_every(frame_every);
        open_user_file(users);
        run(NAME, typed("found") + std::vector<int>{' ', ' ', ' ', K_ESC, ' '});
        EXPECT_EQ(record, 2 * PER_BLOCK + 5);
    }
}

}  // namespace
