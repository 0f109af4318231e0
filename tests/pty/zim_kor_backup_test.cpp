// The backups of the real zim_kor, run unattended: every kind, chosen on
// the command line or by the environment, over several runs; a user file
// on another filesystem than the work file; a backup that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/pty/plain_run.h"
#include "tests/pty/pty_harness.h"
#include "tests/pty/zim_kor_probe.h"
#include "tests/support/files.h"

namespace {

// Run n replaces level 10n by 10(n+1), so each run leaves a file of its own.
std::vector<std::string> levels_of_run(int n)
{
    return {std::to_string(10 * n), std::to_string(10 * (n + 1))};
}

struct BackupCase {
    std::vector<std::string> options;
    std::vector<std::string> env;
    int runs;
    std::vector<std::string> planted;  // names that hold "planted" before the first run
    // Each backup name and the run whose input it holds (0: the first
    // file); every other name holds what it held before.
    std::map<std::string, int> backups;
};

const BackupCase CASES[] = {
    // -b and a bare --backup are "existing": simple until numbered ones exist.
    {{"-b"}, {}, 1, {}, {{"USERS.DAT~", 0}}},
    {{"--backup"}, {}, 3, {}, {{"USERS.DAT~", 2}}},
    {{"-b"}, {}, 1, {"USERS.DAT.~4~"}, {{"USERS.DAT.~5~", 0}}},
    {{"--backup=existing"}, {}, 2, {}, {{"USERS.DAT~", 1}}},
    {{"--backup=nil"}, {}, 2, {"USERS.DAT.~1~"}, {{"USERS.DAT.~2~", 0}, {"USERS.DAT.~3~", 1}}},
    {{"--backup=simple"}, {}, 2, {"USERS.DAT.~1~"}, {{"USERS.DAT~", 1}}},
    {{"--backup=never"}, {}, 1, {"USERS.DAT~"}, {{"USERS.DAT~", 0}}},
    {{"--backup=numbered"}, {}, 3, {}, {{"USERS.DAT.~1~", 0}, {"USERS.DAT.~2~", 1}, {"USERS.DAT.~3~", 2}}},
    {{"--backup=t"}, {}, 1, {"USERS.DAT~"}, {{"USERS.DAT.~1~", 0}}},
    {{"--backup=nu"}, {}, 1, {}, {{"USERS.DAT.~1~", 0}}},
    {{"--backup=none"}, {}, 2, {}, {}},
    {{"--backup=off"}, {"VERSION_CONTROL=numbered"}, 1, {}, {}},
    // -S alone asks for a backup; a suffix of no use is ~.
    {{"-S", ".bak"}, {}, 1, {}, {{"USERS.DAT.bak", 0}}},
    {{"--suffix=.old", "--backup=simple"}, {}, 2, {}, {{"USERS.DAT.old", 1}}},
    {{"-S", "x/y"}, {}, 1, {}, {{"USERS.DAT~", 0}}},
    {{"--suffix="}, {}, 1, {}, {{"USERS.DAT~", 0}}},
    // The environment: VERSION_CONTROL only for a backup without a kind.
    {{"-b"}, {"VERSION_CONTROL=numbered"}, 2, {}, {{"USERS.DAT.~1~", 0}, {"USERS.DAT.~2~", 1}}},
    {{"--backup"}, {"VERSION_CONTROL=never"}, 1, {"USERS.DAT.~1~"}, {{"USERS.DAT~", 0}}},
    {{"--backup=simple"}, {"VERSION_CONTROL=numbered"}, 1, {}, {{"USERS.DAT~", 0}}},
    {{"-b"}, {"VERSION_CONTROL="}, 1, {}, {{"USERS.DAT~", 0}}},
    {{}, {"VERSION_CONTROL=numbered"}, 1, {}, {}},
    {{"-b"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, 1, {}, {{"USERS.DAT.orig", 0}}},
    {{"-S", ".x"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, 1, {}, {{"USERS.DAT.x", 0}}},
};

std::string label_of(const BackupCase& c)
{
    std::string label;
    for (const std::string& e : c.env)
        label += e + " ";
    label += "zim_kor";
    for (const std::string& w : c.options)
        label += " " + w;
    return label + " (" + std::to_string(c.runs) + " runs)";
}

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::vector<std::string> words_of_run(const BackupCase& c, int n)
{
    std::vector<std::string> words = c.options;
    words.insert(words.begin(), "-v");
    words.push_back("USERS.DAT");
    for (const std::string& level : levels_of_run(n))
        words.push_back(level);
    return words;
}

struct stat status_of(const std::string& path)
{
    struct stat s {};
    EXPECT_EQ(::lstat(path.c_str(), &s), 0) << path;
    return s;
}

TEST(ZimKorBackups, EveryKindOverSeveralRuns)
{
    for (const BackupCase& c : CASES) {
        const std::string label = label_of(c);
        TempDir dir;
        make_user_file(dir, 300, 7);
        ASSERT_EQ(::chmod(dir.file("USERS.DAT").c_str(), 0640), 0);
        for (const std::string& name : c.planted)
            write_bytes(dir.file(name), "planted");
        std::vector<std::string> inputs;
        std::string last_err;
        for (int n = 1; n <= c.runs; ++n) {
            inputs.push_back(read_file(dir.file("USERS.DAT")));
            const PlainRun r = run_plain({.words = words_of_run(c, n), .cwd = dir.path(), .env = c.env});
            ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
            last_err = r.err;
        }
        ASSERT_NE(inputs.front(), read_file(dir.file("USERS.DAT"))) << label;

        std::vector<std::string> expected_names = {"USERS.DAT"};
        for (const std::string& name : c.planted)
            expected_names.push_back(name);
        for (const auto& [name, run] : c.backups) {
            expected_names.push_back(name);
            EXPECT_EQ(read_file(dir.file(name)), inputs[run]) << label << ": " << name;
            EXPECT_EQ(status_of(dir.file(name)).st_mode & 07777, 0640u) << label << ": " << name;
            EXPECT_EQ(status_of(dir.file(name)).st_nlink, 1u) << label << ": " << name;
        }
        for (const std::string& name : c.planted) {
            if (c.backups.count(name) == 0) {
                EXPECT_EQ(read_file(dir.file(name)), "planted") << label << ": " << name;
            }
        }
        std::sort(expected_names.begin(), expected_names.end());
        expected_names.erase(std::unique(expected_names.begin(), expected_names.end()), expected_names.end());
        EXPECT_EQ(files_in(dir.path()), expected_names) << label;
        EXPECT_EQ(status_of(dir.file("USERS.DAT")).st_nlink, 1u) << label;

        // The summary line names the backup of the last run.
        std::string newest;
        for (const auto& [name, run] : c.backups)
            if (run == c.runs - 1)
                newest = name;
        std::string tail = newest.empty() ? std::string(", level ") + levels_of_run(c.runs)[0] + " to " +
                                                      levels_of_run(c.runs)[1] + "\n"
                                                : ", backup " + newest + "\n";
        // Every replace is written in place unless --rename is asked for.
        tail.insert(tail.size() - 1, ", written in place (the default)");
        EXPECT_EQ(last_err.substr(last_err.size() - std::min(last_err.size(), tail.size())), tail) << label;
    }
}

// The summary names the backup as the user file was named, so the two
// read alike; a name that leads elsewhere (a symbolic link) gets the
// backup's whole path, the only name that is right for it.
TEST(ZimKorBackups, TheSummaryNamesTheBackupAsTheUserFileWasNamed)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("bbs/data"));
    make_user_file(dir, 20, 3);
    std::filesystem::rename(dir.file("USERS.DAT"), dir.file("bbs/data/USERS.DAT"));
    std::filesystem::create_symlink("bbs/data/USERS.DAT", dir.file("LINK.DAT"));
    const std::string real = real_path(dir.file("bbs/data"));
    const struct {
        std::string cwd, backup_option, user_file, shown, made;
    } cases[] = {
        {dir.file("bbs/data"), "--backup=simple", "USERS.DAT", "USERS.DAT~", "USERS.DAT~"},
        {dir.path(), "--backup=numbered", "bbs/data/USERS.DAT", "bbs/data/USERS.DAT.~1~", "USERS.DAT.~1~"},
        {dir.file("bbs"), "--backup=numbered", "../bbs/data/USERS.DAT", "../bbs/data/USERS.DAT.~2~", "USERS.DAT.~2~"},
        {dir.path(), "--backup=numbered", real + "/USERS.DAT", real + "/USERS.DAT.~3~", "USERS.DAT.~3~"},
        {dir.path(), "--backup=numbered", "LINK.DAT", real + "/USERS.DAT.~4~", "USERS.DAT.~4~"},
    };
    bool forth = true;
    for (const auto& c : cases) {
        const char* from = forth ? "10" : "20";
        const char* to = forth ? "20" : "10";
        forth = !forth;
        const PlainRun r = run_plain({.words = {"-v", c.backup_option, c.user_file, from, to}, .cwd = c.cwd});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("zim_kor: " + c.user_file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(", backup " + c.shown + ", written in place (the default)\n"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(real + "/" + c.made)) << c.made;
    }
}

struct Refused {
    std::vector<std::string> words;
    std::vector<std::string> env;
    const char* err;
};

const Refused REFUSED[] = {
    {{"--backup=n", "USERS.DAT", "10", "20"}, {}, "ambiguous backup type 'n'"},
    {{"--backup=", "USERS.DAT", "10", "20"}, {}, "ambiguous backup type ''"},
    {{"--backup=copy", "USERS.DAT", "10", "20"}, {}, "invalid backup type 'copy'"},
    {{"-b", "USERS.DAT", "10", "20"}, {"VERSION_CONTROL=always"}, "invalid backup type 'always' in VERSION_CONTROL"},
    {{"-S"}, {}, "option '-S' needs a value"},
    {{"-b", "-l", "USERS.DAT"}, {}, "--backup and --list do not go together"},
};

TEST(ZimKorBackups, KindsThatDoNotExistAreUsageErrors)
{
    for (const Refused& c : REFUSED) {
        TempDir dir;
        make_user_file(dir, 20, 3);
        const std::string before = read_file(dir.file("USERS.DAT"));
        const PlainRun r = run_plain({.words = c.words, .cwd = dir.path(), .env = c.env});
        EXPECT_EQ(r.status, 64) << c.err;
        EXPECT_NE(r.err.find(std::string("zim_kor: ") + c.err), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir.file("USERS.DAT")), before) << c.err;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"USERS.DAT"}) << c.err;
    }
}

