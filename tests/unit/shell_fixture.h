// Runs the whole program over the scripted console in a fresh directory of
// its own, since the work file lies in the current directory.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/search_replace.h"
#include "screen/keys.h"
#include "tests/support/commit_asked.h"
#include "screen/kit.h"
#include "scripted/scripted_console.h"
#include "tests/support/files.h"
#include "tests/support/program_exit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "shell/program_reset.h"
#include "shell/zim_kor.h"
#include "tools/usergen.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

// How a run ended: early (a ProgramExit), by returning, or by asking for a
// key after the script's last one.
struct RunResult {
    int status;  // exit status, or -1 when the keys ran out
    std::string message;
    bool keys_ran_out() const { return status == -1; }
};

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The keys that pick menu entry k from the bar's first place.
inline std::vector<int> pick_entry(int k)
{
    std::vector<int> keys(static_cast<size_t>(k), K_DOWN);
    keys.push_back(K_ENTER);
    return keys;
}

inline std::vector<int> typed(const std::string& text)
{
    return script_text(text) + std::vector<int>{K_ENTER};
}

inline std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

inline long count_level(const std::vector<UserRecord>& users, int16_t level)
{
    long n = 0;
    for (const UserRecord& u : users)
        n += u.security == level ? 1 : 0;
    return n;
}

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program();
    }

    void TearDown() override
    {
        reset_test_userfile();
    }

    static void reset_program()
    {
        program_reset();
        script_reset();
    }

    // zim_kor with these words after its name. The words outlive the run:
    // the program keeps pointers into them.
    RunResult run(const std::vector<std::string>& words)
    {
        words_ = words;
        words_.insert(words_.begin(), "zim_kor");
        argv_.clear();
        for (std::string& w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
        try {
            return {run_program(static_cast<int>(words_.size()), argv_.data(), hooks), ""};
        } catch (const RunEnd& end) {
            const ProgramExit e = program_exit_of(end);
            return {e.status, e.message};
        } catch (const ScriptEnded&) {
            return {-1, ""};
        }
    }

    // What the runs hand the replace: none of the tests' own unless a
    // test sets them.
    ReplaceHooks hooks;

    std::vector<UserRecord> make_users(const std::string& name, long count, uint32_t seed = 7)
    {
        std::vector<UserRecord> users = generate_users(count, seed);
        EXPECT_TRUE(write_user_file(name, users));
        return users;
    }

    static std::string file_bytes(const std::string& name) { return read_file(name); }

    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

    static int key_waits()
    {
        int n = 0;
        for (const ScriptEvent& e : script_events())
            n += e.kind == ScriptEventKind::KeyWait ? 1 : 0;
        return n;
    }

    static const ScreenShot& last_screen() { return script_key_wait_screens().back(); }

    TempDir scratch{TempDir::entered, "zim_shell"};
    const std::filesystem::path dir{scratch.path()};
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// The menu's four entries as they stand on the screen, each drawn over the
// longest entry's width of 54 columns.
constexpr int MENU_ENTRIES = 4;
constexpr int MENU_TOP_ROW = 8;
constexpr int MENU_LEFT_COL = 6;
constexpr int MENU_WIDTH = 54;

// The entry under the bar in a screenshot of the menu, or -1 when the
// bar is not one whole entry with all the others plain.
inline int bar_entry(const ScreenShot& shot)
{
    int bar = -1;
    for (int k = 0; k < MENU_ENTRIES; ++k) {
        const Cell* cells = shot.cells[MENU_TOP_ROW + k] + MENU_LEFT_COL;
        int lit = 0, plain = 0;
        for (int c = 0; c < MENU_WIDTH; ++c) {
            lit += cells[c].attr == 112 ? 1 : 0;
            plain += cells[c].attr == 14 ? 1 : 0;
        }
        if (lit == MENU_WIDTH && bar == -1)
            bar = k;
        else if (plain != MENU_WIDTH)
            return -1;
    }
    return bar;
}
