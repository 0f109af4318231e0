// The level replace over a block of the user file as it lies in memory:
// every whole record tested and patched where it lies, none copied. The
// same rule as replace_one, so a stretch of records that nothing draws can
// go through here and leave the same bytes and the same counters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "records/record_filter.h"
#include "userfile/level_changes.h"

struct BlockPass {
    size_t bytes;  // the whole records handled, from the block's start
    long teller;   // records compared: all but the reserved levels
    long changed;  // records whose level was replaced
};

// Replaces `from` by `to` in every whole record of block[0, size), the
// first of them the user file's record first_record (0-based), and notes
// each change in changes (note_level_change) in their order; a reserved level is
// passed over, neither compared nor counted, and so is a record that fails
// the narrowing, unless it is null. What lies after pass.bytes is the start
// of a record the next block completes.
BlockPass replace_block(char* block, size_t size, int16_t from, int16_t to, uint64_t first_record,
                        LevelChanges& changes, const RecordFilter* narrowing = nullptr);
