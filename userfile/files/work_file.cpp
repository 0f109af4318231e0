#include "userfile/work_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "userfile/file_failure.h"
#include "userfile/file_lock.h"
#include "userfile/io_seam.h"
#include "userfile/same_inode.h"
#include "userfile/run_names.h"
#include "userfile/file_globals.h"

namespace {

enum class Claim { made, in_use, not_a_work_file, failed };

struct ClaimEnd {
    Claim claim;
    std::string reason;  // failed, or what is under the name: why
};

// The user file under the work file's name, or reached by a link of that
// name, is never taken for a work file left behind.
bool names_the_user_file()
{
    struct stat work, user;
    return InName != nullptr && ::stat(OutName, &work) == 0 && ::stat(InName, &user) == 0 &&
           same_inode(work, user);
}

// What a killed run leaves is exactly what a run makes: a plain file of
// one name, the runner's, readable by the runner alone. Anything else of
// that name is someone's file, and stays.
bool looks_left_by_a_run(const struct stat& found)
{
    return S_ISREG(found.st_mode) && found.st_nlink == 1 && found.st_uid == ::geteuid() &&
           (found.st_mode & 07777) == 0600;
}

// A work file left by a killed run is unlocked: it is removed once this
// run holds its lock and sees the name still names it. A live run's is
// locked for the run's life, so it is tried once, not waited for.
ClaimEnd clear_left_work_file()
{
    if (names_the_user_file())
        return {Claim::failed, "it is the user file itself"};
    const int fd = io_open(OutName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Claim::made, ""};  // gone meanwhile: the name is free
        return {Claim::failed, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno)};
    }
    ClaimEnd end{Claim::made, ""};
    struct stat found, named;
    if (!io_fstat(fd, found)) {
        end = {Claim::failed, std::strerror(errno)};
    } else if (S_ISDIR(found.st_mode)) {
        end = {Claim::failed, "it is a directory"};
    } else if (!S_ISREG(found.st_mode)) {
        end = {Claim::failed, "not a regular file"};
    } else {
        // A live run's file is judged by its lock alone: what it looks
        // like while its run moves it on (its mode, its name) is that
        // run's business. Only a file nobody holds, still under the name,
        // is looked at as one a killed run may have left.
        const ScopedLock lock(fd, LockKind::own_file);
        if (lock.outcome() == LockOutcome::held_elsewhere)
            end = {Claim::in_use, ""};
        else if (!lock.held())
            end = {Claim::failed, std::strerror(lock.error())};
        else if (!io_lstat(OutName, named))
            end = {errno == ENOENT ? Claim::made : Claim::failed, std::strerror(errno)};
        else if (!same_inode(named, found))
            end = {Claim::made, ""};  // another file has the name by now: look again
        else if (!io_fstat(fd, found))  // as it stands now that it is held
            end = {Claim::failed, std::strerror(errno)};
        else if (!looks_left_by_a_run(found))
            end = {Claim::not_a_work_file, ""};
        else if (!io_unlink(OutName) && errno != ENOENT)
            end = {Claim::failed, std::strerror(errno)};
    }
    ::close(fd);
    return end;
}

// A new file, locked, and still under the name: a clearing by another run
// between the creation and the lock took it for a left one.
ClaimEnd make_new_work_file()
{
    // Signals wait until the new name is noted for the handler, which
    // would otherwise leave it behind.
    const SignalsHeld held;
    const int fd = io_open(OutName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return {errno == EEXIST ? Claim::in_use : Claim::failed, std::strerror(errno)};
    ScopedLock lock(fd, LockKind::own_file);
    struct stat made, named;
    int error = 0;
    if (!lock.held())
        error = lock.outcome() == LockOutcome::held_elsewhere ? EAGAIN : lock.error();
    else if (!io_fstat(fd, made))
        error = errno;
    else if (!io_lstat(OutName, named))
        error = errno == ENOENT ? EAGAIN : errno;  // gone: taken by a clearing
    else if (!same_inode(made, named))
        error = EAGAIN;
    else if (!io_fchmod(fd, 0600))
        error = errno;
    if (error == 0) {
        note_name(RunName::work_file, OutName, made);
        Outfile.held_fd = fd;
        Outfile.held_lock = std::move(lock);
        Outfile.held_file = made;
        return {Claim::made, ""};
    }
    // Made here and taken by nobody: this run's to remove.
    if (error != EAGAIN)
        ::unlink(OutName);
    ::close(fd);
    return {error == EAGAIN ? Claim::in_use : Claim::failed, std::strerror(error)};
}

ClaimEnd make_work_file()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        ClaimEnd end = make_new_work_file();
        if (end.claim == Claim::made || end.claim == Claim::failed)
            return end;
        end = clear_left_work_file();
        if (end.claim != Claim::made)
            return end;
    }
    return {Claim::failed, "it keeps coming back"};
}

