// The program: the command line, the batch run or the menu loop, and the
// shut-down that takes the title screen down again.
#include "shell/zim_kor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include "records/screen_windows.h"
#include "records/search_replace.h"
#include "screen/console.h"
#include "screen/error_line.h"
#include "screen/kit.h"
#include "shell/level_restore_run.h"
#include "shell/options.h"
#include "shell/run_end.h"
#include "shell/run_summary.h"
#include "shell/script_runs.h"
#include "shell/usage.h"
#include "userfile/parse_level.h"
#include "userfile/commit.h"
#include "userfile/file_failure.h"
#include "userfile/user_files.h"
#include "userfile/work_file.h"

int16_t quit = 0;

namespace {

constexpr int TITLE_CLOSES = 7;  // the five title windows and two spare closes
constexpr int TITLE_CLOSE_MS = 75;

// Both levels on the command line make a batch run; any other count of
// words after the user file leaves the levels to the menu.
void read_command_line(int argc, char** argv)
{
    InName = argv[1];
    OutName = "ZIM_KOR.OUT";
    if (argc == 4) {
        search_security = parse_level(argv[2]);
        replace_security = parse_level(argv[3]);
        batch_run = 1;
    }
}

// The warning a batch run leaves on standard error once the screen is
// restored; empty when there is none.
std::string end_warning;
// The lines for standard error at the end, before any warning: an
// interrupted replace finished first (only the first replace of a run can
// find one), what a replace found beside the user file. Each said once.
std::vector<std::string> end_notes;

void report_end_notes()
{
    for (const std::string& line : end_notes)
        report_line(line.c_str());
    end_notes.clear();
}

// The summary of each replace of a menu session that changed a record,
// for standard error once the terminal is handed back.
std::vector<std::string> session_replaces;

void report_session_replaces()
{
    for (const std::string& line : session_replaces)
        report_summary_line(line);
    session_replaces.clear();
}


// How the replace ended, for the summary -v adds.
ReplaceOutcome batch_road(const ReplaceHooks& hooks)
{
    ReplaceOutcome outcome = search_replace(commit_options(), record_filter(), hooks);
    note_commit_for_the_end(outcome.commit);
    if (outcome.end == ReplaceEnd::refused)
        end_refused_batch(outcome.commit.error);
    if (outcome.end == ReplaceEnd::replaced_with_warning)
        end_warning = std::string(InName) + " replaced, but " + outcome.commit.warning;
    close_cascade(SEARCH_REPLACE_WINDOWS, SEARCH_REPLACE_CLOSE_MS);
    return outcome;
}

void interactive_road(const ReplaceHooks& hooks)
{
    while (quit == 0)
        main_menu(hooks);
}

// The whole run, from the command line to the shut-down.
int run_program(int argc, char** argv, const ReplaceHooks& hooks)
{
    // A file size limit must show as a failed write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    int first_word = 1, status = EXIT_DONE;
    if (!read_options(argc, argv, first_word, status))
        return status;
    // The words after the options take the places they always had.
    argc -= first_word - 1;
    argv += first_word - 1;
    // A bare zim_kor shows its syntax as it always has; after options the
    // missing user file is a mistake on a command line.
    if (argc < 2)
        return first_word > 1 ? show_syntax_error() : show_syntax();
    if (!options_fit_words(argc - 1) || !words_after_file_are_levels(argc - 1, argv))
        return EXIT_USAGE;
    read_command_line(argc, argv);
    if (levels_from != nullptr)
        return run_level_restore(hooks);
    if (list_users || dry_run)
        return run_without_screen();

    // A batch run from cron draws nothing and still does its work; the
    // menu cannot be worked without a keyboard and a screen. Curses may
    // still refuse a terminal that looked usable, so the menu asks again
    // once the title screen has taken it.
    if (batch_run == 0)
        require_menu_terminal(argc - 2);
    // The handler comes first: from the work file's creation on, a fatal
    // signal takes it away. A run that finds the work file held by another
    // draws nothing.
    console_set_signal_hook(end_on_signal);
    if (commit_options().mode == CommitMode::rename)
        claim_work_file();
    show_title();
    if (batch_run == 0)
        require_menu_terminal(argc - 2);

    open_files();
    ReplaceOutcome batch;
    if (batch_run == 1)
        batch = batch_road(hooks);
    else
        interactive_road(hooks);
    status = shut_down();
    if (batch_run == 1 && verbose) {
        report_summary(batch, false, record_filter());
        report_trailing_bytes();
    }
    report_session_replaces();
    return status;
}

}  // namespace

// A file failure anywhere in the run unwinds to here.
int zim_kor_main(int argc, char** argv, const ReplaceHooks& hooks)
{
    try {
        return run_program(argc, argv, hooks);
    } catch (const FileFailure& failure) {
        end_on_file_failure(failure);
    }
}

void end_on_file_failure(const FileFailure& failure)
{
    const char* message = failure.message.c_str();
    // What the session changed before it failed, after the terminal is
    // handed back and before why it ended.
    console_close();
    report_session_replaces();
    report_end_notes();
    end_run(EXIT_FILE_FAILURE, message);
}


// The message goes to standard error and the exit status says the file
// was not changed. The work file goes, as at a normal end.
void end_refused_batch(const std::string& why)
{
    const std::string message = std::string(InName) + " not changed: " + why;
    close_files();
    remove_work_file();
    // An interrupted replace this one finished first changed the file all
    // the same, and the operator is told so before the refusal.
    console_close();
    report_end_notes();
    end_run(EXIT_NOT_CHANGED, message.c_str());
}

int shut_down()
{
    close_files();
    close_cascade(TITLE_CLOSES, TITLE_CLOSE_MS);
    std::string warning = end_warning;
    if (!remove_work_file())
        warning = std::string("cannot remove ") + OutName + ": " + std::strerror(errno);
    console_clear();
    showcur();
    console_close();
    report_end_notes();
    if (warning.empty())
        return EXIT_DONE;
    report_line(warning.c_str());
    return EXIT_WARNING;
}

void note_replace_for_the_end(const std::string& line)
{
    session_replaces.push_back(line);
}

void note_commit_for_the_end(const CommitResult& commit)
{
    note_for_the_end(commit.recovered);
    for (const std::string& line : commit.notes)
        note_for_the_end(line);
}

void note_for_the_end(const std::string& line)
{
    if (!line.empty() && std::find(end_notes.begin(), end_notes.end(), line) == end_notes.end())
        end_notes.push_back(line);
}

void shell_reset()
{
    quit = 0;
    end_warning.clear();
    end_notes.clear();
    session_replaces.clear();
}
