#include "tests/pty/pty_harness.h"

#include "screen/cp437.h"
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut toward zero: 0.9 ms left counts as 0, and a passed deadline gives 0 or
// less, which callers take as time over.
int ms_left(Clock::time_point deadline)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// Variables that would make a run depend on the caller's terminal or locale. The names carry their
// equals sign, so TERM= does not also remove TERMINFO=.
bool removed_from_base(std::string_view entry)
{
    static const char* const names[] = {"TERM=", "LANG=", "NO_COLOR=", "ESCDELAY=", "LINES=", "COLUMNS="};
    if (entry.starts_with("LC_"))
        return true;
    for (const char* name : names)
        if (entry.starts_with(name))
            return true;
    return false;
}

std::string entry_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The caller's environment less the removed names, then fixed TERM and LANG, then the changes in
// order, so a later change wins. "LANG=C" replaces the entry, while a bare "LANG" only removes it.
std::vector<std::string> child_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!removed_from_base(*e))
            env.emplace_back(*e);
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("LANG=C.UTF-8");
    for (const std::string& change : changes) {
        const std::string name = entry_name(change);
        std::erase_if(env, [&](const std::string& e) { return entry_name(e) == name; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

// The pointers borrow the strings' own buffers: texts must outlive the result and stay unmodified
// until the exec. The closing null is what exec needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The palette number, or -1 both for the terminal's default colour and for a direct RGB colour.
int palette_index(const VTermColor& colour, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user)
{
    if (prop == VTERM_PROP_ALTSCREEN || prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<PtySession*>(user)->on_termprop(prop, value->boolean != 0);
    return 1;
}

int on_movecursor(VTermPos pos, VTermPos oldpos, int /*visible*/, void* user)
{
    static_cast<PtySession*>(user)->on_cursor_move(pos.row, pos.col, oldpos.row, oldpos.col);
    return 1;
}

int on_bell(void* user)
{
    static_cast<PtySession*>(user)->on_bell();
    return 1;
}

// libvterm's answers to queries, such as a cursor position report, go back to the program as if
// typed.
void on_output(const char* bytes, size_t length, void* user)
{
    static_cast<PtySession*>(user)->on_reply(bytes, length);
}

const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, on_movecursor, on_settermprop, on_bell, nullptr, nullptr, nullptr,
};

// The master is non-blocking, so a full input queue shows as EAGAIN; poll then waits up to 100 ms
// before the next try. An error other than EAGAIN or EINTR drops the rest.
void write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

}  // namespace

// libvterm 0.1.4 ignores REP (CSI n b, "repeat the last character n
// times"), which curses uses for runs of one character on xterm and tmux
// (not on the linux console). The terminals do it, so it is done here
// before libvterm sees the output.
struct RepeatExpander {
    // String covers the sequences that carry free text up to a BEL or ESC backslash; EscapeMore
    // covers those with intermediate bytes, such as ESC ( B.
    enum State { Ground, Escape, EscapeMore, Csi, String, StringEscape };
    State state = Ground;
    std::string sequence;  // escape sequence read so far
    std::string last;      // the last graphic character, as its bytes

    // The state outlasts the call, so a sequence split between two reads is still recognised.
    // Example: "=", ESC, "[4b" first passes "=" on and keeps it in last, holds the sequence back,
    // then at "b" adds four more, five in all.
    void feed(std::string_view in, std::string& out)
    {
        for (const char byte : in)
            step(static_cast<unsigned char>(byte), out);
    }

    void step(unsigned char b, std::string& out)
    {
        const char ch = static_cast<char>(b);
        switch (state) {
        case Ground:
            if (b == 0x1B) {
                sequence.assign(1, ch);
                state = Escape;
                return;
            }
            if (b >= 0x20 && b != 0x7F) {
                // A lead or ASCII byte starts a new character and a continuation byte (10xxxxxx)
                // extends it, so a repeat copies the whole UTF-8 character. Control bytes leave
                // last alone, as they are nothing to repeat.
                if ((b & 0xC0) == 0x80)
                    last += ch;  // continues a UTF-8 character
                else
                    last.assign(1, ch);
            }
            out += ch;
            return;
        case Escape:
            sequence += ch;
            if (b == '[') {
                state = Csi;
            } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
                // The text of a string sequence passes straight through; the state is tracked only
                // so that its letters are not taken for the last graphic character.
                out += sequence;
                state = String;
            } else if (b >= 0x20 && b <= 0x2F) {
                // In ESC ( B the "(" is 0x28 and leads here; without this state the final B would
                // count as printed text and a later repeat would copy it.
                state = EscapeMore;
            } else {
                out += sequence;
                state = Ground;
            }
            return;
        case EscapeMore:
            sequence += ch;
            if (b < 0x20 || b > 0x2F) {
                out += sequence;
                state = Ground;
            }
            return;
        case Csi:
            if (b >= 0x20 && b <= 0x3F) {
                sequence += ch;
                return;
            }
            // Position 2 skips ESC and "[". Only digits may follow, so a sequence with a private
            // mark such as "?" passes unchanged; no digits at all means one repeat.
            if (b == 'b' && sequence.find_first_not_of("0123456789", 2) == std::string::npos) {
                const int count = sequence.size() > 2 ? std::atoi(sequence.c_str() + 2) : 1;
                for (int i = 0; i < count; ++i)
                    out += last;
            } else {
                out += sequence;
                out += ch;
            }
            state = Ground;
            return;
        case String:
            out += ch;
            if (b == 0x07)
                state = Ground;
            else if (b == 0x1B)
                state = StringEscape;
            return;
        case StringEscape:
            out += ch;
            // An ESC not followed by a backslash did not end the string, so its text goes on.
            state = b == '\\' ? Ground : String;
            return;
        }
    }
};

PtySession::PtySession(const PtyOptions& options) : rows_(options.rows), cols_(options.cols)
{
    repeat_ = std::make_unique<RepeatExpander>();
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &SCREEN_CALLBACKS, this);
    vterm_screen_reset(screen_, 1);

    // Everything the child needs is built before the fork.
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    winsize size{static_cast<unsigned short>(rows_), static_cast<unsigned short>(cols_), 0, 0};

    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0)
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (child_ == 0) {
        // As a terminal emulator starts its shell: signals at their defaults
        // and none blocked, whatever the test runner inherited (a job started
        // with & ignores SIGINT and SIGQUIT).
        for (int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGPIPE})
            ::signal(signo, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
        if (!options.stdout_path.empty()) {
            const int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
                _exit(127);
            close(fd);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    watched_ = child_;
}

bool PtySession::watch_job()
{
    const std::string pid = std::to_string(child_);
    std::ifstream in("/proc/" + pid + "/task/" + pid + "/children");
    pid_t job = -1;
    if (!(in >> job))
        return false;
    watched_ = job;
    switches_at_send_ = -1;  // the keys sent so far went to the shell
    return true;
}

PtySession::~PtySession()
{
    // A reaped pid may already belong to another process, so only an unreaped child is killed. The
    // wait leaves no zombie behind.
    if (!reaped_ && child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
    if (vt_ != nullptr)
        vterm_free(vt_);
}

void PtySession::on_termprop(int prop, bool value)
{
    if (prop == VTERM_PROP_ALTSCREEN)
        alt_screen_ = value;
    else if (prop == VTERM_PROP_CURSORVISIBLE)
        cursor_visible_ = value;
}

void PtySession::on_cursor_move(int row, int col, int old_row, int old_col)
{
    if (at_picture_ && row == 0 && col == 0 && (old_row != 0 || old_col != 0))
        at_picture_();
}

void PtySession::on_reply(const char* bytes, size_t length)
{
    if (!eof_)
        write_all(master_, bytes, length);
}

void PtySession::send(std::string_view bytes)
{
    // Taken before the write: if the keys wake the program at once, its next sleep must already
    // count as growth over this number.
    switches_at_send_ = voluntary_switches();
    if (!eof_)
        write_all(master_, bytes.data(), bytes.size());
}

// The program blocked in poll(fds, 1, KEY_WAIT_POLL_MS).
bool PtySession::sleeps_in_key_wait() const
{
    std::ifstream in("/proc/" + std::to_string(watched_) + "/syscall");
    long number = -1;
    std::string fds;
    unsigned long nfds = 0, timeout = 0;
    if (!(in >> number >> fds >> std::hex >> nfds >> timeout))
        return false;  // "running", or gone
#ifdef SYS_poll
    if (number == SYS_poll)
        return nfds == 1 && timeout == static_cast<unsigned long>(KEY_WAIT_POLL_MS);
#endif
    return number == SYS_ppoll && nfds == 1;  // its timeout lies behind a pointer
}

// Each time the program sleeps, this grows.
long PtySession::voluntary_switches() const
{
    std::ifstream in("/proc/" + std::to_string(watched_) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::strtol(line.c_str() + 24, nullptr, 10);
    return -1;
}

// Bytes sent that the program has not read yet.
size_t PtySession::unread_keys() const
{
    const char* name = master_ >= 0 ? ptsname(master_) : nullptr;
    // The count must come from the program's end of the terminal. O_NOCTTY keeps the test from
    // acquiring it as its own controlling terminal.
    const int slave = name != nullptr ? open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK) : -1;
    int count = 0;
    if (slave < 0 || ioctl(slave, FIONREAD, &count) != 0)
        count = 1;  // cannot tell: not yet
    if (slave >= 0)
        close(slave);
    return static_cast<size_t>(count);
}

// True once the program has handled all keys sent and waits for the next. The switch count tells a
// new sleep from the one before the keys: with 40 noted at send, a program not yet woken still
// shows 40, and one that woke and slept again shows at least 41. The checks are separate looks at
// a running process, so the sleep is confirmed again at the end.
bool PtySession::wait_for_key_wait(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (read_some(0)) {
        }
        if (eof_ || reap(false))
            return false;
        // In this order: once asleep with nothing left to read, it cannot
        // wake up to write before another key comes.
        if (sleeps_in_key_wait() && voluntary_switches() > switches_at_send_ && unread_keys() == 0 &&
            sleeps_in_key_wait()) {
            // What it wrote before falling asleep may have arrived after the first drain; this
            // brings the screen up to date.
            while (read_some(0)) {
            }
            return true;
        }
        const int left = ms_left(deadline);
        if (left <= 0)
            return false;
        // Waits at most 1 ms for output, which also keeps the loop from spinning.
        read_some(1);
    }
}

// True only when bytes came in and were put on the screen. False means no data within the time, an
// interrupted read or the end, which eof_ tells apart. A negative timeout counts as 0, since poll
// would take it as forever.
bool PtySession::read_some(int timeout_ms)
{
    if (eof_)
        return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms) <= 0)
        return false;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        output_ += chunk;
        std::string expanded;
        repeat_->feed(chunk, expanded);
        vterm_input_write(vt_, expanded.data(), expanded.size());
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        eof_ = true;  // EIO: every holder of the terminal's other end is gone
    return false;
}

