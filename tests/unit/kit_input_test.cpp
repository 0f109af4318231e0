// Line input and the pick list, driven by scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "tests/support/pick_list_rules.h"
#include "tests/support/transcript.h"

namespace {

class KitInput : public ::testing::Test {
protected:
    // The tests that walk a table call this again for each row, so that a row starts with no
    // windows open and no keys or screens left from the row before.
    void SetUp() override
    {
        kit_reset();
        script_reset();
    }
};

struct LineCase {
    const char* name;
    std::vector<int> keys;
    // The most characters wgetns may store, without the closing zero: with 2, the keys 1 2 3 leave
    // "12" and the third is dropped.
    int maxchars;
    const char* text;
    int result;
    // Ten columns, padded with blanks. It can differ from text: after Esc the result is empty
    // while "abc" still stands on the screen.
    const char* shown;  // the prompt window's interior row afterwards
};

std::vector<int> keys_of(const std::string& s) { return script_text(s); }

// Lets a row join typed text and special keys. A braced list cannot be an operand of +, which is
// why the rows spell out std::vector<int>{K_ENTER}.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(KitInput, LineInputRules)
{
    // The rows end in Enter or Esc, since nothing else ends the input; a full line does not, as
    // "maximum held" shows. The ignored keys include 0x7F, just above the last character accepted,
    // '~'.
    const LineCase cases[] = {
        {"enter ends", keys_of("Smith") + std::vector<int>{K_ENTER}, 31, "Smith", W_NOERROR, "Smith     "},
        {"esc drops the text", keys_of("abc") + std::vector<int>{K_ESC}, 31, "", W_ESCPRESS, "abc       "},
        {"backspace erases", keys_of("abc") + std::vector<int>{K_BACKSPACE, 'X', K_ENTER}, 31, "abX",
         W_NOERROR, "abX       "},
        {"backspace on nothing", std::vector<int>{K_BACKSPACE, 'a', K_ENTER}, 31, "a", W_NOERROR, "a         "},
        {"maximum held", keys_of("123") + std::vector<int>{K_ENTER}, 2, "12", W_NOERROR, "12        "},
        {"other keys ignored",
         std::vector<int>{K_UP, K_F1, K_TAB, 0x7F, 0x80, 0xFF, 1, 'H', K_DEL, K_ENTER}, 31, "H",
         W_NOERROR, "H         "},
        {"space and tilde are printable", std::vector<int>{' ', '~', K_ENTER}, 31, " ~", W_NOERROR,
         " ~        "},
    };
    for (const LineCase& c : cases) {
        SetUp();
        // Rows 0 to 2 and columns 0 to 11 with a border leave one interior row, screen row 1,
        // columns 1 to 10. That is the stretch compared below.
        wopen(0, 0, 2, 11, 1, 112, 112);
        script_keys(c.keys);
        // Filled beforehand so that the Esc row proves wgetns writes an empty string and does not
        // merely leave the buffer alone. The size is the largest maxchars, 31, and a closing zero.
        char text[32] = "garbage";
        EXPECT_EQ(wgetns(text, c.maxchars), c.result) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
        EXPECT_EQ(screen_text(1, 1, 10), c.shown) << c.name;
        EXPECT_EQ(screen_attr(1, 1), 112) << c.name;
    }
}

TEST_F(KitInput, BackspaceLeavesTheCursorWhereTheCharacterWas)
{
    wopen(0, 0, 2, 11, 1, 112, 112);
    wputs("id: ");
    script_keys({'a', 'b', K_BACKSPACE, K_ENTER});
    char text[32];
    wgetns(text, 31);
    // The prompt takes columns 0 to 3, a goes to 4 and b to 5; erasing b brings the cursor back to
    // 5, counted inside the window.
    EXPECT_EQ(window_state.active->col, 5);
    EXPECT_EQ(screen_text(1, 1, 10), "id: a     ");
}

// The list ends at the null pointer. The spellings are compared with the screen below, and the
// longest entry, 54 characters, sets the width expected there, so a change of text must be made in
// both places.
const char* const MENU[] = {"Search & replace sertain levels in the entier database",
                            "Username search through the database",
                            "Security search through the database",
                            "Exit this fine & fast program !", nullptr};

struct PickCase {
    const char* name;
    std::vector<int> keys;
    int result;
};

// The keys must include the one that ends the list, Enter or Esc. The -1 as right column lets the
// window take its width from the longest entry, and rows 7 to 12 hold the four entries between two
// borders.
int pick(const std::vector<int>& keys)
{
    script_keys(keys);
    return wpickstr(7, 5, 12, -1, 0, 15, 14, 112, MENU, nullptr);
}

TEST_F(KitInput, PickListKeys)
{
    for (const PickRule& r : pick_list_rules()) {
        SetUp();
        // The rules hold just the moves, so Enter is added here; the result is the bar's entry
        // counted from 0.
        EXPECT_EQ(pick(r.keys + std::vector<int>{K_ENTER}), r.bar) << r.name;
        EXPECT_EQ(window_state.total, 0) << r.name;  // the list closed its window
    }
    // Down comes first so that the bar is on entry 1 when Esc arrives: the -1 shows that the
    // position is discarded.
    const PickCase cases[] = {
        {"esc", {K_DOWN, K_ESC}, -1},
    };
    for (const PickCase& c : cases) {
        SetUp();
        EXPECT_EQ(pick(c.keys), c.result) << c.name;
        EXPECT_EQ(window_state.total, 0) << c.name;
    }
}

TEST_F(KitInput, PickListWindowAndBar)
{
    script_on_key_wait(nullptr);
    Transcript t;
    // No keys have been typed yet, so this checkpoint belongs to key wait 0, before Down is read.
    t.then("the list, the bar on its first entry", [](const ScreenShot& s) {
        EXPECT_EQ(screen_text(s, 7, 5, 56),
                  "┌" + [] { std::string line; for (int i = 0; i < 54; ++i) line += "─"; return line; }() + "┐");
        EXPECT_EQ(screen_text(s, 8, 5, 56), "│Search & replace sertain levels in the entier database│");
        EXPECT_EQ(screen_text(s, 11, 5, 56), "│Exit this fine & fast program !                       │");
        // Columns 6 to 59 are the 54 interior columns: the bar spans the full width, not just the
        // length of its text.
        for (int c = 6; c <= 59; ++c) {
            EXPECT_EQ(s.cells[8][c].attr, 112) << c;
            EXPECT_EQ(s.cells[9][c].attr, 14) << c;
        }
        EXPECT_EQ(s.cells[7][5].attr, 15);
    });
    t.type({K_DOWN}).then("the bar on the second", [](const ScreenShot& s) {
        EXPECT_EQ(s.cells[8][6].attr, 14);
        EXPECT_EQ(s.cells[9][59].attr, 112);
    });
    t.type({K_ENTER});
    pick(t.keys());
    // One wait comes before Down and one before Enter, and none follows, because Enter closes the
    // list.
    ASSERT_EQ(script_key_wait_screens().size(), 2u);
    t.check();
}

TEST_F(KitInput, PickListRefusedWindowGivesMinusOne)
{
    const char* const wide[] = {"0123456789", nullptr};
    // Columns 5 to 10 leave four between the borders, too few for ten characters. In the next call
    // top and bottom row are both 7, and a frame needs two rows.
    EXPECT_EQ(wpickstr(7, 5, 12, 10, 0, 15, 14, 112, wide, nullptr), -1);  // wider than its window
    EXPECT_EQ(wpickstr(7, 5, 7, -1, 0, 15, 14, 112, wide, nullptr), -1);   // cannot open
    EXPECT_TRUE(script_events().empty());  // no key was read
}

int hook_calls = 0;
void count_hook() { ++hook_calls; }

TEST_F(KitInput, PickListRunsItsHookOnceOpen)
{
    // The hook takes no arguments, so it counts in a variable outside the test, which must be
    // zeroed here for the test to hold when repeated in one process.
    hook_calls = 0;
    script_keys({K_ENTER});
    wpickstr(7, 5, 12, -1, 0, 15, 14, 112, MENU, count_hook);
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(KitInput, LongListScrollsAndPages)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("item " + std::to_string(i));
    // The pointers are taken once names is complete: a push_back that moved the strings would
    // leave earlier c_str pointers dangling.
    std::vector<const char*> list;
    for (auto& n : names)
        list.push_back(n.c_str());
    list.push_back(nullptr);
    // Rows 0 to 5 show four entries at a time. Page down takes the bar from 0 to 4 and the two
    // downs to 6, which scrolls the list until items 3 to 6 are in view.
    script_keys({K_PGDN, K_DOWN, K_DOWN, K_ENTER});
    EXPECT_EQ(wpickstr(0, 0, 5, -1, 0, 15, 14, 112, list.data(), nullptr), 6);
    // The window is gone once wpickstr returns, so the bar is checked on the screen saved at the
    // last key wait, before Enter.
    const ScreenShot& last = script_key_wait_screens().back();
    EXPECT_EQ(screen_text(last, 4, 1, 6), "item 6");  // bar on the bottom row
    EXPECT_EQ(last.cells[4][1].attr, 112);
}

TEST(KitStrings, CaseInsensitiveOccurrences)
{
    EXPECT_EQ(strisocc("John SMITH", "smith"), 1);
    // Occurrences may overlap: "ana" starts at 0 and again at 2. An empty search text counts once
    // for each character, 3 in "abc" and 0 in "".
    EXPECT_EQ(strisocc("anana", "ANA"), 2);
    EXPECT_EQ(strisocc("abc", "abcd"), 0);
    EXPECT_EQ(strisocc("abc", ""), 3);
    EXPECT_EQ(strisocc("", ""), 0);
    EXPECT_EQ(strisocc("\x84 and \x8E", "\x8E"), 1);  // only a-z fold: a-umlaut stays itself
    EXPECT_EQ(strisocc("[x]", "{X}"), 0);              // brackets are not letters
}

// A field read where it lies: its text ends at a zero byte or at its width,
// and an occurrence must lie wholly inside that text.
TEST(KitStrings, OccurrenceInAFieldOfFixedWidth)
{
    // The width is given apart from the text because some fields hold a zero byte, where strlen
    // would stop. "smithe" starts at 5 and would need 11 characters of a field 10 wide, so it is
    // not found.
    struct Case {
        const char* field;
        size_t width;
        const char* sub;
        bool found;
    } cases[] = {
        {"John SMITH", 10, "smith", true}, {"John SMITHERS", 10, "smithe", false},  // runs past the width
        {"AB\0CD", 5, "cd", false},        {"AB\0CD", 5, "b", true},
        {"abc", 3, "", true},              {"\0bc", 3, "", false},  // empty text: any name that is not empty
        {"\x84x", 2, "\x84X", true},       {"[x]", 3, "{X}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strisin(c.field, c.width, c.sub), c.found) << c.field << " / " << c.sub;
}

}  // namespace
