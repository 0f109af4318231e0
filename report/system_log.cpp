// Where the audit line of a replace goes. The program's build hands it to
// syslog(3), and so to the system's logger behind /dev/log. The build the
// tests run (the property ZIM_TEST_LOG, settled where a binary links the
// records) compiles the socket of its build tree in, ZIM_TEST_LOG_SOCKET,
// and sends the line there in syslog's own form, so no test run ever
// writes a replace that never happened into the machine's authpriv log. A
// run-time switch would let any run of the shipped program skip its audit
// line; this one is fixed when the binary is built.
#include <syslog.h>

#include <string>

#include "report/replace_audit.h"

#ifdef ZIM_TEST_LOG_SOCKET
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>

namespace {

// "<PRI>Mmm dd hh:mm:ss zim_kor[PID]: line", as syslog(3) sends it.
std::string as_syslog_sends_it(int priority, const std::string& line)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    return "<" + std::to_string(LOG_AUTHPRIV | priority) + ">" + stamp + " zim_kor[" + std::to_string(::getpid()) +
           "]: " + line;
}

}  // namespace

void write_to_system_log(int priority, const std::string& line)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = ZIM_TEST_LOG_SOCKET;
    if (path.size() >= sizeof address.sun_path)
        return;
    path.copy(address.sun_path, path.size());
    const int out = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0)
        return;
    // No test listening, or one that has not read what came: the line is
    // lost, as it is on a system without a logger, and the run goes on.
    const std::string datagram = as_syslog_sends_it(priority, line);
    (void)!::sendto(out, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(out);
}

#else

void write_to_system_log(int priority, const std::string& line)
{
    ::openlog("zim_kor", LOG_PID, LOG_AUTHPRIV);
    ::syslog(priority, "%s", line.c_str());
    ::closelog();
}

#endif
