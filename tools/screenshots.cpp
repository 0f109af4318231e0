// screenshots DIR: runs the program over the scripted console on a fresh
// sample user file and writes three screens as SVG pictures into DIR:
// the title screen with the menu, a match of the name search, and a
// replace in progress.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "records/search_replace.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "scripted/screen_svg.h"
#include "scripted/scripted_console.h"
#include "shell/program_reset.h"
#include "shell/zim_kor.h"
#include "tools/usergen.h"
#include "userfile/user_files.h"

namespace {

ScreenShot frame_shot;
int frames_seen = 0;
constexpr int FRAME_TO_SHOW = 120;

void at_frame()
{
    if (++frames_seen == FRAME_TO_SHOW)
        std::memcpy(frame_shot.cells, screen_grid, sizeof frame_shot.cells);
}

void run(const std::vector<int>& keys)
{
    program_reset();
    script_reset();
    write_user_file("USERS.DAT", generate_users(300, 2026));
    frames_seen = 0;
    script_on_frame(at_frame);
    script_keys(keys);
    char* argv[] = {const_cast<char*>("zim_kor"), const_cast<char*>("USERS.DAT"), nullptr};
    zim_kor_main(2, argv);
}

bool write(const std::string& path, const ScreenShot& shot)
{
    std::ofstream out(path);
    out << screen_svg(shot);
    return static_cast<bool>(out);
}

// The first key wait whose screen shows text on a row.
const ScreenShot* first_showing(const std::string& text, int row)
{
    for (const ScreenShot& shot : script_key_wait_screens())
        if (screen_row(shot, row).find(text) != std::string::npos)
            return &shot;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots DIR\n");
        return 2;
    }
    char here[4096];
    char scratch[] = "/tmp/zim_kor-pictures.XXXXXX";
    if (getcwd(here, sizeof here) == nullptr || mkdtemp(scratch) == nullptr || chdir(scratch) != 0)
        return 1;
    const std::string dir = argv[1][0] == '/' ? argv[1] : std::string(here) + "/" + argv[1];
    bool ok = true;

    run({'e', K_ENTER});
    ok &= write(dir + "/menu.svg", script_key_wait_screens().front());

    run({K_DOWN, K_ENTER, 's', 'm', 'i', 't', 'h', K_ENTER, ' ', K_ESC, K_ESC, 'e', K_ENTER});
    const ScreenShot* match = first_showing("press ESC to quit", 7);
    ok &= match != nullptr && write(dir + "/name_search.svg", *(match + 1));

    run({K_ENTER, '1', '0', K_ENTER, '2', '0', K_ENTER, 'e', K_ENTER});
    ok &= frames_seen >= FRAME_TO_SHOW && write(dir + "/replace.svg", frame_shot);

    unlink("USERS.DAT");
    // Out of the scratch directory, so it can go.
    ok &= chdir("/") == 0;
    rmdir(scratch);
    if (!ok)
        std::fprintf(stderr, "screenshots: a picture could not be made\n");
    return ok ? 0 : 1;
}
