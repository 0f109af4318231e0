// Everything the handler touches is the catcher's, set before it is
// installed: the range it answers for and the place to go back to.
#include "4_in_place/guarded_stores.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>

namespace {

struct Catcher {
    sigjmp_buf back;
    volatile uintptr_t from;
    volatile uintptr_t to;
};
// The one place the SIGBUS handler reaches, as the run's names are for
// the fatal signals' (files/run_names.cpp).
Catcher catcher;

extern "C" void on_bus_error(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at >= catcher.from && at < catcher.to)
        siglongjmp(catcher.back, 1);
    // Not a store of ours: the faulting access runs again, and this time
    // the signal does what it does by default.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

// Nothing here is changed between the sigsetjmp and a jump back to it.
bool ran_to_the_end(void (*stores)(void*), void* context)
{
    if (sigsetjmp(catcher.back, 1) != 0)
        return false;
    stores(context);
    return true;
}

}  // namespace

bool stores_ran(const void* from, size_t length, void (*stores)(void*), void* context)
{
    catcher.from = reinterpret_cast<uintptr_t>(from);
    catcher.to = catcher.from + length;
    struct sigaction action {}, before {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &before);
    const bool ran = ran_to_the_end(stores, context);
    ::sigaction(SIGBUS, &before, nullptr);
    catcher.from = 0;
    catcher.to = 0;
    return ran;
}
