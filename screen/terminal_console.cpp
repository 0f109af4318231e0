// The terminal console: the grid drawn on a real terminal through ncursesw,
// keys decoded to PC codes. Everything curses-related lives in this file.
#include "screen/console.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <string>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "screen/cp437.h"
#include "screen/cp437_ascii.h"
#include "screen/error_line.h"
#include "screen/grid.h"
#include "screen/keys.h"

namespace {

// The grid needs 80 columns; 24 rows still leave everything usable.
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = SCREEN_COLS;
// Frames during a scan come at most this often.
constexpr long FRAME_MS = 16;
// console_frame reads the clock only on every this many calls.
constexpr unsigned FRAME_CHECK_EVERY = 16;
// Continuation bytes of an escape sequence arrive within this time.
constexpr int SEQUENCE_GAP_MS = 25;
// A key wait looks at the terminal's size at least this often: a resize
// signal that lands just before the wait blocks would otherwise wait for
// the next key.
constexpr int SIZE_CHECK_MS = 100;
// So many reads in a row on a hung-up terminal: it has gone for good.
constexpr int LOST_TERMINAL_READS = 10;

bool opened = false;          // console_open called and not yet closed
SCREEN* term_screen = nullptr;  // non-null while drawing on a terminal
bool cursor_wanted = true;

// What the terminal shows, so a frame sends only the cells that changed.
Cell shown[SCREEN_ROWS][SCREEN_COLS];
bool shown_valid = false;
int laid_rows = -1, laid_cols = -1;  // terminal size the screen was last laid out for
bool too_small = false;
long last_show_ms = 0;
unsigned frame_calls = 0;
int output_error = 0;   // the first failed write of standard output

// How each code page 437 code is drawn: a wide character, or (where the
// locale cannot show it) a line-drawing or ASCII stand-in.
struct Glyph {
    wchar_t wide;
    chtype narrow;  // used when non-zero
};
Glyph glyphs[256];

// How each DOS attribute is drawn; colour pairs are allocated on first use.
struct Look {
    attr_t attrs;
    short pair;
    bool known;
};
Look looks[256];
bool use_colour = false;
short pair_of[16][8];  // curses foreground x background -> pair, 0 = none yet
short next_pair = 1;

// Terminal restore for the signal handlers, prepared while it is safe.
volatile sig_atomic_t terminal_taken = 0;
char restore_seq[512];
size_t restore_len = 0;
struct termios saved_termios;
void (*volatile signal_hook)(int) = nullptr;
bool handlers_installed = false;
volatile sig_atomic_t resize_pending = 0;  // SIGWINCH came
volatile sig_atomic_t continued = 0;       // SIGCONT came
bool exit_hook_registered = false;

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

bool usable_string(const char* cap)
{
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
}

const char* terminfo_string(const char* name)
{
    const char* cap = tigetstr(name);
    return usable_string(cap) ? cap : nullptr;
}

TerminalFit find_terminal_fit()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return TerminalFit::missing;
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return TerminalFit::unfit;
    const bool addressable = terminfo_string("cup") != nullptr;
    del_curterm(cur_term);
    return addressable ? TerminalFit::usable : TerminalFit::unfit;
}

// Both ends a terminal, and a terminal type that can address the cursor.
TerminalFit terminal_fit()
{
    static const TerminalFit fit = find_terminal_fit();
    return fit;
}

bool terminal_usable() { return terminal_fit() == TerminalFit::usable; }

// ---- Signals ---------------------------------------------------------

