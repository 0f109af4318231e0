// The level replace over whole blocks held to the replace record by
// record: on random files, for blocks of many sizes, the same bytes and the
// same counters.
#include <cstring>
#include <random>

#include "records/replace_block.h"
#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

struct Levels {
    int16_t from, to;
};

// Reserved levels on either side, equal levels, level 0.
const Levels LEVEL_PAIRS[] = {{10, 77}, {-1, 5}, {-32000, 5}, {10, -1}, {10, -32000}, {7, 7}, {0, 0}};

// A block of one record, and sizes prime to a record's so that, over a
// file, the block boundaries fall at every byte of a record; the last is
// the size the user file is read in.
const size_t BLOCK_SIZES[] = {RECORD_SIZE, RECORD_SIZE + 1, 1001, 8196, FILE_BUFFER_SIZE};

// Every byte random, the level mostly one the replace cares about.
std::string random_file(std::mt19937& rng, size_t records, size_t tail, Levels levels, int from_share = 1)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(records * RECORD_SIZE + tail, '\0');
    for (char& b : bytes)
        b = static_cast<char>(byte(rng));
    const int16_t kinds[] = {levels.from, levels.to, SECURITY_RESERVED_A, SECURITY_RESERVED_B};
    std::uniform_int_distribution<int> kind(0, 4 + from_share);
    for (size_t n = 0; n < records; ++n) {
        const int k = kind(rng);
        if (k == 4)
            continue;  // the random bytes stay: any level at all
        const int16_t level = k > 4 ? levels.from : kinds[k];
        std::memcpy(bytes.data() + n * RECORD_SIZE + SECURITY_OFFSET, &level, sizeof level);
    }
    return bytes;
}

struct Result {
    std::string bytes;
    long teller, changed;
};

// The file read block by block, short reads now and then, a partial record
// carried to the next block, every block written back as patched.
Result block_path(const std::string& file, size_t block_size, Levels levels, std::mt19937& rng)
{
    std::vector<char> block(block_size);
    std::uniform_int_distribution<size_t> short_read(1, block_size);
    Result out{{}, 0, 0};
    size_t read_at = 0, filled = 0, records_before = 0;
    LevelChanges changes;
    while (read_at < file.size()) {
        size_t want = block_size - filled;
        if (rng() % 4 == 0)
            want = std::min(want, short_read(rng));
        const size_t got = std::min(want, file.size() - read_at);
        std::memcpy(block.data() + filled, file.data() + read_at, got);
        read_at += got;
        filled += got;
        const BlockPass pass = replace_block(block.data(), filled, levels.from, levels.to, records_before, changes);
        records_before += pass.bytes / RECORD_SIZE;
        out.bytes.append(block.data(), pass.bytes);
        out.teller += pass.teller;
        out.changed += pass.changed;
        // The partial record after the handled bytes moves to the block's
        // start, where the next read completes it.
        filled -= pass.bytes;
        std::memmove(block.data(), block.data() + pass.bytes, filled);
    }
    out.bytes.append(block.data(), filled);  // the trailing partial record, as it was
    return out;
}

class ReplaceBlock : public RecordScreens {
protected:
    // The replace as the program runs it, one record at a time.
    Result record_path(const std::string& file, Levels levels)
    {
        reset_test_userfile();
        program_reset();
        script_reset();
        open_user_file({}, file);
        batch_run = 1;
        search_security = levels.from;
        replace_security = levels.to;
        record = 0;
        EXPECT_EQ(search_replace(test_options).end, ReplaceEnd::replaced);
        return Result{file_bytes(), teller, changed};
    }

    void expect_paths_agree(const std::string& file, Levels levels, std::mt19937& rng)
    {
        const Result one_by_one = record_path(file, levels);
        for (size_t size : BLOCK_SIZES) {
            SCOPED_TRACE("block of " + std::to_string(size) + " bytes, " + std::to_string(levels.from) + " -> " +
                         std::to_string(levels.to));
            const Result blocks = block_path(file, size, levels, rng);
            EXPECT_EQ(blocks.teller, one_by_one.teller);
            EXPECT_EQ(blocks.changed, one_by_one.changed);
            EXPECT_TRUE(blocks.bytes == one_by_one.bytes);
        }
    }
};

TEST_F(ReplaceBlock, RandomFilesGiveTheBytesAndCountsOfTheRecordByRecordReplace)
{
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<size_t> records(1, 2500), tail(0, RECORD_SIZE - 1);
    for (const Levels& levels : LEVEL_PAIRS) {
        expect_paths_agree("", levels, rng);
        expect_paths_agree(random_file(rng, 0, RECORD_SIZE - 1, levels), levels, rng);
        for (int file = 0; file < 3; ++file)
            expect_paths_agree(random_file(rng, records(rng), tail(rng), levels), levels, rng);
    }
}

TEST_F(ReplaceBlock, CountsRunPastSixteenBits)
{
    std::mt19937 rng(7);
    const Levels levels{10, 77};
    const std::string file = random_file(rng, 80000, 5, levels, 20);
    const Result blocks = block_path(file, FILE_BUFFER_SIZE, levels, rng);
    EXPECT_GT(blocks.changed, 32767);
    expect_paths_agree(file, levels, rng);
}

}  // namespace

#include "tests/unit/record_by_record_scan.h"
#include "tests/support/fault_sweep.h"
#include "1_plan/commit_plan.h"
#include "userfile/file_globals.h"

