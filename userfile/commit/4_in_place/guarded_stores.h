// Stores into a shared mapping of the user file, guarded against the one
// fault they can meet: a page the file no longer reaches (another process
// cut it short) or could not read raises SIGBUS. The kernel never grows a
// file through a mapping, so a store can never land past the file's end;
// it stops the stores instead, and the caller looks at the size again.
#pragma once
#include <cstddef>

// Runs stores(context), whose every access lies within [from, from +
// length); false when a SIGBUS in that range stopped it, and then the
// stores made so far stand. The catcher is installed for this call
// alone, and a SIGBUS anywhere else ends the program as if never caught.
// Never call it with signals held: a SIGBUS while held ends the process.
bool stores_ran(const void* from, size_t length, void (*stores)(void*), void* context);
