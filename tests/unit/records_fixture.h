// The record screens over the scripted console, each scenario in a fresh
// directory of its own (the work file lies in the current directory),
// called directly rather than through the menu.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/record_form.h"
#include "tests/support/commit_asked.h"
#include "records/search_replace.h"
#include "records/user_search.h"
#include "screen/keys.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "tests/support/files.h"
#include "tests/support/program_exit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "shell/program_reset.h"
#include "userfile/io_faults.h"
#include "userfile/io_seam.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

// A namespace of its own: other fixtures of this test program have helpers
// of the same names.
namespace records_test {

constexpr const char* USER_FILE = "USERS.DAT";

template <size_t N>
void set_text(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A plain user with every shown field set, so a test changes only what it
// is about.
inline UserRecord user(const std::string& name, int16_t level)
{
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    set_text(u.username, name);
    set_text(u.password, "SECRET");
    u.security = level;
    u.times_on = 123;
    for (size_t i = 0; i < sizeof u.opaque_1; ++i)
        u.opaque_1[i] = static_cast<uint8_t>(0xA0 + i);
    set_text(u.city_state, "AMSTERDAM, NH");
    for (size_t i = 0; i < sizeof u.opaque_2; ++i)
        u.opaque_2[i] = static_cast<uint8_t>(0xF0 - i);
    set_text(u.last_on, "05-12-91 10:30");
    u.last_dir[0] = 91;
    u.last_dir[1] = 5;
    u.last_dir[2] = 12;
    u.downloads = 4500;
    u.uploads = -7;
    u.time_used = 32767;
    return u;
}

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<int> typed(const std::string& text)
{
    return script_text(text) + std::vector<int>{K_ENTER};
}

inline std::string pad(const std::string& text, size_t width)
{
    return text + std::string(width - std::min(width, text.size()), ' ');
}

// Interior rows of the form window, which both variants open at (6,3):
// interior (0,0) is screen (7,4), 46 columns wide.
constexpr int FORM_TOP = 7;
constexpr int FORM_LEFT = 4;
constexpr int FORM_WIDTH = 46;

inline std::string form_row(const ScreenShot& shot, int row)
{
    return screen_text(shot, FORM_TOP + row, FORM_LEFT, FORM_WIDTH);
}

inline std::string form_row(int row)
{
    return screen_text(FORM_TOP + row, FORM_LEFT, FORM_WIDTH);
}

inline std::vector<int> pauses()
{
    std::vector<int> out;
    for (const ScriptEvent& e : script_events())
        if (e.kind == ScriptEventKind::Pause)
            out.push_back(e.ms);
    return out;
}

inline int key_waits()
{
    return static_cast<int>(std::count_if(script_events().begin(), script_events().end(),
                                          [](const ScriptEvent& e) { return e.kind == ScriptEventKind::KeyWait; }));
}

class RecordScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_reset();
        script_reset();
    }

    void TearDown() override
    {
        reset_test_userfile();
    }

    // Writes the user file (with extra bytes after the records, if any)
    // and opens it with a fresh work file.
    void open_user_file(const std::vector<UserRecord>& users, const std::string& tail = "")
    {
        std::ofstream out(USER_FILE, std::ios::binary);
        out << bytes_of(users) << tail;
        out.close();
        InName = USER_FILE;
        OutName = "ZIM_KOR.OUT";
        open_test_files();
    }

    static std::string file_bytes(const std::string& name = USER_FILE) { return read_file(name); }

    TempDir scratch{TempDir::entered, "zim_records"};
    const std::filesystem::path dir{scratch.path()};
};

}  // namespace records_test