namespace {

// Whole records in one block the user file is read in.
constexpr size_t PER_BLOCK = FILE_BUFFER_SIZE / RECORD_SIZE;

// What a whole replace leaves: the user file, the counters, the changes
// noted for the commit in place and how the commit ended.
struct Wired {
    std::string bytes;
    long teller, changed;
    std::vector<uint8_t> changes;
    bool done;
    std::string error;
};

bool operator==(const Wired& a, const Wired& b)
{
    return a.bytes == b.bytes && a.teller == b.teller && a.changed == b.changed && a.changes == b.changes &&
           a.done == b.done && a.error == b.error;
}

class WiredBlocks : public RecordScreens {
protected:
    // The replace as the program runs it, over blocks or, as the reference,
    // one record at a time; arm starts the faults once the files are open,
    // disarm ends them once the replace has returned.
    template <class Arm, class Disarm>
    Wired run(const std::string& file, Levels levels, bool record_by_record, Arm arm, Disarm disarm)
    {
        reset_test_userfile();
        program_reset();
        script_reset();
        script_frame_every(997);  // now and then a record drawn at once
        // The scan is the concern here: the rename's work file shows every
        // record it wrote.
        test_options.mode = CommitMode::rename;
        open_user_file({}, file);
        batch_run = 1;
        search_security = levels.from;
        replace_security = levels.to;
        record = 0;
        arm();
        Wired out{};
        try {
            const ReplaceOutcome outcome = search_replace(test_options, {}, scan_hooks(record_by_record));
            out.done = outcome.commit.done;
            out.error = outcome.commit.error;
            out.changes = outcome.scanned.changes.bytes;
        } catch (const ProgramExit& end) {  // the files could not be had again
            out.error = "ended: " + end.message;
        }
        disarm();
        io_seam_reset();
        out.teller = teller;
        out.changed = changed;
        out.bytes = file_bytes();
        return out;
    }

    // The block path against the reference, clean and with each checked
    // call made to fail in turn, once and from then on. Both read through
    // the same blocks, so a read fails at the same block in both; a block's
    // write to the work file is, record by record, the write of its first
    // record. Only the calls that move records are made to fail.
    void expect_same_under_faults(const std::string& file, Levels levels)
    {
        long reference_writes = 0, block_writes = 0;
        run(file, levels, true, io_seam_reset, [&] { reference_writes = io_calls_by_kind()["write"]; });
        FaultSweep sweep(EIO);
        sweep.run([&] {
            // The commit's own calls are the commit's tests' concern.
            const std::string kind = sweep.kind();
            if (sweep.faulty() && kind != "read" && kind != "write" && kind != "fwrite" && kind != "fflush")
                return;
            const Wired blocks = run(file, levels, false, [&] { sweep.arm(); }, [&] {
                if (!sweep.faulty())
                    block_writes = io_calls_by_kind()["write"] - reference_writes;
                sweep.disarm();
            });
            const Wired one_by_one = run(file, levels, true, [&] {
                if (!sweep.faulty())
                    return;
                if (sweep.kind() == "write" && sweep.nth() <= block_writes)
                    io_fail_named("fwrite", static_cast<int>((sweep.nth() - 1) * PER_BLOCK + 1), EIO,
                                  sweep.persistent());
                else if (sweep.kind() == "write")
                    io_fail_named("write", static_cast<int>(sweep.nth() - block_writes), EIO, sweep.persistent());
                else
                    io_fail_named(sweep.kind().c_str(), static_cast<int>(sweep.nth()), EIO, sweep.persistent());
            }, [] {});
            EXPECT_TRUE(blocks == one_by_one)
                << sweep.label() << ": " << blocks.teller << "/" << one_by_one.teller << " " << blocks.changed << "/"
                << one_by_one.changed << " " << blocks.error << "|" << one_by_one.error;
            if (!sweep.faulty()) {
                EXPECT_TRUE(blocks.done) << blocks.error;
                EXPECT_EQ(block_writes, static_cast<long>((file.size() / RECORD_SIZE + PER_BLOCK - 1) / PER_BLOCK));
            }
        });
    }
};

// Random files of every byte value, reserved levels among them, whole
// blocks and a record across each block boundary, with and without a
// trailing partial record, one with counts past 16 bits.
TEST_F(WiredBlocks, TheReplaceOverBlocksLeavesWhatItLeavesRecordByRecordWhateverFails)
{
    std::mt19937 rng(1222);
    std::uniform_int_distribution<size_t> extra(1, PER_BLOCK - 1), tail(1, RECORD_SIZE - 1);
    const Levels levels{10, 77};
    SCOPED_TRACE("a partial record alone");
    expect_same_under_faults(random_file(rng, 0, tail(rng), levels), levels);
    SCOPED_TRACE("three blocks and a piece, a partial record after them");
    expect_same_under_faults(random_file(rng, 3 * PER_BLOCK + extra(rng), tail(rng), levels), levels);
    SCOPED_TRACE("reserved levels replaced and in place");
    expect_same_under_faults(random_file(rng, PER_BLOCK + 1, 0, {-1, 5}), {-1, 5});
    SCOPED_TRACE("counts past 32,767");
    const std::string many = random_file(rng, 40000, 0, levels, 20);
    const Wired blocks = run(many, levels, false, [] {}, [] {});
    EXPECT_TRUE(blocks == run(many, levels, true, [] {}, [] {}));
    EXPECT_GT(blocks.changed, 32767);
}

}  // namespace
