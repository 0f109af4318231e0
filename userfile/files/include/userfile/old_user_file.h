// The user file a commit replaced, still open: its last close frees its
// blocks, which on a filesystem that discards them as they are freed can
// take a tenth of a second, so a screen closes it while it pauses anyway.
#pragma once
#include <cstdio>

// Holds the stream of the user file just replaced (a stream held before
// is closed first).
void keep_old_user_file(FILE* stream);
// Closes the stream held, if any.
void release_old_user_file();
