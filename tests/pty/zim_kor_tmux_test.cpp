// The real zim_kor inside a real tmux: a shell in a detached 80x25 pane
// starts it, the keys come through tmux, and what tmux shows is read back
// from the pane.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty/zim_kor_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/private_dev.h"
#include "tools/usergen.h"

extern char** environ;

namespace {

struct Ran {
    int status;  // 127: tmux could not be run
    std::string out;
};

// tmux on its own socket, with no configuration file, in a UTF-8 locale,
// and not nested in a tmux the tests themselves may run in.
class Tmux {
public:
    // The environment is copied once here, so every later run() sees the same one. The prefix
    // "TMUX" also catches TMUX_PANE and the like. LC_ variables must go because LC_ALL or LC_CTYPE
    // would override the LANG added at the end.
    explicit Tmux(const TempDir& dir) : socket_(dir.file("tmux.sock"))
    {
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TMUX", 4) != 0 && std::strncmp(*e, "LANG=", 5) != 0 && std::strncmp(*e, "LC_", 3) != 0)
                env_.emplace_back(*e);
        env_.emplace_back("LANG=C.UTF-8");
    }
    // Ends the server and with it the pane's shell. The TempDir holding the socket must outlive
    // this object, or the server could no longer be reached by its path.
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // The server, started by the first command, registers each pane with
    // utempter, which logs to the system log where it cannot: as root the
    // server runs with a /dev of its own that has no logger.
    Ran start(const std::vector<std::string>& words) const
    {
        if (::geteuid() == 0) {
            const Ran ran = run(words, with_private_dev("", dev_.path()));
            if (ran.status != PRIVATE_DEV_REFUSED)
                return ran;
        }
        return run(words);  // no mount namespace to be had here
    }

    Ran run(const std::vector<std::string>& words, std::vector<std::string> args = {}) const
    {
        for (const char* word : {"tmux", "-u", "-f", "/dev/null", "-S"})
            args.push_back(word);
        args.push_back(socket_);
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = env_;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return {127, ""};
        ChildProcess tmux([&] {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execvpe(argv[0], argv.data(), envp.data());
            return 127;
        });
        close(out[1]);
        Ran ran{127, ""};
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            ran.out.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        const int status = tmux.finish_wait_status();
        if (WIFEXITED(status))
            ran.status = WEXITSTATUS(status);
        return ran;
    }

    std::string pane() const { return run({"capture-pane", "-p", "-t", "zim"}).out; }

    // Polls the pane until cond holds of its text or the time is up.
    bool wait_pane(const std::function<bool(const std::string&)>& cond, std::string& seen) const
    {
        // The condition is tested before the deadline, so it gets at least one look. On a timeout,
        // seen keeps the last capture for the failure message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PTY_TIMEOUT_MS);
        for (;;) {
            seen = pane();
            if (cond(seen))
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool wait_text(const std::string& text, std::string& seen) const
    {
        return wait_pane([&](const std::string& p) { return p.find(text) != std::string::npos; }, seen);
    }

    // Names such as "Enter" or "Down" are looked up by tmux as keys; type() passes -l so that its
    // text is sent literally.
    void keys(const std::vector<std::string>& names) const
    {
        std::vector<std::string> words = {"send-keys", "-t", "zim"};
        words.insert(words.end(), names.begin(), names.end());
        run(words);
    }
    void type(const std::string& text) const { run({"send-keys", "-t", "zim", "-l", text}); }

private:
    std::string socket_;
    std::vector<std::string> env_;
    TempDir dev_;  // where the server's /dev is mounted, in its namespace alone
};

// Searched for verbatim in the pane, so it must match the menu's own spelling exactly.
constexpr char MENU_TEXT[] = "Search & replace sertain levels in the entier database";

TEST(ZimKorTmux, NameSearchAndExitInARealTmuxPane)
{
    TempDir dir;
    Tmux tmux(dir);
    if (tmux.run({"-V"}).status != 0)
        GTEST_SKIP() << "tmux is not installed";
    std::vector<UserRecord> users = generate_users(12, 7);
    std::memset(users[5].username, 0, sizeof users[5].username);
    std::memcpy(users[5].username, "Grace Hopper", 12);
    ASSERT_TRUE(write_user_file(dir.file("USERS.DAT"), users));
    const std::string before = read_file(dir.file("USERS.DAT"));

    ASSERT_EQ(tmux.start({"new-session", "-d", "-s", "zim", "-x", "80", "-y", "25", "-c", dir.path(),
                        "env PS1='shell> ' sh"})
                  .status,
              0);
    std::string seen;
    ASSERT_TRUE(tmux.wait_text("shell>", seen)) << seen;  // the pane drops trailing blanks
    tmux.type("echo shell before; " + zim_kor_binary() + " USERS.DAT");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_text(MENU_TEXT, seen)) << seen;
    EXPECT_NE(seen.find("ZIM_KOR 2.0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("░"), std::string::npos) << seen;

    tmux.keys({"Down", "Enter"});
    ASSERT_TRUE(tmux.wait_text("Enter the i.d. to search for : ", seen)) << seen;
    tmux.type("hopper");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_pane(
        [](const std::string& p) {
            return p.find("press ESC to quit") != std::string::npos && p.find("Grace Hopper") != std::string::npos &&
                   p.find("[0006]") != std::string::npos;
        },
        seen))
        << seen;

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_text("NOT FOUND!!", seen)) << seen;
    tmux.keys({"Space"});
    ASSERT_TRUE(tmux.wait_pane(
        [](const std::string& p) { return p.find(MENU_TEXT) != std::string::npos && p.find("NOT FOUND") == std::string::npos; },
        seen))
        << seen;

    // The exit entry: the shell's own screen again, and a status of 0.
    tmux.keys({"End", "Enter"});
    ASSERT_TRUE(tmux.wait_pane(
        [](const std::string& p) { return p.find("shell before\n") != std::string::npos && p.find("░") == std::string::npos; },
        seen))
        << seen;
    tmux.type("echo status $?");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_text("status 0", seen)) << seen;
    EXPECT_EQ(seen.find("ZIM_KOR"), std::string::npos) << seen;
    EXPECT_EQ(read_file(dir.file("USERS.DAT")), before);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"USERS.DAT", "tmux.sock"}));
}

}  // namespace
