#include "userfile/run_names.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

constexpr int KINDS = static_cast<int>(RunName::journal) + 1;

struct Noted {
    volatile sig_atomic_t set;
    char path[PATH_MAX + 64];
    dev_t dev;
    ino_t ino;
};

// The run's one registry: the signal handler reaches it with nothing but
// async-signal-safe calls, so it is plain memory for the run's whole life.
struct Registry {
    Noted names[KINDS];
    volatile sig_atomic_t replaced_noted;
    char replaced_text[PATH_MAX + 96];
};
Registry registry;

Noted& slot(RunName kind)
{
    return registry.names[static_cast<int>(kind)];
}

// Without a terminating zero a path that does not fit is no path at all.
bool copy_path(char* to, const char* from)
{
    const size_t length = std::strlen(from);
    if (length >= PATH_MAX + 64)
        return false;
    std::memcpy(to, from, length + 1);
    return true;
}

bool still_names(const Noted& noted)
{
    struct stat now;
    return ::lstat(noted.path, &now) == 0 && now.st_dev == noted.dev && now.st_ino == noted.ino;
}

}  // namespace

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    sigfillset(&all);
    // A fault of the run's own (a store into a mapping the file no longer
    // reaches) cannot wait: held, it would end the process unhandled.
    for (const int fault : {SIGBUS, SIGSEGV, SIGILL, SIGFPE})
        sigdelset(&all, fault);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld()
{
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void note_name(RunName kind, const char* path, const struct stat& file)
{
    const SignalsHeld held;
    Noted& noted = slot(kind);
    noted.set = 0;
    if (!copy_path(noted.path, path))
        return;
    noted.dev = file.st_dev;
    noted.ino = file.st_ino;
    noted.set = 1;
}

void forget_name(RunName kind)
{
    slot(kind).set = 0;
}

bool name_noted(RunName kind)
{
    return slot(kind).set != 0;
}

const char* noted_path(RunName kind)
{
    return slot(kind).path;
}

void clear_noted(RunName kind)
{
    const SignalsHeld held;
    Noted& noted = slot(kind);
    if (noted.set == 0)
        return;
    if (still_names(noted))
        ::unlink(noted.path);
    noted.set = 0;
}

void remove_run_names()
{
    for (Noted& noted : registry.names) {
        if (noted.set == 0)
            continue;
        if (still_names(noted))
            ::unlink(noted.path);
        noted.set = 0;
    }
}

void note_user_file_replaced(const char* user_file)
{
    const SignalsHeld held;
    char* text = registry.replaced_text;
    registry.replaced_noted = 0;
    const char* prefix = "zim_kor: ";
    const char* suffix = " was replaced before the program was stopped\n";
    if (std::strlen(prefix) + std::strlen(user_file) + std::strlen(suffix) >= sizeof registry.replaced_text)
        return;
    std::strcpy(text, prefix);
    std::strcat(text, user_file);
    std::strcat(text, suffix);
    registry.replaced_noted = 1;
}

void forget_user_file_replaced()
{
    registry.replaced_noted = 0;
}

void tell_user_file_replaced()
{
    if (registry.replaced_noted == 0)
        return;
    const char* text = registry.replaced_text;
    const size_t length = std::strlen(text);
    for (size_t put = 0; put < length;) {
        const ssize_t n = ::write(STDERR_FILENO, text + put, length - put);
        if (n <= 0)
            return;
        put += static_cast<size_t>(n);
    }
}

void run_names_reset()
{
    for (Noted& noted : registry.names)
        noted.set = 0;
    registry.replaced_noted = 0;
}
