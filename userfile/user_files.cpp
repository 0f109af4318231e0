// The design's two files and the one record buffer: opened, read and
// written one record at a time, the scan rule kept by read_user.
#include "userfile/user_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "userfile/backup.h"
#include "userfile/commit_way.h"
#include "userfile/file_failure.h"
#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/work_file.h"

const char* InName = nullptr;
const char* OutName = "ZIM_KOR.OUT";
FILE* Infile = nullptr;
FILE* Outfile = nullptr;
char InBUFFER[FILE_BUFFER_SIZE];
char OutBUFFER[FILE_BUFFER_SIZE];
long record = 0;

namespace {

UserFileState& state = user_file_state();

void close_stream(FILE*& stream)
{
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
}

// The work file goes to the disk in stretches of this size as it is
// written, rather than all at once at the commit.
constexpr size_t WRITEBACK_BYTES = 8 << 20;
size_t unsynced_bytes = 0;  // written since the disk was last set going

// A replace looks again now and then for other users of the user file:
// every megabyte of records asks whether a look is due.
constexpr long LOOK_EVERY_RECORDS = 8192;

[[noreturn]] void cannot_open(const char* name, const std::string& reason)
{
    std::string message = std::string("cannot open ") + name + ": " + reason;
    if (state.replace_done)
        message = std::string(InName) + " was replaced, but then " + message;
    close_files();  // the ending finds both files closed
    end_with_file_failure(message);
}

int open_regular_file(const char* name)
{
    std::string reason;
    const int fd = open_plain_file(name, state.opened, reason);
    if (fd < 0)
        cannot_open(name, reason);
    if (is_this_runs_work_file(state.opened)) {
        ::close(fd);
        cannot_open(name, "it is this run's own work file");
    }
    return fd;
}

}  // namespace

// Opening never waits: a FIFO or a device of that name is refused, not
// read from, and only then may the reads block as a file's do.
int open_plain_file(const char* name, struct stat& file, std::string& reason)
{
    const int fd = io_open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!io_fstat(fd, file))
        reason = std::strerror(errno);
    else if (!S_ISREG(file.st_mode))
        reason = S_ISDIR(file.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    else if (!io_clear_nonblock(fd))
        reason = std::strerror(errno);
    else
        return fd;
    ::close(fd);
    return -1;
}

void open_user_file()
{
    const int fd = open_regular_file(InName);
    Infile = io_fdopen(fd, "rb");
    if (Infile == nullptr) {
        const int error = errno;
        ::close(fd);
        cannot_open(InName, std::strerror(error));
    }
    std::setvbuf(Infile, InBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    state.ended = false;
    state.tail_size = 0;
    state.read_error = 0;
}

void open_files()
{
    if (Infile == nullptr)
        open_user_file();
    if (Outfile == nullptr)
        claim_work_file();
}

void reopen_user_file()
{
    close_stream(Infile);
    open_user_file();
}

bool read_user()
{
    if (state.ended)
        return false;
    int error = 0;
    const size_t got = io_fread(&TheUser, RECORD_SIZE, Infile, error);
    if (got == RECORD_SIZE) {
        ++record;
        if (record % LOOK_EVERY_RECORDS == 0)
            look_again_for_other_users();
        return true;
    }
    state.ended = true;
    state.read_error = error;
    if (error == 0) {
        std::memcpy(state.tail, &TheUser, got);
        state.tail_size = got;
    }
    return false;
}

void write_user()
{
    if (state.ended || state.write_error != 0 || state.no_copy)
        return;
    if (!io_fwrite(&TheUser, RECORD_SIZE, Outfile))
        state.write_error = errno != 0 ? errno : EIO;
    unsynced_bytes += RECORD_SIZE;
    if (unsynced_bytes >= WRITEBACK_BYTES) {
        unsynced_bytes = 0;
        // The disk starts on what the buffers gave it while the scan goes
        // on, so the commit's fsync waits only for the last stretch.
        ::sync_file_range(fileno(Outfile), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void note_level_change(uint64_t index, int16_t old_level, int16_t new_level)
{
    add_change(state.changes, {index, old_level, new_level});
}

void lock_for_search()
{
    if (Infile != nullptr)
        io_record_lock(fileno(Infile), F_RDLCK);
}

void unlock_after_search()
{
    if (Infile != nullptr)
        io_record_lock(fileno(Infile), F_UNLCK);
}

void close_files()
{
    close_stream(Outfile);
    close_stream(Infile);
}

void remove_unfinished_files(int)
{
    remove_run_names();
    tell_user_file_replaced();
}

void userfile_reset()
{
    close_files();
    forget_work_file();
    run_names_reset();
    InName = nullptr;
    OutName = "ZIM_KOR.OUT";
    record = 0;
    state = UserFileState{};
    unsynced_bytes = 0;
    backup_reset();
    commit_mode = CommitMode::automatic;
    io_seam_reset();
}
