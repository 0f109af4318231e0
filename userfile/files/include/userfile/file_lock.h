// The locks a run takes, one object each, released when the object goes.
// Every lock is tried without blocking, and none is ever waited on without
// bound. Only the user file's lock for a replace is given a patience
// (--wait, LOCK_PATIENCE unless it says otherwise) and is tried again while
// another holds it; every other lock (the work file's, a copy's, the new
// file's before its rename) is tried once.
#pragma once
#include <chrono>
#include <string>

// How long a lock held elsewhere is tried again; zero: one try.
using LockPatience = std::chrono::nanoseconds;
constexpr LockPatience TRY_ONCE{0};

// A run holds another run's locks only for the length of a scan and a
// commit, and the BBS its record locks for one record's update: a few
// seconds outwait both. Longer, and a stopped or hostile holder would stop
// every later run with it (a cron job piling up behind a stopped one).
// The run's patience unless --wait gives another.
constexpr LockPatience LOCK_PATIENCE = std::chrono::seconds{3};
// --wait's bound: a day. Longer is a typing error, not a patience.
constexpr LockPatience LONGEST_LOCK_PATIENCE = std::chrono::hours{24};

// "3 seconds", "0.25 seconds", "1 second": the patience as a refusal says it.
std::string patience_text(LockPatience patience);

enum class LockKind {
    exclusive_record,  // open file description lock, the whole file, for writing
    own_file,          // flock on a file this run made or means to remove
    // The user file, for a replace: both of the kinds another program may
    // lock it with, an open file description lock (fcntl, which DOS
    // emulators map share modes onto) and flock, the whole file, for
    // writing. Taken together or not at all at each try, so neither is
    // held while the other is waited for.
    user_file_exclusive,
};

enum class LockOutcome { taken, held_elsewhere, failed };

class ScopedLock {
public:
    ScopedLock() = default;
    // Tries until patience has passed, the last try at its end; once when
    // it is zero. errno says why when it failed.
    ScopedLock(int fd, LockKind kind, LockPatience patience = TRY_ONCE);
    ~ScopedLock();
    ScopedLock(ScopedLock&& other) noexcept;
    ScopedLock& operator=(ScopedLock&& other) noexcept;
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    LockOutcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == LockOutcome::taken; }
    int error() const { return error_; }
    // Gives the lock up now (the descriptor stays the caller's).
    void release();

private:
    int fd_ = -1;
    LockKind kind_ = LockKind::own_file;
    LockOutcome outcome_ = LockOutcome::failed;
    int error_ = 0;
};
