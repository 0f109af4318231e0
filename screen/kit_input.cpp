// Keyboard-driven kit operations: line input and the pick list.
#include <cstring>

#include "case_fold.h"
#include "screen/console.h"
#include "screen/keys.h"
#include "screen/kit.h"

// Each accepted key is stored and echoed through wputc at the active window's cursor. The zero
// byte is rewritten after each change, so text is a complete string at all times. Keys whose
// key_char is 0, such as the arrows, match no branch and are ignored.
int wgetns(char* text, int maxchars)
{
    int held = 0;
    text[0] = '\0';
    for (;;) {
        const int ch = key_char(console_getkey());
        if (ch == K_ENTER)
            return W_NOERROR;
        if (ch == K_ESC) {
            text[0] = '\0';
            return W_ESCPRESS;
        }
        if (ch == K_BACKSPACE) {
            if (held > 0) {
                text[--held] = '\0';
                // Byte 8 only moves the cursor, so a space has to overwrite the glyph and a second
                // 8 steps back over that space.
                wputc(8);
                wputc(' ');
                wputc(8);
            }
        } else if (ch >= 0x20 && ch <= 0x7E && held < maxchars) {
            // held stays below maxchars before the store, so the zero byte lands at index maxchars
            // at the latest, the last byte of text.
            text[held++] = static_cast<char>(ch);
            text[held] = '\0';
            wputc(ch);
        }
    }
}

namespace {

// The pick list's state for one call.
struct PickList {
    const char* const* entries;
    int count;       // number of entries
    int item_width;  // the longest entry
    int rows;        // interior rows: entries visible at once
    // Entries first to first + rows - 1 are on view.
    int first;       // entry shown on interior row 0
    int bar;         // entry under the bar
    uint8_t winattr, barattr;
};

// Writes straight into the grid and leaves the window's cursor alone. Padding to item_width gives
// the bar one width on every entry and wipes a longer entry that stood on the row before.
void draw_entry(const PickList& p, int index)
{
    const int row = index - p.first;
    if (row < 0 || row >= p.rows)
        return;
    const uint8_t attr = index == p.bar ? p.barattr : p.winattr;
    const char* text = p.entries[index];
    const int length = static_cast<int>(std::strlen(text));
    KitWindow* w = window_state.active;
    Cell* cells = &screen_grid[w->top + row][w->left];
    for (int c = 0; c < p.item_width && c < w->width; ++c)
        cells[c] = Cell{static_cast<uint8_t>(c < length ? text[c] : ' '), attr};
}

void draw_all(const PickList& p)
{
    for (int i = p.first; i < p.count && i < p.first + p.rows; ++i)
        draw_entry(p, i);
}

// Moves the bar, scrolling the list when the new entry is out of view.
void move_bar(PickList& p, int to)
{
    if (to < 0 || to >= p.count || to == p.bar)
        return;
    const int old = p.bar;
    // The bar moves before anything is drawn, because draw_entry picks the attribute by comparing
    // with p.bar.
    p.bar = to;
    if (to < p.first || to >= p.first + p.rows) {
        // Scrolls no further than needed: a target above becomes the top row, one below the bottom
        // row. With 5 rows and first 0, moving to entry 5 gives first 5 - 5 + 1 = 1.
        p.first = to < p.first ? to : to - p.rows + 1;
        draw_all(p);
    } else {
        draw_entry(p, old);
        draw_entry(p, to);
    }
}

// First entry after the bar, wrapping round, whose first character is ch.
int find_first_letter(const PickList& p, int ch)
{
    // Visits each other entry once: with 5 entries and the bar on 3, the order is 4, 0, 1, 2.
    // Without a match the bar's own index comes back, which move_bar ignores.
    for (int step = 1; step < p.count; ++step) {
        const int i = (p.bar + step) % p.count;
        if (fold_upper(static_cast<unsigned char>(p.entries[i][0])) == fold_upper(ch))
            return i;
    }
    return p.bar;
}

}  // namespace

int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, const char* const* entries, void (*open_hook)())
{
    PickList p{entries, 0, 0, 0, 0, 0, static_cast<uint8_t>(winattr), static_cast<uint8_t>(barattr)};
    while (entries[p.count] != nullptr) {
        const int length = static_cast<int>(std::strlen(entries[p.count]));
        if (length > p.item_width)
            p.item_width = length;
        ++p.count;
    }
    const int border = btype == 5 ? 0 : 1;
    // With scol 10, a border and a longest entry of 8, ecol becomes 10 + 1 + 8 + 1 - 1 = 19, which
    // leaves an interior of exactly 8 columns.
    if (ecol == -1)
        ecol = scol + border + p.item_width + border - 1;
    if (p.item_width > ecol - scol + 1 - 2 * border || p.count == 0)
        return -1;
    if (wopen(srow, scol, erow, ecol, btype, bordattr, winattr) == 0)
        return -1;
    // The hook must leave this window on top: the height, the drawing and the closing below all go
    // through the active window.
    if (open_hook != nullptr)
        open_hook();
    p.rows = window_state.active->height;
    draw_all(p);

    for (;;) {
        const int key = console_getkey();
        // The bar stops at both ends instead of wrapping. Page keys act only when the list is
        // longer than the window, and are clamped: with 12 entries, 5 rows and the bar on 9, PgDn
        // goes to 11.
        if (key == K_UP || key == K_LEFT)
            move_bar(p, p.bar - 1);
        else if (key == K_DOWN || key == K_RIGHT)
            move_bar(p, p.bar + 1);
        else if (key == K_HOME)
            move_bar(p, 0);
        else if (key == K_END)
            move_bar(p, p.count - 1);
        else if (key == K_PGUP && p.count > p.rows)
            move_bar(p, p.bar - p.rows < 0 ? 0 : p.bar - p.rows);
        else if (key == K_PGDN && p.count > p.rows)
            move_bar(p, p.bar + p.rows >= p.count ? p.count - 1 : p.bar + p.rows);
        else if (key_char(key) == K_ENTER) {
            wclose();
            return p.bar;
        } else if (key_char(key) == K_ESC) {
            wclose();
            return -1;
        } else if (key_char(key) != 0) {
            move_bar(p, find_first_letter(p, key_char(key)));
        }
    }
}