// The condition is tested before time and end of file, so a screen that already fits succeeds with
// a timeout of 0, and the output of the last read is still judged. The 50 ms slices test it again
// even when no output comes.
bool PtySession::wait_until(const std::function<bool()>& cond, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (cond())
            return true;
        const int left = ms_left(deadline);
        if (eof_ || left <= 0)
            return false;
        read_some(left < 50 ? left : 50);
    }
}

bool PtySession::wait_for_text(std::string_view text, int timeout_ms)
{
    return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout_ms);
}

bool PtySession::wait_for_text_at(int row, std::string_view text, int timeout_ms)
{
    return wait_until([&] { return row_text(row).find(text) != std::string::npos; }, timeout_ms);
}

void PtySession::pump(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int left = ms; left > 0 && !eof_; left = ms_left(deadline))
        read_some(left);
}

// A cell never written holds 0 and is reported as a space, so row_text keeps its columns.
PtyCell PtySession::cell(int row, int col) const
{
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return PtyCell{c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]),
                   palette_index(c.fg, true),
                   palette_index(c.bg, false),
                   c.attrs.bold != 0,
                   c.attrs.blink != 0,
                   c.attrs.reverse != 0,
                   c.attrs.underline != 0};
}

std::string PtySession::row_text(int row) const
{
    std::string out;
    for (int col = 0; col < cols_; ++col) {
        const char32_t ch = cell(row, col).ch;
        if (ch != static_cast<char32_t>(-1))  // right half of a wide character
            append_utf8(out, ch);
    }
    return out;
}

