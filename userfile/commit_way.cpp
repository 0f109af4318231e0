#include "userfile/commit_way.h"

#include <climits>
#include <string>

#include "userfile/in_place.h"
#include "userfile/io_seam.h"
#include "userfile/journal.h"
#include "userfile/user_file_state.h"
#include "look_aside.h"

CommitMode commit_mode = CommitMode::automatic;

namespace {

// A look reads /proc/locks and every process's descriptors: a few
// milliseconds, so the scan looks about this often.
constexpr std::chrono::milliseconds LOOK_INTERVAL{200};

// A read of /proc/locks waits in the kernel (6 to 8 ms here), and for a
// while after one (12 ms here) the next is given at once. A look begun
// this long before the scan is to end has read the list by then, and the
// last look, after the scan, reads it again without waiting.
constexpr std::chrono::milliseconds LAST_LOOK_LEAD{15};

int watched_fd = -1;
LookAside aside;

// A file seen in use once stays in use, so nothing more need be seen.
bool worth_looking(const WayWatch& way)
{
    return way.watching && !way.others.any();
}

const char* in_use_reason(const OtherUsers& others)
{
    if (others.lock_held)
        return "another process held a lock on it";
    if (others.lock_waited)
        return "another process waited for a lock on it";
    return "another process had it open";
}

const char* loss_reason(const RenameLosses& losses)
{
    if (losses.more_names)
        return "it has more than one name";
    if (losses.owner)
        return "a new file could not be given its owner";
    if (losses.group)
        return "a new file could not be given its group";
    return "its extended attributes could not all be copied";
}

// What the looks ended so far saw; true when another may begin now.
bool gather_looks(WayWatch& way)
{
    if (!way.watching)
        return false;
    aside.collect(way.others, false);
    // From here on the commit writes in place: the records need no copy.
    if (way.others.any())
        user_file_state().no_copy = true;
    return worth_looking(way) && !aside.under_way();
}

void start_look(WayWatch& way, std::chrono::steady_clock::time_point now)
{
    way.last_look = now;
    aside.start(way.file);
}

// Whether the scan, at the pace it has kept, ends within LAST_LOOK_LEAD.
bool ends_soon(const WayWatch& way, uint64_t bytes_read, std::chrono::steady_clock::time_point now)
{
    const auto size = static_cast<uint64_t>(way.file.st_size);
    if (bytes_read == 0 || bytes_read >= size)
        return false;
    const double left_per_read = static_cast<double>(size - bytes_read) / static_cast<double>(bytes_read);
    return (now - way.scan_began) * left_per_read <= LAST_LOOK_LEAD;
}

}  // namespace

void start_watching_other_users(int user_fd)
{
    WayWatch& way = user_file_state().way;
    way = WayWatch{};
    watched_fd = user_fd;
    // The first look is the lock's first try's.
    way.watching = commit_mode == CommitMode::automatic && io_fstat(user_fd, way.file);
}

void look_again_for_other_users()
{
    WayWatch& way = user_file_state().way;
    if (gather_looks(way))
        start_look(way, std::chrono::steady_clock::now());
}

void look_during_scan(uint64_t bytes_read)
{
    WayWatch& way = user_file_state().way;
    if (!gather_looks(way))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - way.last_look >= LOOK_INTERVAL) {
        start_look(way, now);
        return;
    }
    if (!way.end_looked && ends_soon(way, bytes_read, now)) {
        way.end_looked = true;
        start_look(way, now);
    }
}

void look_last_before_commit()
{
    WayWatch& way = user_file_state().way;
    aside.collect(way.others, true);
    // A look begun before the scan ended need not see what came after:
    // the last one begins now, and the commit waits for it.
    if (worth_looking(way))
        look_for_other_users(way.file, way.others);
    // A name added during the scan would keep the old records after a rename.
    struct stat now;
    if (commit_mode == CommitMode::automatic && watched_fd >= 0 && io_fstat(watched_fd, now) && now.st_nlink > 1)
        user_file_state().way.losses.more_names = true;
}

void stop_watching_other_users()
{
    // What a look under way now sees comes after the commit and tells it
    // nothing.
    OtherUsers too_late;
    aside.collect(too_late, true);
    user_file_state().way.watching = false;
    user_file_state().no_copy = false;
    watched_fd = -1;
}

bool settle_before_scan()
{
    UserFileState& state = user_file_state();
    state.way.scan_began = std::chrono::steady_clock::now();
    struct stat now;
    if (commit_mode == CommitMode::automatic && watched_fd >= 0 && io_fstat(watched_fd, now))
        state.way.losses = what_renaming_loses(watched_fd, now);
    state.no_copy = choose_way().in_place;
    return state.no_copy;
}

WayChosen choose_way()
{
    const WayWatch& way = user_file_state().way;
    switch (commit_mode) {
    case CommitMode::in_place: return {true, "--in-place"};
    case CommitMode::rename: return {false, "--rename"};
    case CommitMode::automatic: break;
    }
    if (way.losses.any())
        return {true, loss_reason(way.losses)};
    if (way.others.any())
        return {true, in_use_reason(way.others)};
    return {false, "nothing would be lost and nobody else used it"};
}

std::string interrupted_replace_note(const char* user_file)
{
    char real[PATH_MAX];
    struct stat file;
    if (!io_realpath(user_file, real) || !io_lstat(real, file))
        return "";
    RecoveryResult pending;
    pending.journal_state = look_at_journal(real, file).state;
    switch (pending.journal_state) {
    case JournalState::complete:
        return std::string(user_file) + ": an interrupted replace is pending: read as it is; the next replace finishes it";
    case JournalState::other_file:
    case JournalState::damaged:
    case JournalState::not_ours:
        pending.outcome = Recovery::refused;
        return std::string(user_file) + ": " + recovery_reason(pending) + ": read as it is";
    default:
        return "";
    }
}
