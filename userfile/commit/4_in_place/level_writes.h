// The writer of a replace in place's levels, for the commit, a restore and
// the finishing of an interrupted replace alike: of the user file it
// writes the two bytes of each changed level and no other byte, so every
// other field another process writes meanwhile, with or without a lock,
// stays as that process wrote it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "4_in_place/in_place.h"

// Writes each change's new level where its record still holds the old
// one; `again` (after a failed write or sync, and when an interrupted
// replace is finished) writes it also where the record holds the new one
// already, so its page is written out by the next sync whatever became
// of the last. A record past the file's end is counted gone, and nothing
// is written there; the user file is not synced here. False with errno
// when a write or a look at the size failed.
bool put_levels(int fd, const uint8_t* bytes, size_t size, bool again, LevelWrites& writes);
