#include "4_in_place/level_writes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "4_in_place/guarded_stores.h"
#include "userfile/io_seam.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

namespace {

constexpr off_t LEVEL_OFFSET = offsetof(UserRecord, security);
constexpr off_t LEVEL_SIZE = 2;
// Changes are taken a window of the file at a time. Where a window holds
// many, it is mapped shared and the levels are stored into the mapping:
// a byte stored there is that byte of the file and no other, at memory
// speed, and the kernel never grows a file through a mapping. Where it
// holds few, each level is written with a two-byte pwrite, cheaper than
// the page fault a first store into each page costs. A window is unmapped
// as soon as it is done, so what the run holds stays flat: 2 MiB keep a
// replace of every record of 8 million within 16 MB, and cost no more
// than 4 MiB.
constexpr off_t WINDOW = 2 << 20;
// Mapped from this many changes in a whole window (fewer in a window the
// file's end cuts short, in proportion): measured on ext4 over a million
// records, two-byte writes cost less up to about one change in 1,000
// records, and the mapping less from one in 500 on.
constexpr off_t MAPPED_FROM = WINDOW / RECORD_SIZE / 640;
// A mapping's own cost (made, its pages looked up, the catcher installed,
// unmade) is about that of this many two-byte writes.
constexpr size_t MAPPED_AT_LEAST = 16;
constexpr off_t READ_SPAN = 64 * 1024;

off_t level_offset(uint64_t record)
{
    return static_cast<off_t>(record * RECORD_SIZE) + LEVEL_OFFSET;
}

// What became of one change.
enum Outcome : uint8_t { pending, written, stored_again, already, left, gone };

// What to do with a change whose record now holds level `now`.
Outcome outcome_for(const LevelChange& change, int16_t now, bool again)
{
    if (now == change.old_level)
        return written;
    if (now == change.new_level)
        return again ? stored_again : already;
    return left;  // changed since the scan: left as it stands
}

void tally(Outcome outcome, LevelWrites& writes)
{
    switch (outcome) {
    case written: ++writes.written; break;
    case stored_again:
    case already: ++writes.already; break;
    case left: ++writes.left; break;
    default: ++writes.gone; break;
    }
}

// The stores into one mapped window, resumable at `next` after a SIGBUS.
struct MappedWindow {
    uint8_t* base;
    off_t start;  // the file offset of base[0]
    off_t end;    // how far the file reached: nothing at or past it is touched
    const std::vector<LevelChange>* changes;
    std::vector<uint8_t>* outcomes;
    bool again;
    volatile size_t next;
};

void store_levels(void* context)
{
    MappedWindow& window = *static_cast<MappedWindow*>(context);
    const std::vector<LevelChange>& changes = *window.changes;
    for (size_t i = window.next; i < changes.size(); ++i) {
        window.next = i;
        const off_t at = level_offset(changes[i].record);
        if (at + LEVEL_SIZE > window.end) {
            (*window.outcomes)[i] = gone;
            continue;
        }
        uint8_t* level = window.base + (at - window.start);
        const Outcome outcome = outcome_for(changes[i], level_from_bytes(level), window.again);
        if (outcome == written || outcome == stored_again)
            level_to_bytes(changes[i].new_level, level);
        (*window.outcomes)[i] = outcome;
        // Everything up to here is in memory before the next access that
        // may fault: the catcher resumes from what it finds there.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

class LevelWriter {
public:
    LevelWriter(int fd, bool again, LevelWrites& writes)
        : fd_(fd), again_(again), writes_(writes), span_(static_cast<size_t>(READ_SPAN))
    {
    }

    // The changes of one window, all within [start, start + WINDOW).
    bool write(off_t start, const std::vector<LevelChange>& changes)
    {
        off_t size = 0;
        if (!io_file_size(fd_, size))
            return false;
        const off_t end = std::min(start + WINDOW, size);
        if (end > start && changes.size() >= MAPPED_AT_LEAST &&
            static_cast<off_t>(changes.size()) * WINDOW >= MAPPED_FROM * (end - start)) {
            void* base = nullptr;
            // Where the filesystem gives no shared mapping (or no room is
            // left for one), the levels go by two-byte writes instead.
            if (io_map_shared(fd_, start, static_cast<size_t>(end - start), base))
                return write_mapped(static_cast<uint8_t*>(base), start, end, changes);
        }
        return write_one_by_one(changes);
    }

private:
    // The pages that hold changes made writable before the stores, a run of
    // pages in one call: on ext4 a fault in each page costs a pass over
    // its whole folio's blocks, several times what this costs. Only a
    // speed-up: where it cannot be had, each store faults its page in.
    static void prefault(uint8_t* base, off_t start, off_t end, const std::vector<LevelChange>& changes)
    {
        const off_t page = ::sysconf(_SC_PAGESIZE);
        off_t from = -1, to = -1;  // the run of pages, as offsets into the window
        for (const LevelChange& change : changes) {
            const off_t at = level_offset(change.record) - start;
            if (at + LEVEL_SIZE > end - start)
                break;
            const off_t first = at / page * page;
            if (first > to) {
                if (from >= 0)
                    io_prefault_writable(base + from, static_cast<size_t>(to - from));
                from = first;
            }
            to = std::min(first + page, end - start);
        }
        if (from >= 0)
            io_prefault_writable(base + from, static_cast<size_t>(to - from));
    }

    bool write_mapped(uint8_t* base, off_t start, off_t end, const std::vector<LevelChange>& changes)
    {
        prefault(base, start, end, changes);
        outcomes_.assign(changes.size(), pending);
        MappedWindow window{base, start, end, &changes, &outcomes_, again_, 0};
        const size_t length = static_cast<size_t>(end - start);
        bool done = true;
        while (done && !stores_ran(base, length, store_levels, &window))
            done = past_the_end(window);
        done = io_unmap(base, length) && done;
        off_t after = 0;
        if (!done || !io_file_size(fd_, after))
            return false;
        // A record past the end as it stands now is gone, whatever was
        // found in its place: the rest of the last page past a new end
        // reads as zeros, and takes no store into the file.
        for (size_t i = 0; i < changes.size(); ++i)
            tally(level_offset(changes[i].record) + LEVEL_SIZE > after ? gone
                                                                               : static_cast<Outcome>(outcomes_[i]),
                  writes_);
        // The disk starts on the window while the next is stored, so the
        // sync at the end waits only for the last of them.
        ::sync_file_range(fd_, start, end - start, SYNC_FILE_RANGE_WRITE);
        return true;
    }

    // A SIGBUS stopped the stores at window.next: its page lies past the
    // file's end now, and so does every record past the new end; true to
    // go on with the next. A page inside the file is one that could not
    // be read, an I/O error.
    bool past_the_end(MappedWindow& window)
    {
        off_t size = 0;
        if (!io_file_size(fd_, size))
            return false;
        const size_t at = window.next;
        if (level_offset((*window.changes)[at].record) + LEVEL_SIZE <= size) {
            errno = EIO;
            return false;
        }
        outcomes_[at] = gone;
        window.end = std::min(window.end, size);
        window.next = at + 1;
        return true;
    }

    // Bytes from `at` into the span, as many as the file still has.
    bool read_span(off_t at, off_t length)
    {
        start_ = at;
        have_ = 0;
        while (have_ < static_cast<size_t>(length)) {
            size_t got = 0;
            if (!io_pread(fd_, span_.data() + have_, static_cast<size_t>(length) - have_,
                          at + static_cast<off_t>(have_), got))
                return false;
            if (got == 0)
                break;
            have_ += got;
        }
        return true;
    }

    // One change by a two-byte write, the size looked at just before it.
    // The size alone: a full stat would ask for the times as well, and on
    // ext4 each write after such a look stamps and journals the inode
    // anew, which costs more than the write itself.
    bool write_one(const LevelChange& change)
    {
        off_t size = 0;
        if (!io_file_size(fd_, size))
            return false;
        const off_t at = level_offset(change.record);
        const off_t end = std::min(start_ + static_cast<off_t>(have_), size);
        const Outcome outcome =
            at + LEVEL_SIZE > end ? gone : outcome_for(change, level_from_bytes(span_.data() + (at - start_)), again_);
        if (outcome == written || outcome == stored_again) {
            uint8_t bytes[LEVEL_SIZE];
            level_to_bytes(change.new_level, bytes);
            if (!io_pwrite(fd_, bytes, sizeof bytes, at))
                return false;
        }
        tally(outcome, writes_);
        return true;
    }

    // The records are read a span at a time, each level then written alone.
    bool write_one_by_one(const std::vector<LevelChange>& changes)
    {
        size_t i = 0;
        while (i < changes.size()) {
            const off_t first = level_offset(changes[i].record);
            size_t to = i + 1;
            while (to < changes.size() && level_offset(changes[to].record) + LEVEL_SIZE - first <= READ_SPAN)
                ++to;
            if (!read_span(first, level_offset(changes[to - 1].record) + LEVEL_SIZE - first))
                return false;
            for (; i < to; ++i)
                if (!write_one(changes[i]))
                    return false;
        }
        return true;
    }

    int fd_;
    bool again_;
    LevelWrites& writes_;
    std::vector<uint8_t> span_;
    off_t start_ = 0;  // the file offset of span_[0]
    size_t have_ = 0;  // bytes read into it
    std::vector<uint8_t> outcomes_;
};

}  // namespace

bool put_levels(int fd, const uint8_t* bytes, size_t size, bool again, LevelWrites& writes)
{
    LevelWriter writer(fd, again, writes);
    ChangeReader reader = read_changes(bytes, size);
    std::vector<LevelChange> window;
    LevelChange change;
    bool more = next_change(reader, change);
    while (more) {
        window.clear();
        const off_t start = level_offset(change.record) / WINDOW * WINDOW;
        do {
            window.push_back(change);
            more = next_change(reader, change);
        } while (more && level_offset(change.record) < start + WINDOW);
        if (!writer.write(start, window))
            return false;
    }
    if (reader.damaged) {
        errno = EINVAL;
        return false;
    }
    return true;
}
