// The terminal console on a real (pseudo) terminal, through kit_demo: what
// reaches the screen, which keys come back, and how the terminal is left.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "screen/cp437.h"
#include "screen/keys.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/terminal_sequences.h"

namespace {

// Cells of kit_demo's screen (see the program's header comment).
constexpr int CORNER_ROW = 1, CORNER_COL = 1;    // 0xC9 in 0x1F
constexpr int BLINK_ROW = 2, BLINK_COL = 57;     // "BLINK" in 0xCE
constexpr int BAR_ROW = 3, BAR_COL = 58;         // "BAR" in 0x70
constexpr int SHADOW_ROW = 11, SHADOW_COL = 10;  // 0xB0 in 8
constexpr int KEY_ROW = 5, GETCH_ROW = 6;

PtyOptions demo(std::vector<std::string> env = {}, int rows = 25, int cols = 80)
{
    PtyOptions options;
    options.argv = {pty_program("kit_demo")};
    options.env = std::move(env);
    options.rows = rows;
    options.cols = cols;
    return options;
}

char32_t code_cell(const PtySession& s, int code)
{
    return s.cell(2 + code / 32, 2 + code % 32).ch;
}

// The whole screen has arrived once its last row holds the background.
bool wait_drawn(PtySession& s)
{
    return s.wait_until([&] {
        return s.cell(s.rows() - 1, 79).ch != U' ' && s.row_text(BAR_ROW).find("BAR") != std::string::npos;
    });
}

std::string key_text(int count, int code)
{
    char text[32];
    std::snprintf(text, sizeof text, "key %d: 0x%04X ", count, code);
    return text;
}

TEST(TerminalConsole, DrawsEveryCodeAsItsCp437Glyph)
{
    PtySession s(demo());
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(code_cell(s, code), code == 0 ? U' ' : cp437_unicode[code]) << "code " << code;
    EXPECT_EQ(s.cell(0, 0).ch, U'\u2591');
    EXPECT_EQ(s.cell(24, 79).ch, U'\u2591');
    EXPECT_EQ(s.cell(CORNER_ROW, CORNER_COL).ch, U'\u2554');
    EXPECT_TRUE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible());
}

struct CellCase {
    const char* what;
    int row, col;
    int fg, bg;
    bool bold, blink, reverse;
};

struct ColourCase {
    std::vector<std::string> env;
    std::vector<CellCase> cells;
};

TEST(TerminalConsole, ShowsDosAttributesInTheTerminalsColours)
{
    const ColourCase cases[] = {
        {{"TERM=xterm-256color"},
         {{"bright white on blue", CORNER_ROW, CORNER_COL, 15, 4, false, false, false},
          {"bright white on black", 0, 0, 15, 0, false, false, false},
          {"blinking yellow on red", BLINK_ROW, BLINK_COL, 11, 1, false, true, false},
          {"black on light grey", BAR_ROW, BAR_COL, 0, 7, false, false, false},
          {"shadow dark grey", SHADOW_ROW, SHADOW_COL, 8, 0, false, false, false}}},
        {{"TERM=xterm"},  // 8 colours: bright as bold
         {{"bright white on blue", CORNER_ROW, CORNER_COL, 7, 4, true, false, false},
          {"blinking yellow on red", BLINK_ROW, BLINK_COL, 3, 1, true, true, false},
          {"black on light grey", BAR_ROW, BAR_COL, 0, 7, false, false, false},
          {"shadow dark grey", SHADOW_ROW, SHADOW_COL, 0, 0, true, false, false}}},
        {{"NO_COLOR=1"},  // monochrome: coloured backgrounds reversed, bright bold
         {{"bright white on blue", CORNER_ROW, CORNER_COL, -1, -1, true, false, true},
          {"blinking yellow on red", BLINK_ROW, BLINK_COL, -1, -1, true, true, true},
          {"black on light grey", BAR_ROW, BAR_COL, -1, -1, false, false, true}}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.env[0]);
        PtySession s(demo(c.env));
        ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
        for (const CellCase& want : c.cells) {
            SCOPED_TRACE(want.what);
            const PtyCell got = s.cell(want.row, want.col);
            EXPECT_EQ(got.fg, want.fg);
            EXPECT_EQ(got.bg, want.bg);
            EXPECT_EQ(got.bold, want.bold);
            EXPECT_EQ(got.blink, want.blink);
            EXPECT_EQ(got.reverse, want.reverse);
        }
    }
}

