// What a replace leaves behind it for the system's operator: the line for
// the system log of every replace that began, read here where the program
// hands it over, and after a menu session the summary of each replace
// that changed a record.
#include <fcntl.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "report/replace_audit.h"
#include "tests/unit/shell_fixture.h"
#include "userfile/io_faults.h"

namespace {

struct AuditLine {
    int priority;
    std::string text;
};
std::vector<AuditLine> audit_lines;

void keep_audit_line(int priority, const std::string& line)
{
    audit_lines.push_back({priority, line});
}

class ReplaceAudit : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        hooks.audit = keep_audit_line;
        take_lines();
        users = make_users("users.dat", 150);
        char real[PATH_MAX];
        ASSERT_NE(::realpath("users.dat", real), nullptr);
        user_path = real;
    }

    void TearDown() override
    {
        io_seam_reset();
        ProgramRun::TearDown();
    }

    static void take_lines()
    {
        audit_lines.clear();
    }

    // The run's words and keys, with what it wrote to standard error.
    RunResult run_catching_stderr(const std::vector<std::string>& words, std::string& err)
    {
        const std::string path = (dir / "stderr").string();
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        const RunResult r = run(words);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        err = read_file(path);
        std::filesystem::remove(path);
        return r;
    }

    // Who the line says ran the program: the session's login, else the
    // real uid's name.
    static std::string who()
    {
        char name[LOGIN_NAME_MAX + 1];
        std::string login;
        if (::getlogin_r(name, sizeof name) == 0)
            login = name;
        else if (const passwd* entry = ::getpwuid(::getuid()))
            login = entry->pw_name;
        return "uid=" + std::to_string(::getuid()) + " login=\"" + login + "\"";
    }

    std::string begins(int from, int to, long changed_count, long read) const
    {
        return "replace: " + who() + " file=\"" + user_path + "\" from=" + std::to_string(from) +
               " to=" + std::to_string(to) + " changed=" + std::to_string(changed_count) +
               " read=" + std::to_string(read);
    }

    long readable() const
    {
        long n = 0;
        for (const UserRecord& u : users)
            n += is_reserved_security(u.security) ? 0 : 1;
        return n;
    }

    std::vector<UserRecord> users;
    std::string user_path;
};

TEST_F(ReplaceAudit, ABatchReplaceLeavesOneNoticeNamingWhoWhatAndHow)
{
    ASSERT_EQ(run({"--in-place", "-b", "users.dat", "10", "20"}).status, 0);
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_EQ(audit_lines[0].priority, LOG_NOTICE);
    EXPECT_EQ(audit_lines[0].text, begins(10, 20, count_level(users, 10), readable()) +
                                       " way=in-place why=\"--in-place\" backup=\"" + user_path + "~\" outcome=done");

    // One that found no record of its level wrote nothing, and says so.
    reset_program();
    take_lines();
    ASSERT_EQ(count_level(users, 77), 0);
    ASSERT_EQ(run({"users.dat", "77", "78"}).status, 0);
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_EQ(audit_lines[0].priority, LOG_NOTICE);
    EXPECT_EQ(audit_lines[0].text, begins(77, 78, 0, readable()) + " way=none why=\"no level changed\" outcome=done");
}

// A restore of a backup's levels is a replace of levels too: its line
// names the backup in place of the two levels, done or refused.
TEST_F(ReplaceAudit, ARestoreLeavesItsLineNamingTheBackup)
{
    const std::string kept_path = user_path + ".~1~";
    ASSERT_TRUE(write_user_file(kept_path, replaced(users, 10, 20)));
    ASSERT_EQ(run({"--levels-from=users.dat.~1~", "users.dat"}).status, 0);
    const std::string begins_restore = "restore: " + who() + " file=\"" + user_path + "\" levels-from=\"" + kept_path +
                                       "\" changed=" + std::to_string(count_level(users, 10)) +
                                       " read=" + std::to_string(readable());
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_EQ(audit_lines[0].priority, LOG_NOTICE);
    EXPECT_EQ(audit_lines[0].text, begins_restore + " way=in-place why=\"the default\" outcome=done");

    reset_program();
    take_lines();
    ASSERT_EQ(::chmod("users.dat", 0444), 0);
    EXPECT_EQ(run({"--levels-from=users.dat.~1~", "users.dat"}).status, EXIT_NOT_CHANGED);
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_EQ(audit_lines[0].priority, LOG_WARNING);
    EXPECT_EQ(audit_lines[0].text.rfind("restore: " + who() + " file=\"" + user_path + "\" levels-from=\"" + kept_path +
                                            "\" changed=0 read=0 outcome=refused reason=",
                                        0),
              0u)
        << audit_lines[0].text;
}

