#include "userfile/level_changes.h"

#include "userfile/user_record.h"

namespace {

// Record numbers past this would overflow the gap's shift and the offset
// of the level in the file long before any file could hold them.
constexpr uint64_t RECORD_LIMIT = uint64_t{1} << 56;
constexpr int VARINT_MAX_BYTES = 10;

void put_varint(std::vector<uint8_t>& bytes, uint64_t value)
{
    while (value >= 0x80) {
        bytes.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
}

bool get_varint(ChangeReader& reader, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < VARINT_MAX_BYTES && reader.at < reader.end; ++i) {
        const uint8_t byte = *reader.at++;
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            return i < VARINT_MAX_BYTES - 1 || byte <= 1;
    }
    return false;
}

void put_level(std::vector<uint8_t>& bytes, int16_t level)
{
    uint8_t two[2];
    level_to_bytes(level, two);
    bytes.insert(bytes.end(), two, two + 2);
}

}  // namespace

bool add_change(LevelChanges& changes, const LevelChange& change)
{
    if (change.record < changes.next_record || change.record >= RECORD_LIMIT)
        return false;
    const bool levels_follow =
        changes.count == 0 || change.old_level != changes.old_level || change.new_level != changes.new_level;
    put_varint(changes.bytes, (change.record - changes.next_record) << 1 | (levels_follow ? 1 : 0));
    if (levels_follow) {
        put_level(changes.bytes, change.old_level);
        put_level(changes.bytes, change.new_level);
        changes.old_level = change.old_level;
        changes.new_level = change.new_level;
    }
    changes.next_record = change.record + 1;
    ++changes.count;
    return true;
}

ChangeReader read_changes(const uint8_t* bytes, size_t size)
{
    ChangeReader reader{};
    reader.at = bytes;
    reader.end = bytes + size;
    return reader;
}

bool next_change(ChangeReader& reader, LevelChange& change)
{
    if (reader.damaged || reader.at == reader.end)
        return false;
    uint64_t coded = 0;
    if (!get_varint(reader, coded) || (coded >> 1) >= RECORD_LIMIT - reader.next_record) {
        reader.damaged = true;
        return false;
    }
    if ((coded & 1) != 0) {
        if (reader.end - reader.at < 4) {
            reader.damaged = true;
            return false;
        }
        reader.old_level = level_from_bytes(reader.at);
        reader.new_level = level_from_bytes(reader.at + 2);
        reader.at += 4;
        reader.have_levels = true;
    } else if (!reader.have_levels) {
        reader.damaged = true;
        return false;
    }
    change.record = reader.next_record + (coded >> 1);
    change.old_level = reader.old_level;
    change.new_level = reader.new_level;
    reader.next_record = change.record + 1;
    return true;
}
