// The levels a replace changes, record by record, held as the scan finds
// them: each change is the gap since the last one in a byte or two, and
// its two levels only where they differ from the last change's. A replace
// of one level by another over millions of records fits in a few
// megabytes, and the same bytes are the body of its journal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LevelChange {
    uint64_t record;    // 0-based number of the record in the user file
    int16_t old_level;  // what the record held when the scan passed it
    int16_t new_level;
};

struct LevelChanges {
    std::vector<uint8_t> bytes;
    uint64_t count = 0;
    uint64_t next_record = 0;  // the lowest record number the next change may name
    int16_t old_level = 0;     // of the last change
    int16_t new_level = 0;
};

// Records come in the scan's order; a record number not above the last
// one's (or past 2^56) is refused and nothing is added.
bool add_change(LevelChanges& changes, const LevelChange& change);

// Reading the bytes back, as the scan made them or as a journal holds
// them: every change is checked, so bytes from a file cannot lead outside
// the records they name.
struct ChangeReader {
    const uint8_t* at;
    const uint8_t* end;
    uint64_t next_record = 0;
    int16_t old_level = 0;
    int16_t new_level = 0;
    bool have_levels = false;
    bool damaged = false;  // set when the bytes are not a list of changes
};

ChangeReader read_changes(const uint8_t* bytes, size_t size);
inline ChangeReader read_changes(const LevelChanges& changes)
{
    return read_changes(changes.bytes.data(), changes.bytes.size());
}
// False at the end of the bytes, or at bytes that are no change (damaged).
bool next_change(ChangeReader& reader, LevelChange& change);