// The newline after each row keeps a search for text without one from matching across two rows.
std::string PtySession::screen_text() const
{
    std::string out;
    for (int row = 0; row < rows_; ++row)
        out += row_text(row) + "\n";
    return out;
}

void PtySession::resize(int rows, int cols)
{
    rows_ = rows;
    cols_ = cols;
    // The emulator changes first: TIOCSWINSZ sends SIGWINCH, and the redraw it brings must meet a
    // screen of the new size.
    vterm_set_size(vt_, rows, cols);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::signal(int signo)
{
    if (!reaped_)
        kill(child_, signo);
}

// Closing the master hangs up the terminal as a closed window does. No more output can be read,
// but wait_exit can still collect how the program ended.
void PtySession::hang_up()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    eof_ = true;
}

bool PtySession::reap(bool block)
{
    if (reaped_)
        return true;
    // With WNOHANG waitpid gives 0 while the child runs, so only its own pid marks it as reaped;
    // wait_status_ has a meaning from then on.
    const pid_t done = waitpid(child_, &wait_status_, block ? 0 : WNOHANG);
    reaped_ = done == child_;
    return reaped_;
}

PtyExit PtySession::wait_exit(int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(false)) {
        const int left = ms_left(deadline);
        if (left <= 0)
            return PtyExit{false, 0, 0};
        // Output is read while waiting, or a program blocked on a full terminal would never exit.
        // At end of file read_some returns at once, so the short sleep takes over the pacing.
        if (!read_some(left < 20 ? left : 20) && eof_)
            usleep(1000);
    }
    // The last output can still lie in the terminal after the exit; it is read until 100 ms pass
    // without any or the end comes.
    while (read_some(100)) {
    }
    if (WIFEXITED(wait_status_))
        return PtyExit{true, WEXITSTATUS(wait_status_), 0};
    return PtyExit{true, 0, WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0};
}

