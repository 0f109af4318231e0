// The program: command line, title screen, main loop and shut-down.
#pragma once
#include <cstdint>
#include <string>

#include "records/search_replace.h"
#include "shell/exit_status.h"
#include "shell/run_report.h"
#include "userfile/commit.h"

extern int16_t quit;  // set by the menu's exit entry

// Ends an interactive run, with its message, when the console cannot draw
// and read keys; words_after_file: the words the command line held after
// the user file (none, or a count a batch run does not take).
void require_menu_terminal(int words_after_file);

// The whole program; the result is the exit status. The hooks are a
// test's (records/search_replace.h); main leaves them as they are.
int zim_kor_main(int argc, char** argv, const ReplaceHooks& hooks = {});
// The same, but a run that ends early leaves it as the RunEnd it throws
// (run_end.h), its line not yet written.
int run_program(int argc, char** argv, const ReplaceHooks& hooks = {});

void show_title();
// The files closed, the title screen taken down, the work file removed,
// the terminal handed back, then the report's lines; the exit status of
// the normal end.
int shut_down(RunReport& report);

// One pick from the menu and its action; a replace asks commit of its
// commit and leaves its lines in report.
void main_menu(const CommitOptions& commit, RunReport& report, const ReplaceHooks& hooks = {});
