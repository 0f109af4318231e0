// What the pseudo-terminal tests of the real zim_kor look at: its screens
// as an xterm shows them, the files it leaves, and the keys that take it
// to each of its screens.
#pragma once
#include <string>
#include <vector>

#include "tests/pty/pty_harness.h"
#include "tests/support/files.h"

constexpr char KEY_UP[] = "\033[A";
constexpr char KEY_DOWN[] = "\033[B";
constexpr char KEY_END[] = "\033[F";
constexpr char KEY_ENTER[] = "\r";
constexpr char KEY_ESC[] = "\033";

// Screen rows of the program's screens.
constexpr int MENU_FIRST_ROW = 8;     // the menu's first entry
constexpr int PROMPT_ROW = 14;        // the search prompt
constexpr int BOX_ROW = 7;            // "press ESC to quit", "NOT FOUND!!"
constexpr int COUNTERS_ROW = 20;      // the replace form's counters line


// zim_kor with these words after its name, run in dir.
PtyOptions zim_kor_in(const TempDir& dir, std::vector<std::string> words, std::vector<std::string> env = {});

// The same run with the fatal signals at their default action, as a shell
// starts a job in the foreground. A test runner started in the background
// hands its children SIGINT and SIGQUIT ignored (under nohup, SIGHUP), and
// the program rightly leaves an ignored signal ignored.
PtyOptions with_default_signals(PtyOptions options);

// The menu's text with the bar on its first entry, whatever the colours.
bool menu_text_shown(const PtySession& s);
// The bar is on the first entry as xterm-256color draws it, so a menu
// half redrawn does not count.
bool menu_shown(const PtySession& s);

// From the menu, with the bar on the first entry: the name search's
// prompt, and the replace's first level prompt. Each returns whether the
// screen came.
bool open_name_search(PtySession& s);
bool open_replace(PtySession& s);