// With --rename, the work file in the current directory, the user file
// and its backup on another filesystem: the commit copies the new file
// over, and the backup is still a link beside the user file.
TEST(ZimKorBackups, AUserFileOnAnotherFilesystem)
{
    TempDir work;
    struct stat shm, here;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(work.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no /dev/shm on a filesystem of its own";
    const TempDir on_shm("/dev/shm", "zim_kor_backup");
    const std::string& user_dir = on_shm.path();
    const std::string user_file = user_dir + "/USERS.DAT";
    TempDir source;
    make_user_file(source, 200, 5);
    write_bytes(user_file, read_file(source.file("USERS.DAT")));
    const std::string before = read_file(user_file);
    const PlainRun r =
        run_plain({.words = {"-v", "--rename", "--backup=numbered", user_file, "10", "20"}, .cwd = work.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", backup " + user_dir + "/USERS.DAT.~1~, renamed into place"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(user_dir + "/USERS.DAT.~1~"), before);
    EXPECT_NE(read_file(user_file), before);
    EXPECT_EQ(files_in(user_dir), (std::vector<std::string>{"USERS.DAT", "USERS.DAT.~1~"}));
    EXPECT_EQ(files_in(work.path()), std::vector<std::string>{});
}

// A directory under the backup's name: the commit is refused, and the
// user file keeps its bytes, its one name and its mode.
TEST(ZimKorBackups, ABackupThatCannotBeMadeRefusesTheCommit)
{
    TempDir dir;
    make_user_file(dir, 100, 9);
    ASSERT_EQ(::chmod(dir.file("USERS.DAT").c_str(), 0604), 0);
    ASSERT_EQ(::mkdir(dir.file("USERS.DAT~").c_str(), 0755), 0);
    const std::string before = read_file(dir.file("USERS.DAT"));
    const struct stat old = status_of(dir.file("USERS.DAT"));
    const PlainRun r = run_plain({.words = {"--backup=simple", "USERS.DAT", "10", "20"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zim_kor: USERS.DAT not changed: backup: Is a directory\n");
    EXPECT_EQ(read_file(dir.file("USERS.DAT")), before);
    const struct stat now = status_of(dir.file("USERS.DAT"));
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "USERS.DAT~"}));
    EXPECT_EQ(files_in(dir.file("USERS.DAT~")), std::vector<std::string>{});
}

}  // namespace
