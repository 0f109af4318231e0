// Taking a screen down: a fixed number of closes of the active window,
// each followed by a pause, so the windows go one by one.
#pragma once

void close_cascade(int closes, int pause_ms);

// The windows search_replace leaves open, and the pause after each close.
constexpr int SEARCH_REPLACE_WINDOWS = 9;
constexpr int SEARCH_REPLACE_CLOSE_MS = 30;