void write_all(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Only async-signal-safe calls from here on. Nothing of the grid is drawn:
// the terminal is handed back as it was (the alternate screen left), so
// drawing put off by a scan is never needed here and is simply dropped.
[[noreturn]] void leave_on_signal(int signo)
{
    if (terminal_taken) {
        write_all(restore_seq, restore_len);
        tcsetattr(STDOUT_FILENO, TCSANOW, &saved_termios);
    }
    void (*hook)(int) = signal_hook;
    if (hook != nullptr)
        hook(signo);
    _exit(128 + signo);
}

extern "C" void on_fatal_signal(int signo) { leave_on_signal(signo); }

extern "C" void on_size_signal(int signo)
{
    if (signo == SIGCONT)
        continued = 1;
    else
        resize_pending = 1;
}

// SIGQUIT joins the three: like Ctrl-C it comes from the keyboard.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void install_signal_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int signo : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, signo);
    for (int signo : FATAL_SIGNALS) {
        struct sigaction old;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &action, nullptr);
    }
    // Resizes are watched here rather than by curses, which misses one that
    // arrives while a key is being handled. After a stop the size may have
    // changed unseen, so a continue counts as a resize too.
    struct sigaction size_action;
    std::memset(&size_action, 0, sizeof size_action);
    size_action.sa_handler = on_size_signal;
    size_action.sa_flags = SA_RESTART;
    sigemptyset(&size_action.sa_mask);
    sigaction(SIGWINCH, &size_action, nullptr);
    sigaction(SIGCONT, &size_action, nullptr);
}

int append_restore(int ch)
{
    if (restore_len < sizeof restore_seq)
        restore_seq[restore_len++] = static_cast<char>(ch);
    return ch;
}

void append_cap(const char* name)
{
    const char* cap = terminfo_string(name);
    if (cap != nullptr)
        tputs(cap, 1, append_restore);
}

// What endwin would send: attributes off, cursor shown, keypad back to
// normal, the alternate screen left (or, without one, the screen cleared).
void prepare_restore()
{
    restore_len = 0;
    append_restore('\030');  // cancels an escape sequence cut off by the signal
    append_cap("sgr0");
    append_cap("cnorm");
    append_cap("rmkx");
    append_cap(terminfo_string("rmcup") != nullptr ? "rmcup" : "clear");
}

// ---- Glyphs ----------------------------------------------------------

chtype box_stand_in(char shape)
{
    switch (shape) {
    case '|': return ACS_VLINE;
    case '-': return ACS_HLINE;
    case 'a': return ACS_ULCORNER;
    case 'b': return ACS_URCORNER;
    case 'c': return ACS_LLCORNER;
    case 'd': return ACS_LRCORNER;
    case 'l': return ACS_LTEE;
    case 'r': return ACS_RTEE;
    case 't': return ACS_TTEE;
    case 'u': return ACS_BTEE;
    default: return ACS_PLUS;
    }
}

chtype stand_in(int ch)
{
    switch (ch) {
    case 0x04: return ACS_DIAMOND;
    case 0x07: return ACS_BULLET;
    case 0x10: case 0x1A: return ACS_RARROW;
    case 0x11: case 0x1B: return ACS_LARROW;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x7F: return '^';
    case 0x9C: return ACS_STERLING;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0xE3: return ACS_PI;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xF8: return ACS_DEGREE;
    default: break;
    }
    if (ch < 0x20)
        return static_cast<chtype>(CP437_LOW_STAND_INS[ch]);
    if (ch >= 0x80 && ch < 0xB0)
        return static_cast<chtype>(CP437_ACCENT_STAND_INS[ch - 0x80]);
    if (ch >= 0xB3 && ch <= 0xDA)
        return box_stand_in(CP437_BOX_SHAPES[ch - 0xB3]);
    if (ch >= 0xE0)
        return static_cast<chtype>(CP437_GREEK_STAND_INS[ch - 0xE0]);
    return static_cast<chtype>(ch);
}

bool locale_is_utf8()
{
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// A non-UTF-8 locale may still hold some glyphs (Latin-1 has the accents).
bool locale_can_show(wchar_t wide)
{
    if (wide < 0x80)
        return true;
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        return false;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, wide, &state) != static_cast<size_t>(-1);
}

void prepare_glyphs()
{
    const bool utf8 = locale_is_utf8();
    for (int ch = 0; ch < 256; ++ch) {
        const auto wide = static_cast<wchar_t>(cp437_unicode[ch]);
        if (utf8 || locale_can_show(wide))
            glyphs[ch] = Glyph{wide, 0};
        else
            glyphs[ch] = Glyph{L' ', stand_in(ch)};
    }
}

// ---- Colours ---------------------------------------------------------

// DOS orders blue, green, cyan, red...; curses red, green, yellow, blue...
constexpr short DOS_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool colour_refused()
{
    const char* no_color = std::getenv("NO_COLOR");
    return no_color != nullptr && no_color[0] != '\0';
}

