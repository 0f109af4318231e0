#include "tests/pty/zim_kor_probe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr int XTERM_GREY = 7;

}  // namespace

PtyOptions zim_kor_in(const TempDir& dir, std::vector<std::string> words, std::vector<std::string> env)
{
    PtyOptions o;
    o.argv = {zim_kor_binary()};
    o.argv.insert(o.argv.end(), words.begin(), words.end());
    o.env = std::move(env);
    o.cwd = dir.path();
    return o;
}

PtyOptions with_default_signals(PtyOptions options)
{
    // env replaces itself with the command after it, so a signal sent to the child still reaches
    // zim_kor.
    options.argv.insert(options.argv.begin(), {"env", "--default-signal=HUP,INT,QUIT,TERM"});
    return options;
}

bool menu_text_shown(const PtySession& s)
{
    // Rows 8 and 11 must both match, so a menu drawn only at the top does not pass.
    return s.row_text(MENU_FIRST_ROW).find("Search & replace sertain levels in the entier database") !=
               std::string::npos &&
           s.row_text(MENU_FIRST_ROW + 3).find("Exit this fine & fast program !") != std::string::npos;
}

bool menu_shown(const PtySession& s)
{
    // A second entry still grey means the bar has not finished moving.
    return menu_text_shown(s) && s.cell(MENU_FIRST_ROW, 6).bg == XTERM_GREY &&
           s.cell(MENU_FIRST_ROW + 1, 6).bg != XTERM_GREY;
}

bool open_name_search(PtySession& s)
{
    s.send(std::string("u") + KEY_ENTER);
    // The text may come before the rest of its picture: the picture is
    // whole once the program waits for a key.
    return s.wait_for_text_at(PROMPT_ROW, "Enter the i.d. to search for : ") && s.wait_for_key_wait();
}

bool open_replace(PtySession& s)
{
    s.send(KEY_ENTER);
    return s.wait_for_text_at(BOX_ROW, " search on : ") && s.wait_for_key_wait();
}
