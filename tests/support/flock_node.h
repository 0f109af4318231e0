// A node of the bulletin-board system that locks the user file with
// flock(LOCK_EX) for each of its writes, as BBS software of the Unix era
// does: a process of its own that, each time the test tells it, takes the
// lock, reads the level of one record it watches, writes times_on (offset
// 48) in a set of records of its own for that round (one record in
// LocklessNode::STRIDE, the round's number as the value), lets the lock
// go and, once every round is done, reports the levels it saw. The test
// asks for a round just before calls of a run it watches (through the io
// seam). The node first tries the lock without waiting and says whether
// it got it ('G') or now waits for it ('W'); the test reads that answer
// until one round waits, and from then on only queues the rounds, which
// the node writes once the run lets the lock go.
#pragma once
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "tests/support/lockless_node.h"
#include "userfile/io_faults.h"

class FlockNode {
public:
    FlockNode(const std::string& path, size_t records, size_t watched)
    {
        records_ = records;
        if (::pipe(go_) != 0 || ::pipe(report_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0)
            ::_exit(node(path, watched));
        ::close(go_[0]);
        ::close(report_[1]);
    }
    ~FlockNode() { finish(); }

    // Before each call of that kind, up to the nth, one round asked for.
    void before_calls(const char* kind, int up_to)
    {
        for (int nth = 1; nth <= up_to; ++nth)
            io_before(kind, nth, [this] { round(); });
    }

    // One round asked for; until a round waits, returns once the node
    // has the lock or waits for it.
    void round()
    {
        const uint8_t go = 1;
        if (pid_ <= 0 || ::write(go_[1], &go, 1) != 1)
            return;
        ++rounds_;
        if (!waited_ && read_answer())
            waited_ = answers_.back() == 'W';
    }

    int rounds() const { return rounds_; }

    // Each round's answer in order: 'W' where it waited for the lock, 'G'
    // where it got it at once; complete after finish.
    const std::string& answers() const { return answers_; }

    // The level the watched record held each time the node had its lock,
    // round by round; filled by finish.
    const std::vector<int16_t>& levels_seen() const { return seen_; }

    // The bytes as the node leaves them, as LocklessNode::written_into.
    std::string written_into(std::string bytes) const
    {
        for (int round = 1; round <= rounds_; ++round)
            for (size_t n = static_cast<size_t>(round % LocklessNode::STRIDE);
                 n < records_ && (n + 1) * 128 <= bytes.size(); n += LocklessNode::STRIDE) {
                const auto value = static_cast<uint16_t>(round);
                std::memcpy(bytes.data() + n * 128 + LocklessNode::TIMES_ON_OFFSET, &value, sizeof value);
            }
        return bytes;
    }

    // Waits for every round asked for; true when each was written and the
    // node ended well.
    bool finish()
    {
        if (pid_ <= 0)
            return false;
        ::close(go_[1]);
        while (answers_.size() < static_cast<size_t>(rounds_) && read_answer()) {
        }
        int16_t level = 0;
        while (::read(report_[0], &level, sizeof level) == sizeof level)
            seen_.push_back(level);
        ::close(report_[0]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && answers_.size() == static_cast<size_t>(rounds_) &&
               seen_.size() == static_cast<size_t>(rounds_);
    }

private:
    static constexpr off_t LEVEL_OFFSET = 46;

    bool read_answer()
    {
        char answer = 0;
        if (::read(report_[0], &answer, 1) != 1)
            return false;
        answers_ += answer;
        return true;
    }

    int node(const std::string& path, size_t watched)
    {
        ::close(go_[1]);
        ::close(report_[0]);
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            return 1;
        std::vector<int16_t> levels;
        uint16_t round = 0;
        for (uint8_t go; ::read(go_[0], &go, 1) == 1;) {
            ++round;
            const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const char answer = got ? 'G' : 'W';
            if (::write(report_[1], &answer, 1) != 1 || (!got && ::flock(fd, LOCK_EX) != 0))
                return 2;
            int16_t level = 0;
            if (::pread(fd, &level, sizeof level, static_cast<off_t>(watched * 128) + LEVEL_OFFSET) != 2)
                return 3;
            for (size_t n = round % LocklessNode::STRIDE; n < records_; n += LocklessNode::STRIDE)
                if (::pwrite(fd, &round, sizeof round,
                             static_cast<off_t>(n * 128 + LocklessNode::TIMES_ON_OFFSET)) != 2)
                    return 4;
            if (::flock(fd, LOCK_UN) != 0)
                return 5;
            levels.push_back(level);
        }
        // The levels go once every round is asked for: a report read
        // before the end would stand between a round and the next "L".
        for (int16_t level : levels)
            if (::write(report_[1], &level, sizeof level) != sizeof level)
                return 6;
        return 0;
    }

    size_t records_;
    int go_[2] = {-1, -1}, report_[2] = {-1, -1};
    pid_t pid_ = -1;
    int rounds_ = 0;
    bool waited_ = false;
    std::string answers_;
    std::vector<int16_t> seen_;
};
