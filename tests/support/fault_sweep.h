// Every checked call of a piece of work made to fail, one round each: the
// Nth call of each kind, for every N that a clean round makes, once (a
// transient fault) and from then on (a persistent one, as a disk that
// stays full). The first round runs clean and counts the calls.
#pragma once
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "userfile/io_faults.h"
#include "userfile/io_seam.h"

class FaultSweep {
public:
    explicit FaultSweep(int error) : error_(error) {}

    // Runs round() once clean, then once for each fault. The round calls
    // arm() where the faults are to start counting and disarm() where
    // they end, before it checks what it left.
    template <class Round>
    void run(Round round)
    {
        planned_.reset();
        round();
        const std::map<std::string, long> kinds = counts_;
        for (const auto& [kind, count] : kinds)
            for (long nth = 1; nth <= count; ++nth)
                for (const bool persistent : {false, true}) {
                    planned_ = Planned{kind, nth, persistent};
                    round();
                }
    }

    void arm()
    {
        io_seam_reset();
        if (planned_)
            io_fail_named(planned_->kind.c_str(), static_cast<int>(planned_->nth), error_, planned_->persistent);
    }

    void disarm()
    {
        if (!planned_)
            counts_ = io_calls_by_kind();
        io_seam_reset();
    }

    bool faulty() const { return planned_.has_value(); }
    // The call planned to fail: its kind and its number among them.
    std::string kind() const { return planned_ ? planned_->kind : ""; }
    long nth() const { return planned_ ? planned_->nth : 0; }
    bool persistent() const { return planned_ && planned_->persistent; }

    std::string label() const
    {
        if (!planned_)
            return "no fault";
        std::ostringstream out;
        out << planned_->kind << " " << planned_->nth << (planned_->persistent ? " and every later one" : " once")
            << " fails";
        return out.str();
    }

private:
    struct Planned {
        std::string kind;
        long nth;
        bool persistent;
    };
    int error_;
    std::optional<Planned> planned_;
    std::map<std::string, long> counts_;
};
