// The real zim_kor's title screen, menu, search prompt and "NOT FOUND!!"
// box on the terminal types its users have: colour where the terminal has
// it (bright colours as bold where it has only eight), a monochrome form
// where it has none or NO_COLOR asks for none, and line-drawing stand-ins
// for the code page 437 glyphs where the locale is not UTF-8.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/pty/zim_kor_probe.h"

namespace {

struct Look {
    int fg, bg;
    bool bold, blink, reverse;
};

// How the terminal shows each of the program's attributes.
struct Palette {
    Look bright_white;  // 15: the background, the title's and the menu's text
    Look yellow;        // 14: the title's border, the menu's entries
    Look shadow;        // 8: dark grey
    Look bar;           // 112: black on light grey, the bar and the prompt
    Look alarm;         // 206: blinking yellow on red, "NOT FOUND!!"
    Look alarm_box;     // 79: bright white on red, its box
};

const Palette COLOURS_256 = {
    {15, 0, false, false, false}, {11, 0, false, false, false}, {8, 0, false, false, false},
    {0, 7, false, false, false},  {11, 1, false, true, false},  {15, 1, false, false, false},
};
const Palette COLOURS_8 = {
    {7, 0, true, false, false}, {3, 0, true, false, false}, {0, 0, true, false, false},
    {0, 7, false, false, false}, {3, 1, true, true, false}, {7, 1, true, false, false},
};
// Bright text bold, the shadow not, every coloured background in reverse
// video, so the bar and the red boxes stand out; the alarm still blinks.
const Palette MONOCHROME = {
    {-1, -1, true, false, false}, {-1, -1, true, false, false}, {-1, -1, false, false, false},
    {-1, -1, false, false, true}, {-1, -1, true, true, true},   {-1, -1, true, false, true},
};

struct Glyphs {
    char32_t shade, corner, line, double_corner, double_line;
};

const Glyphs UNICODE_GLYPHS = {U'░', U'┌', U'─', U'╔', U'═'};
// The terminal's own line drawing: a checker board, single lines only.
const Glyphs STAND_INS = {U'▒', U'┌', U'─', U'┌', U'─'};

struct TerminalCase {
    const char* name;  // for the test's name
    std::vector<std::string> env;
    const Palette* palette;
    const Glyphs* glyphs;
};

const TerminalCase CASES[] = {
    {"xterm_256color", {"TERM=xterm-256color"}, &COLOURS_256, &UNICODE_GLYPHS},
    {"xterm_256color_C", {"TERM=xterm-256color", "LANG=C"}, &COLOURS_256, &STAND_INS},
    {"xterm", {"TERM=xterm"}, &COLOURS_8, &UNICODE_GLYPHS},
    {"xterm_C", {"TERM=xterm", "LANG=C"}, &COLOURS_8, &STAND_INS},
    {"linux", {"TERM=linux"}, &COLOURS_8, &UNICODE_GLYPHS},
    {"linux_C", {"TERM=linux", "LANG=C"}, &COLOURS_8, &STAND_INS},
    {"screen_256color", {"TERM=screen-256color"}, &COLOURS_256, &UNICODE_GLYPHS},
    {"screen_256color_C", {"TERM=screen-256color", "LANG=C"}, &COLOURS_256, &STAND_INS},
    {"tmux_256color", {"TERM=tmux-256color"}, &COLOURS_256, &UNICODE_GLYPHS},
    {"tmux_256color_C", {"TERM=tmux-256color", "LANG=C"}, &COLOURS_256, &STAND_INS},
    {"vt100", {"TERM=vt100"}, &MONOCHROME, &UNICODE_GLYPHS},
    {"vt100_C", {"TERM=vt100", "LANG=C"}, &MONOCHROME, &STAND_INS},
    {"xterm_256color_NO_COLOR", {"TERM=xterm-256color", "NO_COLOR=1"}, &MONOCHROME, &UNICODE_GLYPHS},
    {"linux_C_NO_COLOR", {"TERM=linux", "LANG=C", "NO_COLOR=1"}, &MONOCHROME, &STAND_INS},
};

struct CellWant {
    const char* what;
    int row, col;
    char32_t ch;  // 0: any character
    Look look;
};

void expect_cells(const PtySession& s, const std::vector<CellWant>& cells)
{
    for (const CellWant& want : cells) {
        SCOPED_TRACE(want.what);
        const PtyCell got = s.cell(want.row, want.col);
        if (want.ch != 0) {
            EXPECT_EQ(static_cast<uint32_t>(got.ch), static_cast<uint32_t>(want.ch));
        }
        EXPECT_EQ(got.fg, want.look.fg);
        EXPECT_EQ(got.bg, want.look.bg);
        EXPECT_EQ(got.bold, want.look.bold);
        EXPECT_EQ(got.blink, want.look.blink);
        EXPECT_EQ(got.reverse, want.look.reverse);
    }
}

// Failure messages name the case, not its bytes.
void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZimKorTerminals : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ZimKorTerminals, TitleMenuPromptAndAlarmBoxAsTheTerminalCanShowThem)
{
    const TerminalCase& c = GetParam();
    const Palette& p = *c.palette;
    const Glyphs& g = *c.glyphs;
    TempDir dir;
    make_user_file(dir, 20);
    PtySession s(zim_kor_in(dir, {"USERS.DAT"}, c.env));

    // The menu's bar is its last part drawn.
    ASSERT_TRUE(s.wait_until([&] { return menu_text_shown(s) && s.cell(MENU_FIRST_ROW, 59).bg == p.bar.bg &&
                                          s.cell(MENU_FIRST_ROW, 59).reverse == p.bar.reverse; }))
        << s.screen_text();
    ASSERT_TRUE(s.wait_for_key_wait());  // the picture is whole
    EXPECT_NE(s.row_text(2).find("ZIM_KOR 2.0"), std::string::npos) << s.row_text(2);
    expect_cells(s, {
                        {"background", 0, 0, g.shade, p.bright_white},
                        {"background, bottom right", 24, 79, g.shade, p.bright_white},
                        {"title border corner", 1, 3, g.corner, p.yellow},
                        {"title border", 1, 40, g.line, p.yellow},
                        {"title text", 2, 6, U'Z', p.bright_white},
                        {"title shadow, right", 2, 77, g.shade, p.shadow},
                        {"title shadow, below", 4, 5, g.shade, p.shadow},
                        {"menu border", 7, 5, g.corner, p.bright_white},
                        {"bar, first column", MENU_FIRST_ROW, 6, U'S', p.bar},
                        {"bar, last column", MENU_FIRST_ROW, 59, U'e', p.bar},
                        {"entry under the bar", MENU_FIRST_ROW + 1, 6, U'U', p.yellow},
                        {"last entry", MENU_FIRST_ROW + 3, 6, U'E', p.yellow},
                    });

    ASSERT_TRUE(open_name_search(s)) << s.screen_text();
    expect_cells(s, {
                        {"form border", 6, 3, g.double_corner, p.bright_white},
                        {"form border, top", 6, 10, g.double_line, p.bright_white},
                        {"form label", 9, 5, U'U', p.yellow},
                        {"prompt border", 13, 2, g.double_corner, p.bar},
                        {"prompt text", PROMPT_ROW, 3, U'E', p.bar},
                    });

    s.send(std::string("no such user") + KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text_at(BOX_ROW, "NOT FOUND!!")) << s.screen_text();
    ASSERT_TRUE(s.wait_for_key_wait());
    expect_cells(s, {
                        {"alarm box border", 6, 55, g.double_corner, p.alarm_box},
                        {"alarm box inside", BOX_ROW, 57, U' ', p.alarm_box},
                        {"alarm text", BOX_ROW, 61, U'N', p.alarm},
                        {"alarm text end", BOX_ROW, 71, U'!', p.alarm},
                    });

    // Still usable to the end: back to the menu, out by the exit entry, and
    // the terminal as the shell had it.
    s.send(" ");
    ASSERT_TRUE(s.wait_until([&] { return menu_text_shown(s) && s.cell(MENU_FIRST_ROW, 59).bg == p.bar.bg &&
                                          s.cell(MENU_FIRST_ROW, 59).reverse == p.bar.reverse; }))
        << s.screen_text();
    s.send(std::string(KEY_END) + KEY_ENTER);
    const PtyExit end = s.wait_exit();
    EXPECT_TRUE(end.exited && end.code == 0) << end.code << " signal " << end.signo;
    EXPECT_TRUE(s.terminal_normal());
}

INSTANTIATE_TEST_SUITE_P(Types, ZimKorTerminals, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TerminalCase>& param) { return param.param.name; });

}  // namespace
