// The writer of a replace in place's levels, for the commit, a restore and
// the finishing of an interrupted replace alike: of the user file it
// writes the two bytes of each changed level and no other byte, so every
// other field another process writes meanwhile, with or without a lock,
// stays as that process wrote it.
#pragma once
#include <cstddef>
#include <cstdint>

// What the writer did with the changes it was handed.
struct LevelWrites {
    uint64_t written = 0;  // levels written
    uint64_t already = 0;  // records that held the new level already (an interrupted run wrote it)
    uint64_t left = 0;     // records that held neither level: changed since the scan
    uint64_t gone = 0;     // records past the file's end: it was cut short meanwhile
};

// Writes each change's new level where its record still holds the old
// one; `again` (after a failed write or sync, and when an interrupted
// replace is finished) writes it also where the record holds the new one
// already, so its page is written out by the next sync whatever became
// of the last. A record past the file's end is counted gone, and nothing
// is written there; the user file is not synced here. False with errno
// when a write or a look at the size failed.
bool put_levels(int fd, const uint8_t* bytes, size_t size, bool again, LevelWrites& writes);
