// The io seam's fault planner, linked into the test and fuzz builds only:
// a test makes any checked call fail as a full disk or a bad sector would,
// or runs an action just before one to change the world under it. The
// shipped program has none of this; its wrappers are the calls.
#pragma once
#include <functional>
#include <map>
#include <string>

// The call'th checked call from now (1 = the next) fails with error;
// persistent, it and every later call fail, as on a disk that stays full.
void io_fail_call(long call, int error, bool persistent = false);
// The nth call (1 = the next) of one kind, named as the wrapper without
// its io_ ("rename", "fstat"), fails with error (persistent: and every
// later one of that kind); the counting starts now and the plan holds
// until io_seam_reset.
void io_fail_named(const char* name, int nth, int error, bool persistent = false);
// Just before the nth call of that kind ("": of any kind), action runs
// once.
void io_before(const char* name, int nth, std::function<void()> action);
// Checked calls made since the last io_fail_call or io_seam_reset, in all
// and of each kind.
long io_calls();
std::map<std::string, long> io_calls_by_kind();
void io_seam_reset();

// Asked by every wrapper of the seam before its call: counts the call,
// runs what is planned for it, and is true (with errno set) when it is to
// fail.
bool io_fault_due(const char* kind);