TEST(TerminalConsole, NonUtf8LocaleGetsStandInsNotBlanks)
{
    PtySession s(demo({"LANG=C"}));
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    for (int code = 1; code < 255; ++code) {
        if (code != ' ') {
            EXPECT_NE(code_cell(s, code), U' ') << "code " << code;
        }
    }
    EXPECT_EQ(s.cell(CORNER_ROW, CORNER_COL).ch, U'\u250C');  // line drawing: single corner
    EXPECT_EQ(s.cell(0, 0).ch, U'\u2592');                    // line drawing: checker board
    EXPECT_EQ(code_cell(s, 0x82), U'e');                       // é
}

// Where the locale is of single bytes (C, or a LANG whose locale was
// never generated, as often over ssh), a UTF-8 terminal's character is
// still one key, and a byte that is no character is dropped alone: the
// key after it acts as itself, whether it came with it or not.
TEST(TerminalConsole, ASingleByteLocaleReadsUtf8AndDropsAStrayByteAlone)
{
    struct KeyCase {
        const char* what;
        const char* bytes;
        std::vector<int> codes;
    };
    const KeyCase cases[] = {
        {"e acute as UTF-8", "\xC3\xA9", {0x82}},
        {"e acute as UTF-8 and Enter at once", "\xC3\xA9\r", {0x82, K_ENTER}},
        {"a byte that leads nothing, then Enter", "\xFF\r", {K_ENTER}},
        {"e acute as Latin-1 (a lead byte cut short), then Enter", "\xE9\r", {K_ENTER}},
        {"a lead byte and a letter", "\xC3x", {'x'}},
        {"a lead byte and an arrow", "\xC3\033[A", {K_UP}},
    };
    for (const char* locale : {"LANG=zz_ZZ.UTF-8", "LANG=C"}) {
        SCOPED_TRACE(locale);
        PtySession s(demo({locale}));
        ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
        int count = 0;
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.what);
            // Keys sent at once show only the last: the count says none was lost.
            s.send(c.bytes);
            count += static_cast<int>(c.codes.size());
            EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(count, c.codes.back()))) << s.row_text(KEY_ROW);
        }
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited);
    }
}

