// Runs a real program in a pseudo-terminal and reads its screen through
// libvterm, the way a user's xterm or tmux would show it.
//
//   PtySession s({.argv = {zim_kor_binary(), file}, .cwd = dir});
//   ASSERT_TRUE(s.wait_for_text("NOT FOUND!!")) << s.screen_text();
//   s.send("\r");
//   EXPECT_EQ(s.cell(7, 61).bg, 1);            // red, as the terminal drew it
//   PtyExit end = s.wait_exit();
//   EXPECT_TRUE(end.exited && end.code == 0);
//   EXPECT_TRUE(s.terminal_normal());
//
// Every wait polls the pty until its condition holds or the timeout passes
// and says which; nothing sleeps a fixed time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

struct VTerm;
struct VTermScreen;
struct RepeatExpander;

// Long enough for a sanitizer build on a machine busy with other suites:
// only a program that hangs ever waits this long.
constexpr int PTY_TIMEOUT_MS = 30000;
// How long the terminal console's key wait sleeps at a time before it
// looks at the terminal's size again.
constexpr int KEY_WAIT_POLL_MS = 100;

struct PtyOptions {
    std::vector<std::string> argv{};  // argv[0] is the program's path
    // "NAME=value" sets a variable, "NAME" alone removes it. Applied on top
    // of a fixed base: the caller's environment with TERM=xterm-256color,
    // LANG=C.UTF-8, and LC_*, NO_COLOR, ESCDELAY, LINES, COLUMNS removed.
    std::vector<std::string> env{};
    std::string cwd{};        // empty: the caller's working directory
    int rows = 25, cols = 80;
    std::string stdout_path{};// non-empty: stdout goes to this file, not the pty
};

// One cell as the terminal shows it.
struct PtyCell {
    char32_t ch;     // U+0020 for a cell never written
    int fg, bg;      // palette index 0-255, or -1 for the default colour (or RGB)
    bool bold, blink, reverse, underline;
};

struct PtyExit {
    bool exited;  // false: the wait timed out and the program still runs
    int code;     // exit status, when it ended by exit or _exit
    int signo;    // the signal that killed it, else 0
};

class PtySession {
public:
    // Starts the program; a failure to start shows as an exit with code 127.
    explicit PtySession(const PtyOptions& options);
    // Kills the program if it still runs.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return child_; }

    // Key bytes as a terminal sends them, e.g. "\033[A" for Up in xterm.
    void send(std::string_view bytes);

    // Reads output until cond() holds (checked after each chunk) or the
    // timeout passes; true when it held.
    bool wait_until(const std::function<bool()>& cond, int timeout_ms = PTY_TIMEOUT_MS);
    // Text anywhere on the screen, or on one row (0-based).
    bool wait_for_text(std::string_view text, int timeout_ms = PTY_TIMEOUT_MS);
    bool wait_for_text_at(int row, std::string_view text, int timeout_ms = PTY_TIMEOUT_MS);
    // Reads whatever comes during ms.
    void pump(int ms);
    // Calls at_picture whenever the terminal's cursor comes to the top left
    // corner from elsewhere, with the screen as the output up to that byte
    // left it. The terminal console leaves the cursor there at the end of
    // every picture it sends, so this sees each picture whole, however the
    // pty splits the output into reads. Set it before the program draws.
    void on_picture(std::function<void()> at_picture) { at_picture_ = std::move(at_picture); }
    // Reads output until the program waits for a key: every key sent has
    // been read, it sleeps in its terminal console's key wait (poll(2) on
    // the terminal with a timeout of KEY_WAIT_POLL_MS, seen in
    // /proc/PID/syscall) having done so anew since the last send, and
    // all it wrote has been read here. No clock decides it. False when
    // the program ends first or the timeout passes.
    bool wait_for_key_wait(int timeout_ms = PTY_TIMEOUT_MS);
    // When the session runs a shell: from now on wait_for_key_wait looks
    // at the shell's job, its one child process, not at the shell. False
    // when it has none.
    bool watch_job();

    PtyCell cell(int row, int col) const;
    // A row as UTF-8 text, every column, unwritten cells as blanks.
    std::string row_text(int row) const;
    // All rows, one per line: for failure messages.
    std::string screen_text() const;
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // Resizes the terminal; the program gets SIGWINCH.
    void resize(int rows, int cols);
    void signal(int signo);
    // Closes the terminal's master side, as a terminal emulator does when
    // its window goes: the program reads EOF or EIO from then on (and gets
    // SIGHUP, unless it ignores it). Nothing more is read from the screen.
    void hang_up();
    // Waits for the program to end, then reads the rest of its output.
    PtyExit wait_exit(int timeout_ms = PTY_TIMEOUT_MS);

    // Everything the program wrote to the terminal, escape sequences included.
    const std::string& output() const { return output_; }
    int bells() const { return bells_; }
    bool alt_screen() const { return alt_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    // Whether the terminal is as a shell expects it: alternate screen left,
    // cursor shown, echo and line editing on, no attribute left in the pen.
    bool terminal_normal() const;

    // Used by libvterm's callbacks.
    void on_termprop(int prop, bool value);
    void on_bell() { ++bells_; }
    void on_reply(const char* bytes, size_t length);
    void on_cursor_move(int row, int col, int old_row, int old_col);

private:
    bool read_some(int timeout_ms);
    bool reap(bool block);
    bool sleeps_in_key_wait() const;
    long voluntary_switches() const;
    size_t unread_keys() const;

    pid_t child_ = -1;
    pid_t watched_ = -1;  // whose key wait wait_for_key_wait looks for
    int master_ = -1;
    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::unique_ptr<RepeatExpander> repeat_;
    std::string output_;
    int bells_ = 0;
    bool alt_screen_ = false;
    bool cursor_visible_ = true;
    bool eof_ = false;
    std::function<void()> at_picture_{};
    long switches_at_send_ = 0;  // the program's voluntary context switches
    bool reaped_ = false;
    int wait_status_ = 0;
};

// Paths of the programs under test.
std::string zim_kor_binary();
std::string pty_program(const std::string& name);  // a program of tests/pty/programs

// Writes count sample users (make_userfile) to dir/name; returns the path.
// Throws std::runtime_error when make_userfile fails.
std::string make_user_file(const TempDir& dir, long count, uint32_t seed = 1,
                           const std::string& name = "USERS.DAT");
