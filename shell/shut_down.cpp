// The shut-down at a normal end: the title screen taken down again, the
// screen cleared and the terminal handed back before the run's lines.
#include "records/screen_windows.h"
#include "screen/console.h"
#include "screen/kit.h"
#include "shell/run_report.h"
#include "shell/zim_kor.h"
#include "userfile/file_globals.h"

namespace {

constexpr int TITLE_CLOSES = 7;  // the five title windows and two spare closes
constexpr int TITLE_CLOSE_MS = 75;

}  // namespace

int shut_down(RunReport& report)
{
    close_files();
    close_cascade(TITLE_CLOSES, TITLE_CLOSE_MS);
    remove_work_file_at_the_end(report);
    console_clear();
    showcur();
    console_close();
    return report_the_end(report);
}