// A narrowed replace or restore names its filters after the levels,
// quoted and escaped as the path is, and counts only the records compared.
TEST_F(ReplaceAudit, ANarrowedReplaceOrRestoreNamesItsFilters)
{
    ASSERT_EQ(run({"--record=2-3,9,900", "users.dat", "10", "20"}).status, 0);
    long changed_count = 0, read = 0;
    for (size_t i : {1, 2, 8}) {
        read += is_reserved_security(users[i].security) ? 0 : 1;
        changed_count += users[i].security == 10 ? 1 : 0;
    }
    ASSERT_EQ(audit_lines.size(), 1u);
    const std::string line = audit_lines[0].text;
    const std::string levels = " from=10 to=20 records=\"2-3,9,900\" changed=" + std::to_string(changed_count) +
                               " read=" + std::to_string(read) + " ";
    EXPECT_NE(line.find(levels), std::string::npos) << line;

    reset_program();
    take_lines();
    ASSERT_TRUE(write_user_file(user_path + ".~1~", users));
    ASSERT_EQ(run({"--name=a\"b\\\x1b", "--levels-from=users.dat.~1~", "users.dat"}).status, 0);
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_NE(audit_lines[0].text.find("levels-from=\"" + user_path + ".~1~\" name=\"a\\\"b\\\\\\x1b\" changed=0 read=0 "),
              std::string::npos)
        << audit_lines[0].text;
}

TEST_F(ReplaceAudit, ARefusedReplaceLeavesAWarningWithItsReason)
{
    std::filesystem::create_hard_link("users.dat", "second.dat");
    EXPECT_EQ(run({"--rename", "users.dat", "10", "20"}).status, EXIT_NOT_CHANGED);
    ASSERT_EQ(audit_lines.size(), 1u);
    EXPECT_EQ(audit_lines[0].priority, LOG_WARNING);
    EXPECT_EQ(audit_lines[0].text,
              begins(10, 20, 0, 0) + " outcome=refused reason=\"the user file has more than one name (hard links)\"");
}

// The open of the user file again after the commit fails: the program ends
// with status 1, and the line says the new records stood in place first.
TEST_F(ReplaceAudit, AReplaceTheProgramEndsInLeavesAWarningSayingWhetherItWasCommitted)
{
    io_seam_reset();
    ASSERT_EQ(run({"--in-place", "users.dat", "10", "20"}).status, 0);
    // The last open of a run is the user file's, opened again after the commit.
    const long opens = io_calls_by_kind().at("open");
    reset_program();
    take_lines();
    make_users("users.dat", 150);
    io_fail_named("open", static_cast<int>(opens), EMFILE);
    const RunResult r = run({"--in-place", "users.dat", "10", "20"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(audit_lines.size(), 1u) << r.message;
    EXPECT_EQ(audit_lines[0].priority, LOG_WARNING);
    EXPECT_EQ(audit_lines[0].text.rfind(begins(10, 20, count_level(users, 10), readable()) +
                                            " committed=yes outcome=failed reason=\"users.dat was replaced, but then ",
                                        0),
              0u)
        << audit_lines[0].text;
}

// One line for each replace the menu began, none for one cancelled at a
// prompt, for a listing or for a dry run.
TEST_F(ReplaceAudit, OneLineForEachReplaceBegunAndNoneForAnythingElse)
{
    script_keys(pick_entry(0) + typed("10") + typed("20") + pick_entry(0) + std::vector<int>{'3', K_ESC} +
                pick_entry(2) + typed("77") + std::vector<int>{' '} + pick_entry(0) + typed("20") + typed("30") +
                pick_entry(3));
    ASSERT_EQ(count_level(users, 77), 0);
    ASSERT_EQ(run({"users.dat"}).status, 0);
    ASSERT_EQ(audit_lines.size(), 2u);
    EXPECT_EQ(audit_lines[0].text.rfind(begins(10, 20, count_level(users, 10), readable()) + " way=", 0), 0u)
        << audit_lines[0].text;
    EXPECT_EQ(audit_lines[1].text.rfind(begins(20, 30, count_level(users, 10) + count_level(users, 20), readable()) +
                                            " way=",
                                        0),
              0u)
        << audit_lines[1].text;
    for (const AuditLine& line : audit_lines) {
        EXPECT_EQ(line.priority, LOG_NOTICE);
        EXPECT_EQ(line.text.substr(line.text.size() - 13), " outcome=done");
    }

    ASSERT_TRUE(write_user_file("kept.dat", replaced(users, 20, 10)));
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-l", "users.dat"},
                                                  {"-l", "--name=a", "--format=csv", "users.dat"},
                                                  {"-n", "users.dat", "10", "20"},
                                                  {"-n", "--levels-from=kept.dat", "users.dat"}}) {
        reset_program();
        take_lines();
        std::string err;
        EXPECT_EQ(run_catching_stderr(words, err).status, 0) << words[0];
        EXPECT_TRUE(audit_lines.empty()) << words[0] << ": " << audit_lines[0].text;
    }
}

