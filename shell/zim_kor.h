// The program: command line, title screen, main loop and shut-down.
#pragma once
#include <cstdint>
#include <string>

extern int16_t quit;  // set by the menu's exit entry

// Exit status of an interactive run without a terminal it can draw on.
constexpr int EXIT_NO_TERMINAL = 2;
// Exit status of a batch run whose commit was refused: the file was not
// changed.
constexpr int EXIT_NOT_CHANGED = 3;
// Exit status of a run that did its work but must warn its caller: the
// line goes to standard error at the end, once the screen is restored.
constexpr int EXIT_WARNING = 4;
// Ends an interactive run, with its message, when the console cannot draw
// and read keys.
void require_menu_terminal();

// The whole program; the result is the exit status.
int zim_kor_main(int argc, char** argv);

void show_title();
int shut_down();  // the exit status of the normal end
// The ends the program chooses: a file that cannot be opened or made ends
// it with status 1; a batch run whose commit was refused, with status 3.
[[noreturn]] void end_on_file_failure(const char* message);
[[noreturn]] void end_refused_batch(const std::string& why);
void main_menu();
extern const char* sel_options[5];

void shell_reset();