TEST(TerminalConsole, DecodesKeysAsPcCodes)
{
    struct KeyCase {
        const char* what;
        const char* bytes;
        int code;
    };
    const KeyCase cases[] = {
        {"Up, xterm normal mode", "\033[A", K_UP},
        {"Up, application mode", "\033OA", K_UP},
        {"Down", "\033OB", K_DOWN},
        {"Right", "\033[C", K_RIGHT},
        {"Left", "\033OD", K_LEFT},
        {"Home, xterm", "\033[H", K_HOME},
        {"Home, application mode", "\033OH", K_HOME},
        {"Home, tmux and linux", "\033[1~", K_HOME},
        {"Home, rxvt", "\033[7~", K_HOME},
        {"End, xterm", "\033[F", K_END},
        {"End, application mode", "\033OF", K_END},
        {"End, tmux and linux", "\033[4~", K_END},
        {"PgUp", "\033[5~", K_PGUP},
        {"PgDn", "\033[6~", K_PGDN},
        {"Ins", "\033[2~", K_INS},
        {"Del", "\033[3~", K_DEL},
        {"F1, xterm", "\033OP", K_F1},
        {"F1, rxvt", "\033[11~", K_F1},
        {"F1, linux console", "\033[[A", K_F1},
        {"F4, xterm", "\033OS", extended_key(SC_F1 + 3)},
        {"F10", "\033[21~", extended_key(SC_F1 + 9)},
        {"Enter", "\r", K_ENTER},
        {"Backspace as DEL", "\177", K_BACKSPACE},
        {"Backspace as ^H", "\010", K_BACKSPACE},
        {"Tab", "\t", K_TAB},
        {"a letter", "x", 'x'},
        {"a digit", "7", '7'},
        {"e acute, as code page 437", "\xC3\xA9", 0x82},
        {"Shift-Up, no PC code: skipped", "\033[1;2Az", 'z'},
        {"a sequence curses does not know: skipped", "\033[99~y", 'y'},
    };
    PtySession s(demo());
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    int count = 0;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        s.send(c.bytes);
        EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(++count, c.code))) << s.row_text(KEY_ROW);
    }
    // console_getch hands an extended key out as 0 and then its scan code.
    s.send("g\033[A");
    EXPECT_TRUE(s.wait_for_text_at(GETCH_ROW, "getch 0 72 ")) << s.row_text(GETCH_ROW);
    s.send("gx");
    EXPECT_TRUE(s.wait_for_text_at(GETCH_ROW, "getch 120 ")) << s.row_text(GETCH_ROW);

    s.send("q");
    const PtyExit end = s.wait_exit();
    EXPECT_TRUE(end.exited && end.code == 0) << end.code << " signal " << end.signo;
    EXPECT_TRUE(s.terminal_normal());
}

// Sends each sequence to kit_demo under TERM=term and checks the code it
// reads; a sequence for a key the PC had no code for (code 0) is skipped,
// which the letter sent after it shows.
void expect_decoded(const std::string& term, const std::vector<std::pair<std::string, int>>& keys)
{
    SCOPED_TRACE("TERM=" + term);
    PtySession s(demo({"TERM=" + term}));
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    int count = 0;
    for (const auto& [sequence, code] : keys) {
        SCOPED_TRACE(testing::PrintToString(sequence));
        s.send(code != 0 ? sequence : sequence + "z");
        EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(++count, code != 0 ? code : 'z'))) << s.row_text(KEY_ROW);
    }
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited);
}

// Every key of the common terminals, pressed as its terminfo entry says.
TEST(TerminalConsole, DecodesEveryKeyOfTheCommonTerminals)
{
    const std::pair<const char*, std::vector<std::string>> terminals[] = {
        {"xterm", {"xterm"}},
        {"linux", {"linux"}},
        {"screen and tmux", {"screen", "tmux"}},
    };
    for (const auto& [group, terms] : terminals) {
        std::vector<std::pair<std::string, int>> keys;
        for (const terminal_keys::TerminalKey& k : terminal_keys::TERMINAL_KEYS)
            if (std::string(k.terminal) == group)
                keys.emplace_back(k.sequence, k.code);
        ASSERT_FALSE(keys.empty()) << group;
        for (const std::string& term : terms)
            expect_decoded(term, keys);
    }
}

// The sequences of terminals whose entry may not say (old xterm, rxvt, an
// entry for another terminal than the one that sends), on vt100, whose
// entry gives almost none of them.
TEST(TerminalConsole, DecodesTheCommonSequencesTheEntryDoesNotGive)
{
    using terminal_keys::K_F;
    expect_decoded("vt100", {
        {"\033[A", K_UP},      {"\033[B", K_DOWN},     {"\033[C", K_RIGHT},    {"\033[D", K_LEFT},
        {"\033OA", K_UP},      {"\033OB", K_DOWN},     {"\033OC", K_RIGHT},    {"\033OD", K_LEFT},
        {"\033[H", K_HOME},    {"\033[F", K_END},      {"\033OH", K_HOME},     {"\033OF", K_END},
        {"\033[1~", K_HOME},   {"\033[4~", K_END},     {"\033[7~", K_HOME},    {"\033[8~", K_END},
        {"\033[2~", K_INS},    {"\033[3~", K_DEL},     {"\033[5~", K_PGUP},    {"\033[6~", K_PGDN},
        {"\033OP", K_F(1)},    {"\033OQ", K_F(2)},     {"\033OR", K_F(3)},     {"\033OS", K_F(4)},
        {"\033[11~", K_F(1)},  {"\033[12~", K_F(2)},   {"\033[13~", K_F(3)},   {"\033[14~", K_F(4)},
        {"\033[[A", K_F(1)},   {"\033[[B", K_F(2)},    {"\033[[C", K_F(3)},    {"\033[[D", K_F(4)},
        {"\033[[E", K_F(5)},   {"\033[15~", K_F(5)},   {"\033[17~", K_F(6)},   {"\033[18~", K_F(7)},
        {"\033[19~", K_F(8)},  {"\033[20~", K_F(9)},   {"\033[21~", K_F(10)},  {"\033OM", K_ENTER},
        {"\033[99~", 0},  // known to no terminal here
    });
}

