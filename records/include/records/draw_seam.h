// For tests and benchmarks only, never set by the program: how the replace
// draws the records it passes.
#pragma once

// Every record drawn the moment it passes, none put off: the reference the
// put-off drawing is held to, cell for cell. search_replace_reset clears it.
extern bool draw_every_record;
