// The program: command line, title screen, main loop and shut-down.
#pragma once
#include <cstdint>
#include <string>

#include "records/search_replace.h"
#include "shell/exit_status.h"
#include "userfile/commit_result.h"
#include "userfile/file_failure.h"

extern int16_t quit;  // set by the menu's exit entry

// Ends an interactive run, with its message, when the console cannot draw
// and read keys; words_after_file: the words the command line held after
// the user file (none, or a count a batch run does not take).
void require_menu_terminal(int words_after_file);

// The whole program; the result is the exit status. The hooks are a
// test's (records/search_replace.h); main leaves them as they are.
int zim_kor_main(int argc, char** argv, const ReplaceHooks& hooks = {});

void show_title();
int shut_down();  // the exit status of the normal end
// A line for standard error once the screen is restored, at any end (an
// interrupted replace finished first, a file beside the user file left
// alone); it changes no status, and a line noted twice is said once.
void note_for_the_end(const std::string& line);
// The commit's such lines: the finished replace's, then its notes.
void note_commit_for_the_end(const CommitResult& commit);
// A menu replace's summary line, for standard error at the end of the run,
// after the terminal is handed back.
void note_replace_for_the_end(const std::string& line);

// The ends the program chooses: a file that cannot be opened or made ends
// it with status 1; a batch run whose commit was refused, with status 3.
[[noreturn]] void end_on_file_failure(const FileFailure& failure);
[[noreturn]] void end_refused_batch(const std::string& why);
void main_menu(const ReplaceHooks& hooks = {});
extern const char* sel_options[5];

void shell_reset();
