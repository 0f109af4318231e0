// The program: the command line, then the run it asks for: the restore,
// a run without a screen, the batch run or the menu loop.
#include "shell/zim_kor.h"

#include <csignal>
#include <string>

#include "records/screen_windows.h"
#include "records/search_replace.h"
#include "screen/console.h"
#include "screen/error_line.h"
#include "shell/level_restore_run.h"
#include "shell/options.h"
#include "shell/run_end.h"
#include "shell/run_report.h"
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

// The user file's name, and the levels when both are on the command line,
// which makes a batch run; any other count of words after the user file
// leaves the levels to the menu.
void take_file_and_levels(int argc, char** argv)
{
    InName = argv[1];
    OutName = "ZIM_KOR.OUT";
    if (argc == 4) {
        search_security = parse_level(argv[2]);
        replace_security = parse_level(argv[3]);
        batch_run = 1;
    }
}

// How the replace ended, for the summary -v adds.
ReplaceOutcome batch_road(const Options& options, RunReport& report, const ReplaceHooks& hooks)
{
    ReplaceOutcome outcome = search_replace(options.commit, record_filter(options), hooks);
    note_commit_for_the_end(report, outcome.commit);
    if (outcome.end == ReplaceEnd::refused)
        end_not_changed(EXIT_NOT_CHANGED, outcome.commit.error, report);
    if (outcome.end == ReplaceEnd::replaced_with_warning)
        report.warning = std::string(InName) + " replaced, but " + outcome.commit.warning;
    close_cascade(SEARCH_REPLACE_WINDOWS, SEARCH_REPLACE_CLOSE_MS);
    return outcome;
}

void interactive_road(const Options& options, RunReport& report, const ReplaceHooks& hooks)
{
    // A second run in one process starts as the first did.
    quit = 0;
    while (quit == 0)
        main_menu(options.commit, report, hooks);
}

// The run on the screen: the batch replace or the menu, then the
// shut-down and the lines for standard error.
int screen_run(const Options& options, int words_after_file, RunReport& report, const ReplaceHooks& hooks)
{
    // A batch run from cron draws nothing and still does its work; the
    // menu cannot be worked without a keyboard and a screen. Curses may
    // still refuse a terminal that looked usable, so the menu asks again
    // once the title screen has taken it.
    if (batch_run == 0)
        require_menu_terminal(words_after_file);
    // The handler comes first: from the work file's creation on, a fatal
    // signal takes it away. A run that finds the work file held by another
    // draws nothing.
    console_set_signal_hook(end_on_signal);
    if (options.commit.mode == CommitMode::rename)
        claim_work_file();
    show_title();
    if (batch_run == 0)
        require_menu_terminal(words_after_file);

    open_files();
    ReplaceOutcome batch;
    if (batch_run == 1)
        batch = batch_road(options, report, hooks);
    else
        interactive_road(options, report, hooks);
    const int status = shut_down(report);
    if (batch_run == 1 && options.verbose) {
        report_summary(batch, false, record_filter(options));
        report_trailing_bytes();
    }
    report_session_replaces(report);
    return status;
}

// The run the options and the words ask for; a file failure anywhere in
// it ends it with what the run has to report.
int chosen_run(const Options& options, int words_after_file, RunReport& report, const ReplaceHooks& hooks)
{
    try {
        if (options.levels_from != nullptr)
            return run_level_restore(options, report, hooks);
        if (options.list_users || options.dry_run)
            return run_without_screen(options);
        return screen_run(options, words_after_file, report, hooks);
    } catch (const FileFailure& failure) {
        end_on_file_failure(failure, report);
    }
}

}  // namespace

// The whole run, from the command line to the shut-down.
int run_program(int argc, char** argv, const ReplaceHooks& hooks)
{
    // A file size limit must show as a failed write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const Options options = read_options(argc, argv);
    if (options.end)
        return *options.end;
    const int first_word = options.first_word;
    // The words after the options take the places they always had.
    argc -= first_word - 1;
    argv += first_word - 1;
    // A bare zim_kor shows its syntax as it always has; after options the
    // missing user file is a mistake on a command line.
    if (argc < 2)
        return first_word > 1 ? show_syntax_error() : show_syntax();
    if (!options_fit_words(options, argc - 1) || !words_after_file_are_levels(argc - 1, argv))
        return EXIT_USAGE;
    take_file_and_levels(argc, argv);
    RunReport report;
    return chosen_run(options, argc - 2, report, hooks);
}

// Every early end of the run unwinds to here.
int zim_kor_main(int argc, char** argv, const ReplaceHooks& hooks)
{
    try {
        return run_program(argc, argv, hooks);
    } catch (const RunEnd& end) {
        if (!end.message.empty())
            report_line(end.message.c_str());
        return end.status;
    }
}
