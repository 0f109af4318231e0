/*
 * Replaces the level in a block of raw records where they lie, and reports each change by its
 * zero-based record number through note_level_change.
 */
#include "records/replace_block.h"

#include <cstring>

#include "records/user_rules.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

constexpr size_t LEVEL_AT = offsetof(UserRecord, security);

}  // namespace

BlockPass replace_block(char* block, size_t size, int16_t from, int16_t to, uint64_t first_record)
{
    // Rounded down to whole records, so a partial record at the end is neither read nor counted.
    BlockPass pass{size - size % RECORD_SIZE, 0, 0};
    uint64_t number = first_record;
    for (size_t at = LEVEL_AT; at < pass.bytes; at += RECORD_SIZE, ++number) {
        char* level_bytes = block + at;
        int16_t level;
        // Copied out because the bytes of a block need not be aligned for an int16_t.
        std::memcpy(&level, level_bytes, sizeof level);
        pass.teller += !is_reserved_security(level);
        if (replaces(level, {from, to})) {
            std::memcpy(level_bytes, &to, sizeof to);
            note_level_change(number, level, to);
            ++pass.changed;
        }
    }
    return pass;
}
