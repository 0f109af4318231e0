// A node of the bulletin-board system that locks the user file with
// flock(LOCK_EX) for each of its writes, as BBS software of the Unix era
// does: a process of its own that, each time the test lets it go, takes
// the lock, reads the level of one record it watches, writes times_on
// (offset 48) in a set of records of its own for that round (one record
// in LocklessNode::STRIDE, the round's number as the value), lets the
// lock go and tells the level it saw. The test asks for a round just
// before calls of a run it watches (through the io seam). The node first
// tries the lock without waiting and tells whether it got it ('G') or now
// waits for it ('W'); the test reads each round's answer and level until
// one round waits, and from then on only queues the rounds, which the
// node writes once the run lets the lock go, and reads the rest at the
// end.
#pragma once
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/lockless_node.h"
#include "userfile/io_faults.h"

class FlockNode {
public:
    FlockNode(const std::string& path, size_t records, size_t watched)
        : records_(records), node_([this, path, watched](ChildProcess& self) { return node(self, path, watched); })
    {
    }

    // Before each call of that kind, up to the nth, one round asked for.
    void before_calls(const char* kind, int up_to)
    {
        for (int nth = 1; nth <= up_to; ++nth)
            io_before(kind, nth, [this] { round(); });
    }

    // One round asked for; until a round waits, returns once the node
    // has written it or waits for the lock.
    void round()
    {
        if (!node_.let_go())
            return;
        ++rounds_;
        if (waited_ || !read_answer())
            return;
        waited_ = answers_.back() == 'W';
        if (!waited_)
            read_level();
    }

    int rounds() const { return rounds_; }

    // Each round's answer in order: 'W' where it waited for the lock, 'G'
    // where it got it at once; complete after finish.
    const std::string& answers() const { return answers_; }

    // The level the watched record held each time the node had its lock,
    // round by round; complete after finish.
    const std::vector<int16_t>& levels_seen() const { return seen_; }

    // The bytes as the node leaves them, as LocklessNode::written_into.
    std::string written_into(std::string bytes) const
    {
        return LocklessNode::rounds_written_into(std::move(bytes), records_, rounds_);
    }

    // Waits for every round asked for; true when each was written and the
    // node ended well.
    bool finish()
    {
        const auto asked = static_cast<size_t>(rounds_);
        while (seen_.size() < asked && (answers_.size() > seen_.size() || read_answer()) && read_level()) {
        }
        return node_.finish() == 0 && answers_.size() == asked && seen_.size() == asked;
    }

private:
    static constexpr off_t LEVEL_OFFSET = 46;

    bool read_answer()
    {
        const std::optional<char> answer = node_.wait_told();
        if (answer)
            answers_ += *answer;
        return answer.has_value();
    }

    // A level comes as two bytes, low one first.
    bool read_level()
    {
        const std::optional<char> low = node_.wait_told();
        const std::optional<char> high = low ? node_.wait_told() : std::nullopt;
        if (!high)
            return false;
        seen_.push_back(static_cast<int16_t>(static_cast<uint8_t>(*low) | static_cast<uint8_t>(*high) << 8));
        return true;
    }

    int node(ChildProcess& self, const std::string& path, size_t watched) const
    {
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            return 1;
        for (uint16_t round = 1; self.wait_go(); ++round) {
            const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            self.tell(got ? 'G' : 'W');
            if (!got && ::flock(fd, LOCK_EX) != 0)
                return 2;
            int16_t level = 0;
            if (::pread(fd, &level, sizeof level, static_cast<off_t>(watched * 128) + LEVEL_OFFSET) != 2)
                return 3;
            if (!LocklessNode::write_round(fd, round, records_))
                return 4;
            if (::flock(fd, LOCK_UN) != 0)
                return 5;
            const auto bits = static_cast<uint16_t>(level);
            self.tell(static_cast<char>(bits & 0xff));
            self.tell(static_cast<char>(bits >> 8));
        }
        return 0;
    }

    size_t records_;
    int rounds_ = 0;
    bool waited_ = false;
    std::string answers_;
    std::vector<int16_t> seen_;
    ChildProcess node_;  // last: it starts with the members above in place
};
