// A node of the bulletin-board system that takes no lock, as DOS-era BBS
// software does not: a process of its own that, each time the test tells
// it, writes a field no replace changes (times_on, at offset 48) in a set
// of records spread over the whole file, a set of its own for each round
// (one record in STRIDE), the round's number as the value, and says when
// it is done. The test runs a round just before calls of the run it
// watches (through the io seam), so every round lands between two steps
// of that run, where a writer of more than the level bytes would write
// some of it back as it was; no later round writes those records again.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "userfile/io_faults.h"

class LocklessNode {
public:
    static constexpr size_t TIMES_ON_OFFSET = 48;
    // Rounds past this many write records of an earlier round again.
    static constexpr int STRIDE = 64;

    LocklessNode(const std::string& path, size_t records)
        : records_(records), node_([this, path](ChildProcess& self) { return node(self, path); })
    {
    }

    // Before each call of that kind, up to the nth, one round.
    void before_calls(const char* kind, int up_to)
    {
        for (int nth = 1; nth <= up_to; ++nth)
            io_before(kind, nth, [this] { round(); });
    }

    // One round, written before this returns.
    void round()
    {
        if (node_.let_go() && node_.wait_reached())
            ++rounds_;
    }

    int rounds() const { return rounds_; }

    // The bytes as the node leaves them: each record of a round with its
    // last round's number.
    std::string written_into(std::string bytes) const
    {
        return rounds_written_into(std::move(bytes), records_, rounds_);
    }

    // The same for any node that writes rounds as this one does, of
    // records records, after rounds rounds.
    static std::string rounds_written_into(std::string bytes, size_t records, int rounds)
    {
        for (int round = 1; round <= rounds; ++round)
            for (size_t n = static_cast<size_t>(round % STRIDE); n < records && (n + 1) * 128 <= bytes.size();
                 n += STRIDE) {
                const auto value = static_cast<uint16_t>(round);
                std::memcpy(bytes.data() + n * 128 + TIMES_ON_OFFSET, &value, sizeof value);
            }
        return bytes;
    }

    // One round's writes, in the node's own process; false when one failed.
    static bool write_round(int fd, uint16_t round, size_t records)
    {
        for (size_t n = round % STRIDE; n < records; n += STRIDE)
            if (::pwrite(fd, &round, sizeof round, static_cast<off_t>(n * 128 + TIMES_ON_OFFSET)) != 2)
                return false;
        return true;
    }

    // True when the node ended well.
    bool finish() { return node_.finish() == 0; }

private:
    int node(ChildProcess& self, const std::string& path) const
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return 1;
        for (uint16_t round = 1; self.wait_go(); ++round) {
            if (!write_round(fd, round, records_))
                return 2;
            self.tell();
        }
        return 0;
    }

    size_t records_;
    int rounds_ = 0;
    ChildProcess node_;  // last: it starts with the members above in place
};