TEST(TerminalConsole, EscAloneAnswersAtOnce)
{
    PtySession s(demo());
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    s.send("\033");
    EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(1, K_ESC))) << s.row_text(KEY_ROW);
}

// How long Esc alone waits for the rest of a sequence, as curses itself
// reports it: 25 ms rather than curses' whole second, unless the user's
// ESCDELAY says otherwise.
TEST(TerminalConsole, TheEscapeDelayIs25MsUnlessEscdelayIsSet)
{
    const struct {
        std::vector<std::string> env;
        const char* shown;
    } cases[] = {
        {{}, "escdelay 25 "},
        {{"ESCDELAY=80"}, "escdelay 80 "},
        {{"ESCDELAY=1000"}, "escdelay 1000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        PtySession s(demo(c.env));
        ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
        s.send("e");
        EXPECT_TRUE(s.wait_for_text_at(GETCH_ROW, c.shown)) << s.row_text(GETCH_ROW);
    }
}

TEST(TerminalConsole, Works80x24WithoutTheLastRow)
{
    PtySession s(demo({}, 24, 80));
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    EXPECT_EQ(s.cell(23, 0).ch, U'\u2591');
    EXPECT_EQ(s.cell(CORNER_ROW, CORNER_COL).ch, U'\u2554');
    s.send("x");
    EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(1, 'x'))) << s.screen_text();
}

TEST(TerminalConsole, TooSmallTerminalShowsWhatItNeedsUntilResized)
{
    PtySession s(demo({}, 20, 60));
    ASSERT_TRUE(s.wait_for_text("Terminal too small")) << s.screen_text();
    EXPECT_TRUE(s.wait_for_text("needs 80x24"));
    EXPECT_TRUE(s.wait_for_text("now 60x20"));
    EXPECT_TRUE(s.wait_for_text_at(3, "Ctrl-C ends the program")) << s.screen_text();
    s.send("x");  // ignored while the screen cannot be shown
    s.resize(22, 70);
    EXPECT_TRUE(s.wait_for_text("now 70x22")) << s.screen_text();
    ASSERT_TRUE(s.wait_for_key_wait());
    s.resize(25, 80);
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("too small"), std::string::npos);
    EXPECT_EQ(s.cell(CORNER_ROW, CORNER_COL).ch, U'\u2554');
    s.send("y");
    EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(1, 'y'))) << s.row_text(KEY_ROW);
}

TEST(TerminalConsole, FatalSignalRestoresTheTerminal)
{
    struct SignalCase {
        const char* what;
        int signo;
        const char* keys;  // sent instead of a kill when not null
    };
    const SignalCase cases[] = {
        {"SIGTERM", SIGTERM, nullptr},
        {"Ctrl-C", SIGINT, "\003"},
        {"SIGHUP", SIGHUP, nullptr},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession s(demo());
        ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
        if (c.keys != nullptr)
            s.send(c.keys);
        else
            s.signal(c.signo);
        const PtyExit end = s.wait_exit();
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.code, 128 + c.signo);
        EXPECT_EQ(end.signo, 0);
        EXPECT_TRUE(s.terminal_normal());
        EXPECT_TRUE(s.wait_for_text("hook " + std::to_string(c.signo))) << s.screen_text();
    }
}

