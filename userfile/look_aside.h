// A look for other users of the user file, run on a thread of its own.
// Reading /proc/locks waits in the kernel until every CPU has passed a
// quiet point, 10 to 20 ms on a busy machine, for a page of text read in
// microseconds; the lock's first try and the scan go on meanwhile.
#pragma once
#include <atomic>
#include <sys/stat.h>
#include <thread>

#include "userfile/other_users.h"

class LookAside {
public:
    LookAside() = default;
    ~LookAside();
    LookAside(const LookAside&) = delete;
    LookAside& operator=(const LookAside&) = delete;

    // Starts a look at the file unless one is still under way. The thread
    // takes no signal: a signal's clean-up runs only where the run has
    // said it may.
    void start(const struct stat& file);
    bool under_way() const { return thread_.joinable() && !finished_.load(std::memory_order_acquire); }
    // Adds what the last look saw to seen once it has ended; when wait
    // is true it waits for the end, when false a look still under way is
    // left to go on.
    void collect(OtherUsers& seen, bool wait);

private:
    void look(const struct stat& file);

    std::thread thread_;
    std::atomic<bool> finished_{false};
    OtherUsers seen_;
};