void prepare_colours()
{
    use_colour = has_colors() && !colour_refused() && start_color() == OK;
    std::memset(pair_of, 0, sizeof pair_of);
    next_pair = 1;
    for (Look& look : looks)
        look.known = false;
}

// Without colour: every coloured background in reverse, so the bar, the
// prompt and the red boxes stand out from the black forms; bright as bold,
// the shadow's dark grey as dim.
Look monochrome_look(int fg, int bg, attr_t attrs)
{
    if (bg != 0)
        attrs |= A_REVERSE;
    if (fg == 8)
        attrs |= A_DIM;
    else if (fg & 8)
        attrs |= A_BOLD;
    return Look{attrs, 0, true};
}

short pair_for(short fg, short bg)
{
    short& pair = pair_of[fg][bg];
    if (pair == 0 && next_pair < COLOR_PAIRS && init_pair(next_pair, fg, bg) == OK)
        pair = next_pair++;
    return pair;
}

Look make_look(uint8_t attr)
{
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    attr_t attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
    if (!use_colour)
        return monochrome_look(fg, bg, attrs);
    auto curses_fg = DOS_TO_CURSES[fg & 7];
    if (fg & 8) {
        if (COLORS >= 16)
            curses_fg = static_cast<short>(curses_fg + 8);
        else
            attrs |= A_BOLD;
    }
    const short pair = pair_for(curses_fg, DOS_TO_CURSES[bg]);
    if (pair == 0)  // every pair taken: still readable in monochrome
        return monochrome_look(fg, bg, attrs);
    return Look{attrs, pair, true};
}

const Look& look_for(uint8_t attr)
{
    Look& look = looks[attr];
    if (!look.known)
        look = make_look(attr);
    return look;
}

// ---- Drawing ---------------------------------------------------------

void draw_cell(int row, int col, Cell cell)
{
    const Glyph& glyph = glyphs[cell.ch];
    const Look& look = look_for(cell.attr);
    if (glyph.narrow != 0) {
        const chtype ch = glyph.narrow | look.attrs | static_cast<chtype>(COLOR_PAIR(look.pair));
        mvwaddchnstr(stdscr, row, col, &ch, 1);
        return;
    }
    const wchar_t text[2] = {glyph.wide, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, look.attrs, look.pair, nullptr);
    mvwadd_wchnstr(stdscr, row, col, &cc, 1);
}

void draw_size_message()
{
    char now[40];
    std::snprintf(now, sizeof now, "now %dx%d", COLS, LINES);
    const char* const message[] = {"Terminal too small", "needs 80x24 or more", now};
    werase(stdscr);
    for (int row = 0; row < 3 && row < LINES; ++row)
        mvwaddnstr(stdscr, row, 0, message[row], COLS);
}

// After a resize the terminal may have reflowed: everything is repainted.
// After a stop curses has repainted already, so only a new size matters.
void apply_pending_resize()
{
    if (!resize_pending && !continued)
        return;
    const bool resized = resize_pending;
    resize_pending = 0;
    continued = 0;
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return;
    if (size.ws_row != LINES || size.ws_col != COLS) {
        resize_term(size.ws_row, size.ws_col);
        laid_rows = -1;
    } else if (resized) {
        laid_rows = -1;
    }
}

// Sends the grid's changed cells; after a resize, all of them. Drawing put
// off is done first, so every picture sent is whole.
void show_grid()
{
    grid_settle();
    if (term_screen == nullptr)
        return;
    apply_pending_resize();
    last_show_ms = now_ms();
    const bool relayout = LINES != laid_rows || COLS != laid_cols;
    if (relayout) {
        laid_rows = LINES;
        laid_cols = COLS;
        too_small = LINES < MIN_ROWS || COLS < MIN_COLS;
        shown_valid = false;
        clearok(curscr, TRUE);
        if (too_small)
            draw_size_message();
        else
            werase(stdscr);
    }
    if (too_small) {
        if (relayout)
            wrefresh(stdscr);
        return;
    }
    bool changed = false;
    const int rows = LINES < SCREEN_ROWS ? LINES : SCREEN_ROWS;
    for (int r = 0; r < rows; ++r) {
        if (shown_valid && std::memcmp(shown[r], screen_grid[r], sizeof shown[r]) == 0)
            continue;
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (!shown_valid || !(shown[r][c] == screen_grid[r][c]))
                draw_cell(r, c, screen_grid[r][c]);
        std::memcpy(shown[r], screen_grid[r], sizeof shown[r]);
        changed = true;
    }
    shown_valid = true;
    if (changed || relayout) {
        wmove(stdscr, 0, 0);
        wrefresh(stdscr);
    }
}

