#include "userfile/io_faults.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace {

long calls_made = 0;
long failing_call = 0;  // 0: none planned
int failing_error = 0;
bool failing_on = false;  // every call from failing_call on fails
std::map<std::string, long> calls_of_kind;

// A planned fault or action at the nth call of one kind.
struct Plan {
    std::string name;
    int nth;
    int error;  // 0: run action instead
    std::function<void()> action;
    bool persistent = false;  // the nth and every later call fail
    int seen = 0;
};
std::vector<Plan> plans;

// The error planned for this call of this kind, 0 if none; a planned
// action runs here.
int planned_error(const char* name)
{
    int error = 0;
    for (auto& plan : plans) {
        if (!plan.name.empty() && plan.name != name)
            continue;
        ++plan.seen;
        if (plan.seen != plan.nth && !(plan.persistent && plan.seen > plan.nth))
            continue;
        if (plan.error == 0) {
            const auto action = std::move(plan.action);
            action();
        } else if (error == 0) {
            error = plan.error;
        }
    }
    return error;
}

}  // namespace

bool io_fault_due(const char* name)
{
    ++calls_made;
    ++calls_of_kind[name];
    if (!plans.empty()) {
        if (const int error = planned_error(name); error != 0) {
            errno = error;
            return true;
        }
    }
    if (failing_call == 0 || (calls_made != failing_call && !(failing_on && calls_made > failing_call)))
        return false;
    errno = failing_error;
    return true;
}

void io_fail_call(long call, int error, bool persistent)
{
    calls_made = 0;
    calls_of_kind.clear();
    failing_call = call;
    failing_error = error;
    failing_on = persistent;
}

void io_fail_named(const char* name, int nth, int error, bool persistent)
{
    plans.push_back({name, nth, error, {}, persistent});
}

void io_before(const char* name, int nth, std::function<void()> action)
{
    plans.push_back({name, nth, 0, std::move(action)});
}

long io_calls()
{
    return calls_made;
}

std::map<std::string, long> io_calls_by_kind()
{
    return calls_of_kind;
}

void io_seam_reset()
{
    io_fail_call(0, 0);
    plans.clear();
}
