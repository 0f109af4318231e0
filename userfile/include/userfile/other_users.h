// Whether another process is using the user file: holding or waiting for
// a lock on it (every lock and waiter, by device and inode, in
// /proc/locks), or keeping it open (its descriptors in /proc/*/fd, as far
// as this process may look). A replace looks again and again, from its
// first try of its own lock to its commit, and keeps what it saw in one
// value: a file seen in use at any moment counts as in use.
#pragma once
#include <sys/stat.h>

struct OtherUsers {
    bool lock_held = false;    // a lock of another process
    bool lock_waited = false;  // a process blocked waiting for a lock
    bool open_elsewhere = false;
    bool any() const { return lock_held || lock_waited || open_elsewhere; }
};

// Adds what one look sees now to seen; this process's own locks and
// descriptors are not counted. Nothing here fails: what cannot be read
// is not seen.
void look_for_other_users(const struct stat& user_file, OtherUsers& seen);
