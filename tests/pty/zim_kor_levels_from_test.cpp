// The real zim_kor's --levels-from, run unattended: a replace undone
// beside a BBS that keeps the user file open and goes on writing, a
// backup of another file, the preview, and the backups it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pty/interrupted_replace.h"
#include "tests/pty/plain_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/named_users.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/user_bytes.h"
#include "tools/usergen.h"

namespace {

constexpr off_t UPLOADS_OFFSET = 124;

ino_t inode_of(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

void put_uploads(std::string& bytes, size_t record, int16_t uploads)
{
    std::memcpy(bytes.data() + record * RECORD_SIZE + UPLOADS_OFFSET, &uploads, sizeof uploads);
}

// A BBS: a process of its own that opens the user file, changes a field
// of one record and adds a user, then, told to, writes once more through
// the descriptor it kept open all along.
class Bbs {
public:
    Bbs(const std::string& path, size_t record, const std::string& new_user)
        : bbs_([=](ChildProcess& self) { return live(self, path, record, new_user); })
    {
    }
    // True once the first writes are made.
    bool wait_written() { return bbs_.wait_reached(); }
    // The write through the kept descriptor, then the BBS's exit status.
    int write_again_and_finish() { return bbs_.let_go() ? bbs_.finish() : -1; }

    static constexpr int16_t FIRST_UPLOADS = 4242;
    static constexpr int16_t LATER_UPLOADS = 777;

private:
    static int live(ChildProcess& self, const std::string& path, size_t record, const std::string& new_user)
    {
        const int fd = ::open(path.c_str(), O_RDWR);
        const int16_t first = FIRST_UPLOADS, later = LATER_UPLOADS;
        const off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
        if (end < 0 || ::pwrite(fd, &first, 2, static_cast<off_t>(record * RECORD_SIZE + UPLOADS_OFFSET)) != 2 ||
            ::pwrite(fd, new_user.data(), new_user.size(), end) != static_cast<ssize_t>(new_user.size()))
            return 1;
        self.tell();
        if (!self.wait_go())
            return 2;
        // The record after the one changed first, by the descriptor.
        return ::pwrite(fd, &later, 2, static_cast<off_t>((record + 1) * RECORD_SIZE + UPLOADS_OFFSET)) == 2 ? 0 : 3;
    }

    ChildProcess bbs_;
};

TEST(ZimKorLevelsFrom, UndoesAReplaceBesideABbsThatKeepsTheFileOpen)
{
    TempDir dir;
    const std::string path = dir.file("USERS.DAT");
    const std::vector<UserRecord> users = generate_users(500, 3);
    const std::string old_bytes = bytes_of(users);
    write_bytes(path, old_bytes);
    PlainRun r = run_plain({.words = {"-b", "USERS.DAT", "10", "66"}, .cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read_file(dir.file("USERS.DAT~")), old_bytes);

    // A record the replace changed gets another field from the BBS.
    size_t changed = 0;
    while (users[changed].security != 10)
        ++changed;
    const std::string new_user = bytes_of(generate_users(1, 99));
    Bbs bbs(path, changed, new_user);
    ASSERT_TRUE(bbs.wait_written());
    const ino_t inode = inode_of(path);

    r = run_plain({.words = {"-v", "--backup=numbered", "--levels-from=USERS.DAT~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    long replaced_count = 0;
    for (const UserRecord& u : users)
        replaced_count += replace_changes(u.security, 10) ? 1 : 0;
    EXPECT_NE(r.err.find("zim_kor: USERS.DAT: " + std::to_string(replaced_count) + " of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("changed, levels from USERS.DAT~, backup USERS.DAT.~1~, written in place (--levels-from)\n"),
              std::string::npos)
        << r.err;

    ASSERT_EQ(bbs.write_again_and_finish(), 0);
    std::string expected = old_bytes + new_user;
    put_uploads(expected, changed, Bbs::FIRST_UPLOADS);
    // The restore kept what the BBS wrote, and the BBS still writes into
    // the file that bears the name.
    std::string before_restore = replaced(expected, 10, 66);
    put_uploads(expected, changed + 1, Bbs::LATER_UPLOADS);
    EXPECT_TRUE(read_file(path) == expected);
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_TRUE(read_file(dir.file("USERS.DAT~")) == old_bytes);
    EXPECT_TRUE(read_file(dir.file("USERS.DAT.~1~")) == before_restore);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "USERS.DAT.~1~", "USERS.DAT~"}));
}

TEST(ZimKorLevelsFrom, ABackupOfAnotherFileChangesNothingAndCountsTheRecordsLeft)
{
    TempDir dir;
    const Named ours[] = {{"Piet", 10}, {"Kees", -1}, {"Anne", 20}, {"Jan", 30}, {"Sara", 10},
                          {"Bram", 20}, {"Joop", 10}, {"Els", -32000}, {"Wim", 50}};
    const Named theirs[] = {{"Tom", 99}, {"Lies", 99}, {"Ruud", 99}, {"Mia", 99}, {"Ad", 99},
                            {"Fien", 99}, {"Gert", 99}, {"Ina", 99}, {"Bas", 99}};
    const std::string user_bytes = bytes_of(named_users(ours, 1));
    write_bytes(dir.file("USERS.DAT"), user_bytes);
    write_bytes(dir.file("OTHER.DAT"), bytes_of(named_users(theirs, 2)));

    const PlainRun r = run_plain({.words = {"-v", "--levels-from=OTHER.DAT", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 4);
    // Seven records compared (two are reserved in the user file), none the same user.
    EXPECT_EQ(r.err, "zim_kor: USERS.DAT: 0 of 7 records changed, levels from OTHER.DAT, 7 left alone, nothing "
                     "written (no level changed)\n"
                     "zim_kor: USERS.DAT: 7 records left alone, their names differ in OTHER.DAT "
                     "(records 1, 3, 4, 5, 6, ...)\n");
    EXPECT_TRUE(read_file(dir.file("USERS.DAT")) == user_bytes);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"OTHER.DAT", "USERS.DAT"}));
}

TEST(ZimKorLevelsFrom, ThePreviewShowsWhatTheRestoreWritesAndChangesNothing)
{
    TempDir dir;
    const Named now[] = {{"Piet", 66}, {"Kees", 20}, {"Anne", 66}, {"Jan", -1}, {"Sara", 30}};
    const Named kept[] = {{"Piet", 10}, {"Kees", 20}, {"Anne", 10}, {"Jan", 10}, {"Sjaak", 10}};
    const std::string user_bytes = bytes_of(named_users(now, 1));
    write_bytes(dir.file("USERS.DAT"), user_bytes);
    write_bytes(dir.file("USERS.DAT.~1~"), bytes_of(named_users(kept, 1)));

    const PlainRun r = run_plain({.words = {"-n", "-v", "--levels-from=USERS.DAT.~1~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "      1  Piet                             66 -> 10\n"
                     "      3  Anne                             66 -> 10\n"
                     "2 of 4 records would change\n");
    EXPECT_EQ(r.err, "zim_kor: USERS.DAT: 2 of 4 records would change, levels from USERS.DAT.~1~, 1 left alone\n"
                     "zim_kor: USERS.DAT: 1 record left alone, its name differs in USERS.DAT.~1~ (record 5)\n");
    EXPECT_TRUE(read_file(dir.file("USERS.DAT")) == user_bytes);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "USERS.DAT.~1~"}));
}

// Narrowed by --record or --name, the restore and its preview look only at
// the records that pass: the others are neither compared, counted nor
// written back, and a name that differs outside them is no warning.
TEST(ZimKorLevelsFrom, ANarrowedRestoreWritesBackOnlyTheRecordsThatPass)
{
    TempDir dir;
    const Named now[] = {{"Piet", 66}, {"Kees", 20}, {"Anne", 66}, {"Jan", -1}, {"Sara", 30}};
    const Named kept[] = {{"Piet", 10}, {"Kees", 10}, {"Anne", 10}, {"Jan", 10}, {"Sjaak", 10}};
    const std::vector<UserRecord> users = named_users(now, 1);
    write_bytes(dir.file("USERS.DAT"), bytes_of(users));
    write_bytes(dir.file("USERS.DAT.~1~"), bytes_of(named_users(kept, 1)));

    const PlainRun preview =
        run_plain({.words = {"-nv", "--name=piet", "--levels-from=USERS.DAT.~1~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, "      1  Piet                             66 -> 10\n1 of 1 records would change\n");
    EXPECT_EQ(preview.err, "zim_kor: USERS.DAT: 1 of 1 records would change (narrowed by --name=\"piet\"), levels from "
                           "USERS.DAT.~1~\n");
    EXPECT_TRUE(read_file(dir.file("USERS.DAT")) == bytes_of(users));

    // Record 4 is reserved, 5 another user's, 9 past the end.
    const PlainRun r =
        run_plain({.words = {"-v", "--record=3-5,9", "--levels-from=USERS.DAT.~1~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err.rfind("zim_kor: USERS.DAT: 1 of 2 records changed (narrowed by --record=3-5,9), levels from "
                          "USERS.DAT.~1~, 1 left alone, written in place",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("its name differs in USERS.DAT.~1~ (record 5)"), std::string::npos) << r.err;
    std::vector<UserRecord> expected = users;
    expected[2].security = 10;
    EXPECT_TRUE(read_file(dir.file("USERS.DAT")) == bytes_of(expected));
}

// A replace killed with its journal whole: the preview reads the file as
// it is and says so; the restore finishes that replace first, says so, and
// then writes the backup's levels over what it left.
TEST(ZimKorLevelsFrom, BesideAnInterruptedReplaceThePreviewSaysSoAndTheRestoreFinishesItFirst)
{
    TempDir dir;
    const std::string path = dir.file("USERS.DAT");
    const std::string kept = bytes_of(generate_users(40, 6));
    const std::string now = replaced(kept, 10, 66);
    write_bytes(path, now);
    write_bytes(dir.file("USERS.DAT.~1~"), kept);
    leave_interrupted_replace(path, now, 66, 67);

    PlainRun r = run_plain({.words = {"-n", "--levels-from=USERS.DAT.~1~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zim_kor: USERS.DAT: an interrupted replace is pending: read as it is; the next replace "
                     "finishes it\n");
    EXPECT_NE(r.out.find(" 66 -> 10\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(path) == now);

    r = run_plain({.words = {"--levels-from=USERS.DAT.~1~", "USERS.DAT"}, .cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("zim_kor: USERS.DAT: an interrupted replace was finished first (", 0), 0u) << r.err;
    EXPECT_TRUE(read_file(path) == kept);
    EXPECT_FALSE(std::filesystem::exists(journal_path(path)));
}

struct Refusal {
    const char* what;
    std::vector<std::string> words;
    int status;
    const char* said;  // the start of the line on standard error
};

TEST(ZimKorLevelsFrom, BackupsAndCommandLinesItRefusesLeaveTheUserFileAlone)
{
    TempDir dir;
    const std::string user_bytes = bytes_of(generate_users(20, 4));
    write_bytes(dir.file("USERS.DAT"), user_bytes);
    write_bytes(dir.file("USERS.DAT~"), bytes_of(generate_users(20, 8)));
    ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0600), 0);
    ASSERT_EQ(::link(dir.file("USERS.DAT").c_str(), dir.file("LINKED").c_str()), 0);
    std::filesystem::create_symlink("USERS.DAT", dir.file("POINTER"));
    std::filesystem::create_directory(dir.file("DIR"));
    const Refusal refusals[] = {
        {"no such backup", {"--levels-from=GONE", "USERS.DAT"}, 1, "zim_kor: cannot open GONE: No such file"},
        {"a FIFO, never waited on", {"--levels-from=FIFO", "USERS.DAT"}, 1, "zim_kor: cannot open FIFO: not a regular file"},
        {"a device", {"--levels-from=/dev/zero", "USERS.DAT"}, 1, "zim_kor: cannot open /dev/zero: not a regular file"},
        {"a directory", {"--levels-from=DIR", "USERS.DAT"}, 1, "zim_kor: cannot open DIR: Is a directory"},
        {"the user file", {"--levels-from=USERS.DAT", "USERS.DAT"}, 1, "zim_kor: cannot open USERS.DAT: it is the user file itself"},
        {"its second name", {"--levels-from=LINKED", "USERS.DAT"}, 1, "zim_kor: cannot open LINKED: it is the user file itself"},
        {"a link to it", {"-n", "--levels-from=POINTER", "USERS.DAT"}, 1, "zim_kor: cannot open POINTER: it is the user file itself"},
        {"a simple backup over it", {"-b", "--levels-from=USERS.DAT~", "USERS.DAT"}, 3,
         "zim_kor: USERS.DAT not changed: the backup made would replace USERS.DAT~"},
        {"levels beside it", {"--levels-from=USERS.DAT~", "USERS.DAT", "10", "20"}, 64,
         "zim_kor: --levels-from takes the user file alone"},
        {"with --list", {"-l", "--levels-from=USERS.DAT~", "USERS.DAT"}, 64,
         "zim_kor: --levels-from and --list do not go together"},
        {"with --rename", {"--rename", "--levels-from=USERS.DAT~", "USERS.DAT"}, 64,
         "zim_kor: --levels-from writes in place: --rename does not go with it"},
        {"an empty name", {"--levels-from=", "USERS.DAT"}, 64, "zim_kor: --levels-from: the backup's name is empty"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        const PlainRun r = run_plain({.words = c.words, .cwd = dir.path()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(read_file(dir.file("USERS.DAT")) == user_bytes);
        EXPECT_EQ(files_in(dir.path()),
                  (std::vector<std::string>{"DIR", "FIFO", "LINKED", "POINTER", "USERS.DAT", "USERS.DAT~"}));
    }
}

}  // namespace
