#include "userfile/other_users.h"
#include "userfile/same_inode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/kcmp.h>
#include <set>
#include <sys/syscall.h>
#include <vector>
#include <string>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A lock line as /proc/locks and /proc/PID/fdinfo/N write it:
// "ID: [-> ]CLASS MODE TYPE PID MAJOR:MINOR:INODE START END", the device
// numbers in hexadecimal; a waiter's line has "->" before its class.
struct LockLine {
    bool waiter = false;
    std::string what;  // from the class on: the same text for the same lock
    unsigned long major = 0, minor = 0, inode = 0;
    bool parsed = false;
};

LockLine parse_lock(const std::string& line)
{
    LockLine lock;
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return lock;
    size_t at = line.find_first_not_of(' ', colon + 1);
    if (at != std::string::npos && line.compare(at, 2, "->") == 0) {
        lock.waiter = true;
        at = line.find_first_not_of(' ', at + 2);
    }
    if (at == std::string::npos)
        return lock;
    lock.what = line.substr(at);
    // The device and inode are the fifth word from the class.
    size_t word = at;
    for (int i = 0; i < 4 && word != std::string::npos; ++i)
        word = line.find_first_not_of(' ', line.find(' ', word));
    if (word == std::string::npos)
        return lock;
    const char* text = line.c_str() + word;
    char* end = nullptr;
    lock.major = std::strtoul(text, &end, 16);
    if (*end != ':')
        return lock;
    lock.minor = std::strtoul(end + 1, &end, 16);
    if (*end != ':')
        return lock;
    lock.inode = std::strtoul(end + 1, &end, 10);
    lock.parsed = *end == ' ' || *end == '\0';
    return lock;
}

bool on_file(const LockLine& lock, const struct stat& file)
{
    return lock.parsed && lock.major == major(file.st_dev) && lock.minor == minor(file.st_dev) &&
           lock.inode == static_cast<unsigned long>(file.st_ino);
}

bool is_pid(const char* name)
{
    return name[0] != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

bool same_file(const std::string& path, const struct stat& file)
{
    struct stat named;
    return ::stat(path.c_str(), &named) == 0 && same_inode(named, file);
}

// Whether two of this process's descriptors share one open file
// description (one is a dup of the other); unknown counts as not.
bool one_description(int a, int b)
{
    const long pid = ::getpid();
    return ::syscall(SYS_kcmp, pid, pid, KCMP_FILE, a, b) == 0;
}

// This process's locks on the file, by their text: an open file
// description's locks (record, whole-file and flock alike) show in the
// fdinfo of each of its descriptors, with the text of /proc/locks, so
// each description counts once.
std::multiset<std::string> own_locks(const struct stat& file)
{
    std::multiset<std::string> own;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return own;
    std::vector<int> described;
    while (const dirent* entry = ::readdir(fds)) {
        if (!is_pid(entry->d_name) || !same_file(std::string("/proc/self/fd/") + entry->d_name, file))
            continue;
        const int fd = std::atoi(entry->d_name);
        if (std::any_of(described.begin(), described.end(), [fd](int other) { return one_description(fd, other); }))
            continue;
        described.push_back(fd);
        std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
        for (std::string line; std::getline(info, line);)
            if (line.compare(0, 5, "lock:") == 0)
                own.insert(parse_lock(line.substr(5)).what);
    }
    ::closedir(fds);
    return own;
}

// The lines of /proc/locks on the file, as one read of the list gives them.
std::vector<LockLine> locks_on(const struct stat& file)
{
    std::vector<LockLine> on;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (LockLine lock = parse_lock(line); on_file(lock, file))
            on.push_back(std::move(lock));
    return on;
}

bool same_lines(const std::vector<LockLine>& a, const std::vector<LockLine>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LockLine& x, const LockLine& y) {
        return x.waiter == y.waiter && x.what == y.what;
    });
}

// The kernel hands the list out a page a read and finds its place again
// at each, so a list that changes meanwhile can show a line twice or miss
// one. It is read until two reads in a row agree, a few times at most:
// only the first read waits in the kernel, the next ones follow at once.
// Reads that never agree are all kept: a line one missed shows in
// another, and a line shown twice only makes the file count as in use.
constexpr int MOST_READS = 4;

std::vector<std::vector<LockLine>> reads_of_locks(const struct stat& file)
{
    std::vector<std::vector<LockLine>> reads{locks_on(file)};
    while (static_cast<int>(reads.size()) < MOST_READS) {
        reads.push_back(locks_on(file));
        if (same_lines(reads[reads.size() - 2], reads.back()))
            return {reads.back()};
    }
    return reads;
}

void judge_locks(const std::vector<LockLine>& locks, std::multiset<std::string> own, OtherUsers& seen)
{
    for (const LockLine& lock : locks) {
        // This process never waits for a lock, so every waiter is another's.
        if (lock.waiter) {
            seen.lock_waited = true;
            continue;
        }
        // A line can still show twice in reads that agree. An exclusive
        // lock of this process's is this process's however often it
        // shows: no other can be beside it. A shared one of the same text
        // may be another's, and counts.
        const auto mine = own.find(lock.what);
        if (mine == own.end())
            seen.lock_held = true;
        else if (lock.what.find(" WRITE ") == std::string::npos)
            own.erase(mine);
    }
}

void look_at_locks(const struct stat& file, OtherUsers& seen)
{
    // This process's own locks are read after the list: a look may run
    // beside the lock's first try, and a lock taken meanwhile must be
    // known for this process's when the list shows it.
    const std::vector<std::vector<LockLine>> reads = reads_of_locks(file);
    if (std::all_of(reads.begin(), reads.end(), [](const auto& read) { return read.empty(); }))
        return;
    const std::multiset<std::string> own = own_locks(file);
    for (const auto& read : reads)
        judge_locks(read, own, seen);
}

// The inode number a descriptor's fdinfo gives, 0 where it cannot be read.
// Read with plain calls: a look reads one for every descriptor of every
// process it may see.
unsigned long fdinfo_inode(const std::string& info_path)
{
    const int fd = ::open(info_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, "ino:", 4) == 0)
            return std::strtoul(line + 4, nullptr, 10);
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return 0;
}

// Another process's descriptors are matched by the inode number its
// fdinfo gives before the file is looked at: a look at every file that
// process has open would wait on whatever filesystem serves it, a hung
// network or FUSE mount included.
bool has_open(const std::string& pid, const struct stat& file)
{
    const std::string dir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(dir.c_str());
    if (fds == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds))
        if (is_pid(entry->d_name) &&
            fdinfo_inode("/proc/" + pid + "/fdinfo/" + entry->d_name) == static_cast<unsigned long>(file.st_ino) &&
            same_file(dir + "/" + entry->d_name, file)) {
            found = true;
            break;
        }
    ::closedir(fds);
    return found;
}

void look_at_descriptors(const struct stat& file, OtherUsers& seen)
{
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(processes))
        if (is_pid(entry->d_name) && entry->d_name != self && has_open(entry->d_name, file)) {
            seen.open_elsewhere = true;
            break;
        }
    ::closedir(processes);
}

}  // namespace

void look_for_other_users(const struct stat& user_file, OtherUsers& seen)
{
    look_at_locks(user_file, seen);
    if (!seen.open_elsewhere)
        look_at_descriptors(user_file, seen);
}
