// The sample-file maker: its words are whole numbers in range or refused
// before any file is made, and a write that fails says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tools/usergen.h"
#include "userfile/user_record.h"

namespace {

struct Made {
    int status;  // -1 when it did not exit
    std::string err;
};

Made make_userfile(const TempDir& dir, std::vector<std::string> words)
{
    const std::string err_path = dir.file("stderr");
    ChildProcess program([&] {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        words.insert(words.begin(), "make_userfile");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(ZIM_MAKE_USERFILE, argv.data());
        return 127;
    });
    const int status = program.finish_wait_status();
    Made made{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path)};
    std::filesystem::remove(err_path);
    return made;
}

TEST(MakeUserfile, RefusesAWordThatIsNoWholeNumberInRangeBeforeMakingTheFile)
{
    const struct {
        std::vector<std::string> words;  // after PATH
        const char* named;               // what the message names
    } cases[] = {
        {{"99999999999999999999"}, "COUNT '99999999999999999999' is not a whole number from 0 to 134217728"},
        {{"134217729"}, "COUNT '134217729'"},
        {{"-5"}, "COUNT '-5'"},
        {{"abc"}, "COUNT 'abc'"},
        {{"12abc"}, "COUNT '12abc'"},
        {{""}, "COUNT ''"},
        {{" 5"}, "COUNT ' 5'"},
        {{"+5"}, "COUNT '+5'"},
        {{"5", "4294967296"}, "SEED '4294967296' is not a whole number from 0 to 4294967295"},
        {{"5", "-1"}, "SEED '-1'"},
        {{"5", "x"}, "SEED 'x'"},
        {{}, "usage: make_userfile PATH COUNT [SEED]"},
        {{"5", "1", "extra"}, "usage: make_userfile PATH COUNT [SEED]"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), dir.file("USERS.DAT"));
        const Made made = make_userfile(dir, words);
        EXPECT_EQ(made.status, 64) << c.named;
        EXPECT_NE(made.err.find(c.named), std::string::npos) << made.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("USERS.DAT"))) << c.named;
    }
}

TEST(MakeUserfile, WritesTheUsersOfItsCountAndSeedAtTheRangesEnds)
{
    TempDir dir;
    for (const auto& [count, seed] : {std::pair<long, std::string>{0, "0"}, {3, "4294967295"}, {2, ""}}) {
        std::vector<std::string> words = {dir.file("USERS.DAT"), std::to_string(count)};
        if (!seed.empty())
            words.push_back(seed);
        const Made made = make_userfile(dir, words);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.err, "");
        const std::vector<UserRecord> users = generate_users(count, seed.empty() ? 1 : static_cast<uint32_t>(std::stoul(seed)));
        EXPECT_EQ(read_file(dir.file("USERS.DAT")),
                  std::string(reinterpret_cast<const char*>(users.data()), users.size() * sizeof(UserRecord)));
    }
}

TEST(MakeUserfile, AFailedCreateOrWriteNamesItsCause)
{
    TempDir dir;
    const Made missing = make_userfile(dir, {dir.file("no/such/dir/USERS.DAT"), "5"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "make_userfile: cannot create " + dir.file("no/such/dir/USERS.DAT") +
                               ": No such file or directory\n");
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full to fill";
    const Made full = make_userfile(dir, {"/dev/full", "5"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "make_userfile: cannot write /dev/full: No space left on device\n");
}

}  // namespace
