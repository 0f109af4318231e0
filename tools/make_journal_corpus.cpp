// Writes the journal reader's fuzz corpus into a directory: journals as a
// replace in place writes them (whole-N), each cut short at several
// lengths (cut-N-LENGTH) and each with one bit flipped at several bytes
// (flip-N-BYTE). It reads every one back as the next replace would and
// exits 1 where the reader does not call a whole one complete, a cut one
// incomplete, or a flipped one anything but complete: the corpus is the
// reader's truth as much as its seed.
//   make_journal_corpus DIR
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/usergen.h"
#include "4_in_place/journal.h"
#include "userfile/level_changes.h"
#include "userfile/user_record.h"

namespace {

constexpr long RECORDS = 64;

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written 0600, as the reader trusts only a journal of its runner's alone.
bool write_entry(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

JournalState state_of(const std::string& path, const struct stat& user)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const JournalState state = fd >= 0 ? read_journal(fd, user).state : JournalState::unreadable;
    if (fd >= 0)
        ::close(fd);
    return state;
}

// Every step-th record from first changed, from its level to the next
// one; a reserved level, which no replace changes, is passed over.
LevelChanges changes_of(const std::vector<UserRecord>& users, long first, long step)
{
    LevelChanges changes;
    for (long n = first; n < RECORDS; n += step) {
        const int16_t level = users[static_cast<size_t>(n)].security;
        if (!is_reserved_security(level))
            add_change(changes, {static_cast<uint64_t>(n), level, static_cast<int16_t>(level + 1)});
    }
    return changes;
}

struct Entry {
    std::string name;
    std::string bytes;
    bool (*fits)(JournalState);
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_journal_corpus DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    const char* tmpdir = std::getenv("TMPDIR");
    std::string scratch = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/journal_corpus_XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string user_path = scratch + "/USERS.DAT";
    const std::vector<UserRecord> users = generate_users(RECORDS, 23);
    struct stat user {};
    if (!write_user_file(user_path, users) || ::stat(user_path.c_str(), &user) != 0) {
        std::perror(user_path.c_str());
        return 1;
    }
    std::vector<Entry> entries;
    const long shapes[][2] = {{40, 64}, {3, 13}, {0, 2}};  // one change, a few, many
    for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        const int fd = write_journal(user_path, user, changes_of(users, shapes[shape][0], shapes[shape][1]));
        const std::string journal = read_whole(journal_path(user_path));
        if (fd < 0 || !remove_journal(user_path, fd)) {
            std::perror("journal");
            return 1;
        }
        ::close(fd);
        const std::string n = std::to_string(shape + 1);
        entries.push_back({"whole-" + n, journal, [](JournalState s) { return s == JournalState::complete; }});
        for (const size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{47}, size_t{48}, size_t{49},
                                    journal.size() / 2, journal.size() - 1})
            entries.push_back({"cut-" + n + "-" + std::to_string(length), journal.substr(0, length),
                               [](JournalState s) { return s == JournalState::incomplete; }});
        for (const size_t at : {size_t{0}, size_t{7}, size_t{9}, size_t{17}, size_t{25}, size_t{33}, size_t{41},
                                size_t{48}, journal.size() / 2, journal.size() - 1}) {
            std::string flipped = journal;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
            entries.push_back({"flip-" + n + "-" + std::to_string(at), flipped,
                               [](JournalState s) { return s != JournalState::complete; }});
        }
    }
    int wrong = 0;
    for (const Entry& entry : entries) {
        const std::string path = out + "/" + entry.name;
        if (!write_entry(path, entry.bytes)) {
            std::perror(path.c_str());
            return 1;
        }
        if (!entry.fits(state_of(path, user))) {
            std::fprintf(stderr, "%s: the reader makes it what it is not\n", entry.name.c_str());
            ++wrong;
        }
    }
    ::unlink(user_path.c_str());
    ::rmdir(scratch.c_str());
    return wrong == 0 ? 0 : 1;
}