bool open_stream(std::string& reason)
{
    const int fd = ::fcntl(Outfile.held_fd, F_DUPFD_CLOEXEC, 0);
    Outfile.stream = fd >= 0 ? io_fdopen(fd, "w+b") : nullptr;
    if (Outfile.stream == nullptr) {
        reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::setvbuf(Outfile.stream, OutBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    Outfile.write_error = 0;
    Outfile.unsynced_bytes = 0;
    return true;
}

std::string refusal(const ClaimEnd& end)
{
    switch (end.claim) {
    case Claim::in_use:
        return std::string(OutName) + " is in use by another run in this directory";
    case Claim::not_a_work_file:
        return std::string(OutName) + " is not a work file of this program: move it away";
    default:
        return std::string("cannot create ") + OutName + ": " + end.reason;
    }
}

void let_go()
{
    Outfile.held_lock.release();
    if (Outfile.held_fd >= 0)
        ::close(Outfile.held_fd);
    Outfile.held_fd = -1;
}

}  // namespace

bool try_claim_work_file(std::string& why)
{
    if (Outfile.held_fd >= 0 && !remove_work_file()) {
        why = std::string("cannot remove ") + OutName + ": " + std::strerror(errno);
        return false;
    }
    const ClaimEnd end = make_work_file();
    if (end.claim != Claim::made) {
        why = refusal(end);
        return false;
    }
    std::string reason;
    if (!open_stream(reason)) {
        remove_work_file();
        why = std::string("cannot create ") + OutName + ": " + reason;
        return false;
    }
    return true;
}

void claim_work_file()
{
    std::string why;
    if (!try_claim_work_file(why))
        end_with_user_file_failure(why);
}

bool try_renew_work_file(std::string& why)
{
    if (Outfile.stream != nullptr)
        std::fclose(Outfile.stream);
    Outfile.stream = nullptr;
    return try_claim_work_file(why);
}

void renew_work_file()
{
    std::string why;
    if (!try_renew_work_file(why))
        end_with_user_file_failure(why);
}

// A name that cannot be removed stays noted and locked, so the ending's
// clearing tries again while nobody else can take it. A name removed or
// taken from outside is no longer this run's: the file is let go all the
// same.
bool remove_work_file()
{
    if (Outfile.held_fd < 0)
        return true;
    struct stat named;
    if (name_noted(RunName::work_file)) {
        const bool named_now = io_lstat(OutName, named);
        if (!named_now && errno != ENOENT)
            return false;
        if (named_now && same_inode(named, Outfile.held_file) && !io_unlink(OutName))
            return false;
    }
    forget_name(RunName::work_file);
    let_go();
    return true;
}

void clear_work_file_left()
{
    struct stat named;
    if (Outfile.held_fd < 0 && ::lstat(OutName, &named) == 0)
        clear_left_work_file();
}

void keep_work_file_named()
{
    struct stat named;
    if (Outfile.held_fd >= 0 && !io_lstat(OutName, named) && errno == ENOENT)
        renew_work_file();
}

bool is_this_runs_work_file(const struct stat& file)
{
    return Outfile.held_fd >= 0 && same_inode(file, Outfile.held_file);
}

void forget_work_file()
{
    forget_name(RunName::work_file);
    let_go();
}