// ---- Keys ------------------------------------------------------------

struct KeyAlias {
    const char* sequence;
    int key;
};

// What the common terminals send where their terminfo entry may not say.
constexpr KeyAlias KEY_ALIASES[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},   {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)}, {"\033OM", KEY_ENTER},
};

void prepare_keys()
{
    for (const KeyAlias& alias : KEY_ALIASES)
        define_key(alias.sequence, alias.key);
}

int scan_key(int scan) { return extended_key(scan); }

// A curses key code as a PC key code, 0 for keys the PC had no code for.
int pc_key(int key)
{
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return scan_key(SC_F1 + key - KEY_F(1));
    switch (key) {
    case KEY_UP: return K_UP;
    case KEY_DOWN: return K_DOWN;
    case KEY_LEFT: return K_LEFT;
    case KEY_RIGHT: return K_RIGHT;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return K_HOME;
    case KEY_END: case KEY_C1: case KEY_SELECT: return K_END;
    case KEY_PPAGE: case KEY_A3: return K_PGUP;
    case KEY_NPAGE: case KEY_C3: return K_PGDN;
    case KEY_IC: return K_INS;
    case KEY_DC: return K_DEL;
    case KEY_F(11): return scan_key(0x85);
    case KEY_F(12): return scan_key(0x86);
    case KEY_BTAB: return scan_key(0x0F);
    case KEY_ENTER: return K_ENTER;
    case KEY_BACKSPACE: return K_BACKSPACE;
    default: return 0;
    }
}

// A typed character as a PC code: control keys as the PC had them, other
// characters as their code page 437 code (so a typed ü finds a stored ü).
int pc_char(wint_t wch)
{
    if (wch == L'\n' || wch == L'\r')
        return K_ENTER;
    if (wch == 0x7F || wch == 0x08)
        return K_BACKSPACE;
    if (wch < 0x7F)
        return static_cast<int>(wch);
    for (int ch = 0x80; ch < 256; ++ch)
        if (static_cast<wint_t>(cp437_unicode[ch]) == wch)
            return ch;
    return 0;
}

int read_input(int timeout_ms, wint_t& wch)
{
    wtimeout(stdscr, timeout_ms);
    const int kind = wget_wch(stdscr, &wch);
    wtimeout(stdscr, -1);
    return kind;
}

// Eats the rest of an escape sequence the terminal sent for a key curses
// does not know (a shifted arrow, say), so it cannot pass for Esc.
void skip_sequence(wint_t intro)
{
    wint_t wch;
    if (intro == L'O') {
        read_input(SEQUENCE_GAP_MS, wch);
        return;
    }
    bool first = true;
    while (read_input(SEQUENCE_GAP_MS, wch) == OK) {
        if (first && wch == L'[') {  // the linux console's F-key form
            read_input(SEQUENCE_GAP_MS, wch);
            return;
        }
        first = false;
        if (wch < 0x20 || wch > 0x3F)  // the final byte, or something foreign
            return;
    }
}

// Esc alone, or the start of an escape sequence curses did not match.
int after_escape()
{
    wint_t next;
    if (read_input(0, next) != OK)
        return K_ESC;
    if (next == L'[' || next == L'O') {
        skip_sequence(next);
        return 0;
    }
    unget_wch(static_cast<wchar_t>(next));
    return K_ESC;
}

bool terminal_hung_up()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Reading on with the terminal gone would only spin: end as a hang-up does.
[[noreturn]] void terminal_lost() { leave_on_signal(SIGHUP); }

