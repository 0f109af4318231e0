// Everything here may run inside a signal handler: only async-signal-safe
// calls, only volatile sig_atomic_t flags and bytes prepared beforehand.
#include "terminal_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// What the handlers reach. A signal handler is given nothing but the
// signal's number, so what it needs can only be a global; it is this one
// value, of types a handler may touch: flags of volatile sig_atomic_t and
// fixed arrays filled before the flag that arms them is set.
struct SignalReachable {
    volatile sig_atomic_t terminal_taken = 0;  // restore_seq and saved_termios are armed
    char restore_seq[512] = {};
    size_t restore_len = 0;
    struct termios saved_termios = {};
    void (*volatile signal_hook)(int) = nullptr;
    volatile sig_atomic_t handlers_installed = 0;  // read and written outside handlers only
    volatile sig_atomic_t resize_pending = 0;      // SIGWINCH came
    volatile sig_atomic_t continued = 0;           // SIGCONT came
};
constinit SignalReachable reachable;

void write_all(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The status is the program's to choose, not the console's: with no
// ending of its own the process ends as if it had never caught the signal
// (one it ignored included, as a hang-up).
[[noreturn]] void end_by_default_action(int signo)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
    abort();  // every signal handled here ends a process by default
}

extern "C" void on_fatal_signal(int signo) { leave_on_signal(signo); }

extern "C" void on_size_signal(int signo)
{
    if (signo == SIGCONT)
        reachable.continued = 1;
    else
        reachable.resize_pending = 1;
}

// SIGQUIT joins the three: like Ctrl-C it comes from the keyboard.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

// Nothing of the grid is drawn: the terminal is handed back as it was (the
// alternate screen left), so drawing put off by a scan is never needed
// here and is simply dropped.
void leave_on_signal(int signo)
{
    if (reachable.terminal_taken) {
        write_all(reachable.restore_seq, reachable.restore_len);
        tcsetattr(STDOUT_FILENO, TCSANOW, &reachable.saved_termios);
    }
    void (*hook)(int) = reachable.signal_hook;
    if (hook != nullptr)
        hook(signo);
    end_by_default_action(signo);
}

void signals_install()
{
    if (reachable.handlers_installed)
        return;
    reachable.handlers_installed = 1;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int signo : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, signo);
    for (int signo : FATAL_SIGNALS) {
        struct sigaction old;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &action, nullptr);
    }
    // Resizes are watched here rather than by curses, which misses one that
    // arrives while a key is being handled. After a stop the size may have
    // changed unseen, so a continue counts as a resize too.
    struct sigaction size_action;
    std::memset(&size_action, 0, sizeof size_action);
    size_action.sa_handler = on_size_signal;
    size_action.sa_flags = SA_RESTART;
    sigemptyset(&size_action.sa_mask);
    sigaction(SIGWINCH, &size_action, nullptr);
    sigaction(SIGCONT, &size_action, nullptr);
}

void signals_set_hook(void (*hook)(int signo)) { reachable.signal_hook = hook; }

void signals_save_modes() { tcgetattr(STDOUT_FILENO, &reachable.saved_termios); }

void signals_arm_restore(const char* bytes, size_t length)
{
    reachable.terminal_taken = 0;
    reachable.restore_len = length < sizeof reachable.restore_seq ? length : sizeof reachable.restore_seq;
    std::memcpy(reachable.restore_seq, bytes, reachable.restore_len);
    reachable.terminal_taken = 1;
}

void signals_disarm_restore() { reachable.terminal_taken = 0; }

SizeNews signals_size_news()
{
    if (!reachable.resize_pending && !reachable.continued)
        return SizeNews{false, false};
    const SizeNews news{reachable.resize_pending != 0, reachable.continued != 0};
    reachable.resize_pending = 0;
    reachable.continued = 0;
    return news;
}