// Whether the shell would get its terminal back in order: main screen, visible cursor, echo and
// line input on, and no bold, reverse or blink left in the pen. After hang_up there is no terminal
// to ask, and the answer is false.
bool PtySession::terminal_normal() const
{
    termios modes;
    if (tcgetattr(master_, &modes) != 0)
        return false;
    const bool line_mode = (modes.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON);
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue bold, reverse, blink;
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    const bool pen_plain = !bold.boolean && !reverse.boolean && !blink.boolean;
    return !alt_screen_ && cursor_visible_ && line_mode && pen_plain;
}

std::string zim_kor_binary() { return ZIM_KOR_BINARY; }

std::string pty_program(const std::string& name) { return std::string(ZIM_PTY_PROGRAM_DIR) + "/" + name; }

std::string make_user_file(const TempDir& dir, long count, uint32_t seed, const std::string& name)
{
    const std::string path = dir.file(name);
    const std::string count_text = std::to_string(count);
    const std::string seed_text = std::to_string(seed);
    ChildProcess program([&] {
        execl(ZIM_MAKE_USERFILE, "make_userfile", path.c_str(), count_text.c_str(), seed_text.c_str(),
              static_cast<char*>(nullptr));
        return 127;
    });
    if (program.finish() != 0)
        throw std::runtime_error("make_userfile failed for " + path);
    return path;
}