// Blocks until a key the PC knew; resizes, unknown keys and keys pressed
// while the terminal is too small are passed over.
int next_key()
{
    int failures = 0;
    for (;;) {
        show_grid();
        wint_t wch = 0;
        const int kind = read_input(SIZE_CHECK_MS, wch);
        if (kind == ERR) {  // a timeout, a signal, or a terminal hung up
            if (terminal_hung_up() && ++failures >= LOST_TERMINAL_READS)
                terminal_lost();
            continue;
        }
        failures = 0;
        int code = 0;
        if (kind == KEY_CODE_YES && wch == KEY_RESIZE)
            laid_rows = -1;  // the terminal may have reflowed: repaint it all
        else if (kind == KEY_CODE_YES)
            code = pc_key(static_cast<int>(wch));
        else
            code = wch == 0x1B ? after_escape() : pc_char(wch);
        if (code != 0 && !too_small)
            return code;
    }
}

// ---- Taking and giving back the terminal -----------------------------

void close_at_exit()
{
    if (opened)
        console_close();
}

void take_terminal()
{
    tcgetattr(STDOUT_FILENO, &saved_termios);
    term_screen = newterm(nullptr, stdout, stdin);
    if (term_screen == nullptr)
        return;
    set_term(term_screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (std::getenv("ESCDELAY") == nullptr)
        set_escdelay(25);
    prepare_keys();
    prepare_glyphs();
    prepare_colours();
    prepare_restore();
    curs_set(cursor_wanted ? 1 : 0);
    laid_rows = laid_cols = -1;
    shown_valid = false;
    too_small = false;
    terminal_taken = 1;
}

void sleep_ms(int ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Before the console is open: clear through terminfo, straight to stdout.
void clear_unopened_terminal()
{
    int err = 0;
    if (!isatty(STDOUT_FILENO) || setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return;
    const char* clear_cap = terminfo_string("clear");
    if (clear_cap != nullptr) {
        std::fflush(stdout);
        putp(clear_cap);
        std::fflush(stdout);
    }
    del_curterm(cur_term);
}

}  // namespace

void console_open()
{
    if (opened)
        return;
    std::setlocale(LC_ALL, "");
    install_signal_handlers();
    if (!exit_hook_registered) {
        std::atexit(close_at_exit);
        exit_hook_registered = true;
    }
    opened = true;
    console_getch_reset();
    if (terminal_usable())
        take_terminal();
}

void console_close()
{
    if (!opened)
        return;
    opened = false;
    if (term_screen != nullptr) {
        show_grid();
        curs_set(1);
        endwin();
        delscreen(term_screen);
        term_screen = nullptr;
        terminal_taken = 0;
    }
    cursor_wanted = true;
}

TerminalFit console_terminal_fit()
{
    if (!opened || !terminal_usable() || term_screen != nullptr)
        return terminal_fit();
    return TerminalFit::refused;
}

void console_clear()
{
    grid_settle();
    grid_clear();
    if (!opened) {
        clear_unopened_terminal();
        return;
    }
    if (term_screen == nullptr)
        return;
    laid_rows = -1;  // a full repaint, even of what lies beyond the grid
    show_grid();
}

void console_write(const char* text)
{
    errno = 0;
    if ((std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
}

int console_finish_output()
{
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(stdout) != 0 && output_error == 0)
        output_error = errno != 0 ? errno : EIO;
    return output_error;
}

int console_getkey()
{
    grid_settle();
    if (term_screen == nullptr)
        return K_ESC;  // no keyboard: every question is answered with Esc
    return next_key();
}

// The pauses are there for the eye: without a terminal (a run from cron)
// nobody watches the windows open and close, so no time is spent on them.
void console_delay(int ms)
{
    show_grid();
    if (ms > 0 && console_has_terminal())
        sleep_ms(ms);
}

void console_show() { show_grid(); }

void console_frame()
{
    if (term_screen == nullptr || ++frame_calls % FRAME_CHECK_EVERY != 0)
        return;
    if (now_ms() - last_show_ms >= FRAME_MS)
        show_grid();
}

void console_cursor(bool visible)
{
    cursor_wanted = visible;
    if (term_screen != nullptr)
        curs_set(visible ? 1 : 0);
}

void console_beep()
{
    if (term_screen != nullptr)
        beep();
}

void console_set_signal_hook(void (*hook)(int signo))
{
    signal_hook = hook;
    install_signal_handlers();
}

void console_exit(int status, const char* message)
{
    console_close();
    if (message != nullptr) {
        const std::string line = error_line(message) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    std::exit(status);
}