// A path is outside input: its bytes cannot end the line, forge a field
// or reach a terminal, and no record's text ever shows.
TEST_F(ReplaceAudit, TheLineEscapesThePathAndHoldsNothingOfARecord)
{
    const std::string odd = "we\"ird\x1b[2J\nname\\.dat";
    std::filesystem::rename("users.dat", odd);
    ASSERT_EQ(run({"--in-place", odd, "10", "20"}).status, 0);
    ASSERT_EQ(audit_lines.size(), 1u);
    const std::string& line = audit_lines[0].text;
    const std::string escaped_path = user_path.substr(0, user_path.rfind('/')) + "/we\\\"ird\\x1b[2J\\nname\\\\.dat";
    EXPECT_NE(line.find(" file=\"" + escaped_path + "\" "), std::string::npos) << line;
    for (const char ch : line)
        EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << line;
    for (const UserRecord& u : users) {
        const std::string name(u.username, strnlen(u.username, sizeof u.username));
        if (name.size() >= 3) {
            EXPECT_EQ(line.find(name), std::string::npos) << name;
        }
    }
}

// After the terminal is handed back, the menu session's replaces that
// changed a record each leave the line -v gives an unattended one.
TEST_F(ReplaceAudit, AMenuSessionEndsWithTheSummaryOfEachReplaceThatChangedARecord)
{
    script_keys(pick_entry(0) + typed("10") + typed("20") + pick_entry(0) + typed("77") + typed("78") +
                pick_entry(0) + typed("20") + typed("30") + pick_entry(3));
    std::string err;
    ASSERT_EQ(run_catching_stderr({"--in-place", "users.dat"}, err).status, 0);
    const long tens = count_level(users, 10), twenties = count_level(users, 20);
    ASSERT_EQ(count_level(users, 77), 0);
    const std::string way = ", written in place (--in-place)\n";
    EXPECT_EQ(err, "zim_kor: users.dat: " + std::to_string(tens) + " of " + std::to_string(readable()) +
                       " records changed, level 10 to 20" + way + "zim_kor: users.dat: " +
                       std::to_string(tens + twenties) + " of " + std::to_string(readable()) +
                       " records changed, level 20 to 30" + way);

    reset_program();
    take_lines();
    script_keys(pick_entry(0) + typed("77") + typed("78") + pick_entry(3));
    ASSERT_EQ(run_catching_stderr({"users.dat"}, err).status, 0);
    EXPECT_EQ(err, "");
}

// A session the program ends in, when the user file cannot be opened again
// after a search, still says first what its replace changed.
TEST_F(ReplaceAudit, ASessionThatFailsLaterStillSaysWhatItChanged)
{
    const std::vector<int> keys = pick_entry(0) + typed("10") + typed("20") + pick_entry(2) + typed("77") +
                                  std::vector<int>{' '} + pick_entry(3);
    ASSERT_EQ(count_level(users, 77), 0);
    script_keys(keys);
    io_seam_reset();
    ASSERT_EQ(run({"--in-place", "users.dat"}).status, 0);
    // The last open of that run is the user file's, opened again after the search.
    const long opens = io_calls_by_kind().at("open");
    reset_program();
    take_lines();
    make_users("users.dat", 150);
    script_keys(keys);
    io_fail_named("open", static_cast<int>(opens), EMFILE);
    std::string err;
    const RunResult r = run_catching_stderr({"--in-place", "users.dat"}, err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(err, "zim_kor: users.dat: " + std::to_string(count_level(users, 10)) + " of " +
                       std::to_string(readable()) + " records changed, level 10 to 20, written in place (--in-place)\n");
    EXPECT_NE(r.message.find("users.dat"), std::string::npos) << r.message;
    EXPECT_EQ(audit_lines.size(), 1u);  // the replace's; the search is none
}

}  // namespace
