/*
 * Runs a look for other users beside the caller's work and adds its findings when asked. From
 * start until finished_ is set, seen_ belongs to the look; start and collect touch it only when no
 * thread is running, so it needs no lock.
 */
#include "look_aside.h"

#include <csignal>
#include <pthread.h>

LookAside::~LookAside()
{
    if (thread_.joinable())
        thread_.join();
}

void LookAside::look(const struct stat& file)
{
    look_for_other_users(file, seen_);
    finished_.store(true, std::memory_order_release);
}

void LookAside::start(const struct stat& file)
{
    if (thread_.joinable()) {
        if (!finished_.load(std::memory_order_acquire))
            return;
        // A finished thread stays joinable until joined, and assigning a new one over it would end
        // the program.
        thread_.join();
    }
    finished_.store(false, std::memory_order_relaxed);
    seen_ = OtherUsers{};
    // A new thread starts with its creator's signal mask.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        thread_ = std::thread([this, file] { look(file); });
    } catch (const std::system_error&) {
        // No thread to be had: the look is made here and now.
        look(file);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void LookAside::collect(OtherUsers& seen, bool wait)
{
    if (!wait && under_way())
        return;
    if (thread_.joinable())
        thread_.join();
    if (!finished_.load(std::memory_order_acquire))
        return;
    // Findings add up over several looks, and the reset below keeps one look from being collected
    // twice.
    seen.lock_held = seen.lock_held || seen_.lock_held;
    seen.lock_waited = seen.lock_waited || seen_.lock_waited;
    seen.open_elsewhere = seen.open_elsewhere || seen_.open_elsewhere;
    seen_ = OtherUsers{};
    finished_.store(false, std::memory_order_relaxed);
}