// The console never chooses a status: with no ending of the program's own,
// a fatal signal ends it as the signal's default action, once the
// terminal is given back.
TEST(TerminalConsole, WithoutAHookAFatalSignalEndsByItsDefaultAction)
{
    PtyOptions options = demo();
    options.argv.push_back("nohook");
    PtySession s(options);
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    s.signal(SIGTERM);
    const PtyExit end = s.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.signo, SIGTERM);
    EXPECT_TRUE(s.terminal_normal());
    EXPECT_EQ(s.screen_text().find("hook"), std::string::npos) << s.screen_text();
}

// Job control needs a shell: kit_demo runs as a job of an interactive bash.
TEST(TerminalConsole, CtrlZSuspendsAndTheScreenComesBackWhole)
{
    PtyOptions options;
    options.argv = {"bash", "--norc", "--noprofile", "-i"};
    options.env = {"PS1=shell> "};
    PtySession s(options);
    ASSERT_TRUE(s.wait_for_text("shell> ")) << s.screen_text();
    s.send(pty_program("kit_demo") + "\r");
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    s.send("x");
    ASSERT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(1, 'x')));
    // The echo shows before curses has finished writing its update, and a
    // Ctrl-Z sent in the middle of one was now and then lost (about one
    // run in 150 under load, never once the update was done): let it end,
    // the program back in its key wait.
    ASSERT_TRUE(s.watch_job());
    ASSERT_TRUE(s.wait_for_key_wait());

    s.send("\032");
    ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen_text();
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor_visible());

    s.send("fg\r");
    ASSERT_TRUE(s.wait_until([&] { return s.alt_screen(); })) << s.screen_text();
    ASSERT_TRUE(wait_drawn(s)) << s.screen_text();
    EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(1, 'x'))) << s.row_text(KEY_ROW);
    // The repaint may still be on its way under load: wait for it whole.
    auto all_codes_drawn = [&] {
        for (int code = 1; code < 256; ++code)
            if (code_cell(s, code) != cp437_unicode[code])
                return false;
        return true;
    };
    s.wait_until(all_codes_drawn);
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(code_cell(s, code), cp437_unicode[code]) << "code " << code;
    s.send("y");
    EXPECT_TRUE(s.wait_for_text_at(KEY_ROW, key_text(2, 'y'))) << s.row_text(KEY_ROW);
    s.send("q");
    EXPECT_TRUE(s.wait_until([&] { return !s.alt_screen(); }));
    s.send("exit\r");
    EXPECT_TRUE(s.wait_exit().exited);
}

TEST(TerminalConsole, WithoutATerminalRunsHeadless)
{
    TempDir dir;
    struct HeadlessCase {
        const char* what;
        std::vector<std::string> env;
        bool stdout_to_file;
    };
    const HeadlessCase cases[] = {
        {"stdout not a terminal", {}, true},
        {"unknown terminal type", {"TERM=no-such-terminal"}, false},
        {"terminal without cursor addressing", {"TERM=dumb"}, false},
    };
    for (const HeadlessCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options = demo(c.env);
        if (c.stdout_to_file)
            options.stdout_path = dir.file("stdout");
        PtySession s(options);
        const PtyExit end = s.wait_exit();
        EXPECT_TRUE(end.exited && end.code == 0) << end.code << " signal " << end.signo;
        EXPECT_EQ(s.output().find('\033'), std::string::npos);
        std::string written = s.output();
        if (c.stdout_to_file) {
            std::ifstream file(options.stdout_path, std::ios::binary);
            written = std::string(std::istreambuf_iterator<char>(file), {});
        }
        EXPECT_EQ(written.substr(0, 8), "headless") << written;
        EXPECT_EQ(written.find('\033'), std::string::npos);
    }
}

}  // namespace
