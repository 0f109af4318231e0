// The shipped zim_kor's line in the system log, received on a datagram
// socket of the test's own: the program runs in a private mount namespace
// whose /dev/log is that socket, so the line goes through syslog(3) as it
// would to the system's logger, and no other logger sees it. And the
// build every other test runs sends its line to the build tree's socket,
// never to /dev/log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty/pty_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/named_users.h"
#include "tests/support/private_dev.h"
#include "tests/support/scratch_dir.h"
#include "tools/usergen.h"

namespace {


const Named PEOPLE[] = {
    {"JOHN SMITH", 10}, {"Mary Jones", 20}, {"Peter Smithers", 20}, {"Kees Bakker", -1}, {"Linda de Vries", 10},
};

struct Ran {
    pid_t pid;
    int status;  // -1 when it did not exit
    std::string err;
};

class SystemLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a private mount namespace needs root";
        socket_path = dir.file("log.sock");
        if (socket_path.size() >= sizeof(sockaddr_un::sun_path))
            GTEST_SKIP() << "the scratch directory's path is too long for a socket: " << socket_path;
        logger = bound_socket(socket_path);
        ASSERT_GE(logger, 0) << std::strerror(errno);
        const Ran probe = run({"/bin/true"});
        if (probe.status != 0)
            GTEST_SKIP() << "no private /dev/log to be had here (status " << probe.status << "): " << probe.err;
        ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), named_users(PEOPLE, 5)));
        char real[PATH_MAX];
        ASSERT_NE(::realpath(dir.file("USERS.DAT").c_str(), real), nullptr);
        user_path = real;
    }

    void TearDown() override
    {
        if (logger >= 0)
            ::close(logger);
    }

    // The words run in the namespace, from the scratch directory, without
    // a terminal; it has ended when this returns.
    Ran run(std::vector<std::string> words)
    {
        std::filesystem::create_directory(dir.file("dev"));
        const std::string err_path = dir.file("stderr");
        const std::vector<std::string> before = with_private_dev(socket_path, dir.file("dev"), tree_socket_own,
                                                                 tree_socket_own.empty() ? "" : ZIM_TEST_LOG_SOCKET);
        words.insert(words.begin(), before.begin(), before.end());
        ChildProcess program([&] {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::chdir(dir.path().c_str()) != 0)
                return 126;
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            return 127;
        });
        const int status = program.finish_wait_status();
        Ran ran{program.pid(), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path)};
        std::filesystem::remove(err_path);
        std::filesystem::remove(dir.file("dev"));
        return ran;
    }

    Ran zim_kor(std::vector<std::string> words, const char* binary = ZIM_KOR_SHIPPED)
    {
        words.insert(words.begin(), binary);
        return run(words);
    }

    // Every datagram the socket holds; the runs that sent them have ended.
    static std::vector<std::string> received(int socket)
    {
        std::vector<std::string> lines;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            lines.emplace_back(buffer, static_cast<size_t>(n));
        return lines;
    }
    std::vector<std::string> received() { return received(logger); }

    // What follows the login name: the user file, the levels and the counts.
    std::string after_login(const std::string& from_to, int changed, int read) const
    {
        return "\" file=\"" + user_path + "\" " + from_to + " changed=" + std::to_string(changed) +
               " read=" + std::to_string(read);
    }

    static int bound_socket(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return -1;
        path.copy(address.sun_path, path.size());
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    }

    TempDir dir;
    std::string socket_path, user_path;
    std::string tree_socket_own;  // bound on the build tree's socket for the run, when not empty
    int logger = -1;
};

// "<PRI>timestamp zim_kor[PID]: replace: uid=U login="..." rest": the
// priority and the text from the login name's end on.
void expect_line(const std::string& line, const char* priority, pid_t pid, const std::string& rest)
{
    EXPECT_EQ(line.rfind(priority, 0), 0u) << line;
    const std::string head = " zim_kor[" + std::to_string(pid) + "]: replace: uid=" + std::to_string(::getuid()) +
                             " login=\"";
    const size_t at = line.find(head);
    ASSERT_NE(at, std::string::npos) << line;
    const size_t login_end = line.find('"', at + head.size());
    ASSERT_NE(login_end, std::string::npos) << line;
    EXPECT_EQ(line.substr(login_end), rest) << line;
}

TEST_F(SystemLog, ADoneReplaceIsANoticeAndARefusedOneAWarningOfTheAuthprivFacility)
{
    // authpriv is facility 10: 10 * 8 + 5 for a notice, + 4 for a warning.
    const Ran done = zim_kor({"--in-place", "USERS.DAT", "10", "20"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    std::vector<std::string> lines = received();
    ASSERT_EQ(lines.size(), 1u);
    expect_line(lines[0], "<85>", done.pid,
                after_login("from=10 to=20", 2, 4) + " way=in-place why=\"--in-place\" outcome=done");

    std::filesystem::create_hard_link(dir.file("USERS.DAT"), dir.file("OTHER.DAT"));
    const Ran refused = zim_kor({"--rename", "USERS.DAT", "20", "30"});
    EXPECT_EQ(refused.status, 3) << refused.err;
    lines = received();
    ASSERT_EQ(lines.size(), 1u);
    expect_line(lines[0], "<84>", refused.pid,
                after_login("from=20 to=30", 0, 0) +
                    " outcome=refused reason=\"the user file has more than one name (hard links)\"");
}

TEST_F(SystemLog, ADryRunAndAListingLeaveNoLine)
{
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-n", "USERS.DAT", "10", "20"}, {"-l", "USERS.DAT"}}) {
        const Ran ran = zim_kor(words);
        EXPECT_EQ(ran.status, 0) << words[0] << ": " << ran.err;
        EXPECT_EQ(received(), std::vector<std::string>{}) << words[0];
    }
}

// /dev/log is there, but no logger reads it: the replace is done as ever,
// and nothing is said of the log.
TEST_F(SystemLog, WithNoLoggerListeningTheReplaceGoesOnSilently)
{
    ::close(logger);
    logger = -1;
    const std::string before = read_file(dir.file("USERS.DAT"));
    const Ran done = zim_kor({"--in-place", "USERS.DAT", "10", "20"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_NE(read_file(dir.file("USERS.DAT")), before);
}

// The tests' build runs the replace as the shipped one does, but its line
// reaches the build tree's socket alone: none goes to /dev/log.
TEST_F(SystemLog, TheTestsBuildSendsItsLineToTheBuildTreesSocketAndNoneToDevLog)
{
    // The build tree's socket path, as the run sees it, is a socket of this
    // test's own: the other tests' runs, which send theirs there meanwhile,
    // neither see nor fill it. The path must be there to be bound over.
    const std::string tree_path = ZIM_TEST_LOG_SOCKET;
    if (!std::filesystem::exists(tree_path))
        write_bytes(tree_path, "");
    tree_socket_own = dir.file("tree.sock");
    const int tree = bound_socket(tree_socket_own);
    ASSERT_GE(tree, 0) << tree_socket_own << ": " << std::strerror(errno);
    const Ran done = zim_kor({"--in-place", "USERS.DAT", "10", "20"}, ZIM_KOR_BINARY);
    const std::vector<std::string> tree_lines = received(tree);
    ::close(tree);
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(received(), std::vector<std::string>{});
    ASSERT_EQ(tree_lines.size(), 1u);
    expect_line(tree_lines[0], "<85>", done.pid,
                after_login("from=10 to=20", 2, 4) + " way=in-place why=\"--in-place\" outcome=done");
}

}  // namespace
