#include "records/replace_block.h"

#include <cstring>

#include "records/record_filter.h"
#include "records/user_rules.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

constexpr size_t LEVEL_AT = offsetof(UserRecord, security);

// The one test of every record: the whole user file's when nothing
// narrows, so that case pays for no filter at all.
template <bool NARROWED>
BlockPass replace_records(char* block, size_t size, ReplaceLevels levels, uint64_t first_record,
                          LevelChanges& changes, const RecordFilter* narrowing)
{
    BlockPass pass{size - size % RECORD_SIZE, 0, 0};
    uint64_t number = first_record;
    for (size_t at = 0; at < pass.bytes; at += RECORD_SIZE, ++number) {
        char* level_bytes = block + at + LEVEL_AT;
        int16_t level;
        std::memcpy(&level, level_bytes, sizeof level);
        if constexpr (NARROWED) {
            if (is_reserved_security(level) ||
                !passes(*narrowing, *reinterpret_cast<const UserRecord*>(block + at), number + 1))
                continue;
        }
        pass.teller += !is_reserved_security(level);
        if (replaces(level, levels)) {
            std::memcpy(level_bytes, &levels.replace, sizeof levels.replace);
            note_level_change(changes, number, level, levels.replace);
            ++pass.changed;
        }
    }
    return pass;
}

}  // namespace

BlockPass replace_block(char* block, size_t size, int16_t from, int16_t to, uint64_t first_record,
                        LevelChanges& changes, const RecordFilter* narrowing)
{
    if (narrowing == nullptr)
        return replace_records<false>(block, size, {from, to}, first_record, changes, nullptr);
    return replace_records<true>(block, size, {from, to}, first_record, changes, narrowing);
}
