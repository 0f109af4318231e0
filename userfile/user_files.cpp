#include "userfile/user_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "userfile/backup.h"
#include "userfile/io_seam.h"
#include "userfile/scan_state.h"

const char* InName = nullptr;
const char* OutName = "ZIM_KOR.OUT";
FILE* Infile = nullptr;
FILE* Outfile = nullptr;
char InBUFFER[FILE_BUFFER_SIZE];
char OutBUFFER[FILE_BUFFER_SIZE];
long record = 0;

bool user_file_ended = false;
char partial_tail[RECORD_SIZE];
size_t partial_tail_size = 0;
int read_error = 0;
int write_error = 0;
struct stat user_file_opened;

bool replace_done = false;

namespace {

// The work file goes to the disk in stretches of this size as it is
// written, rather than all at once at the commit.
constexpr size_t WRITEBACK_BYTES = 8 << 20;
size_t unsynced_bytes = 0;  // written since the disk was last set going
FileFailureEnd file_failure_end = nullptr;

std::string reason_of(int error)
{
    return std::strerror(error);
}

[[noreturn]] void cannot_open(const char* verb, const char* name, const std::string& reason)
{
    std::string message = std::string("cannot ") + verb + " " + name + ": " + reason;
    if (replace_done)
        message = std::string(InName) + " was replaced, but then " + message;
    end_with_file_failure(message);
}

void close_stream(FILE*& stream)
{
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
}

int open_regular_file(const char* name)
{
    std::string reason;
    const int fd = open_plain_file(name, user_file_opened, reason);
    if (fd < 0)
        cannot_open("open", name, reason);
    return fd;
}

}  // namespace

// Opening never waits: a FIFO or a device of that name is refused, not
// read from, and only then may the reads block as a file's do.
int open_plain_file(const char* name, struct stat& file, std::string& reason)
{
    const int fd = io_open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = reason_of(errno);
        return -1;
    }
    if (!io_fstat(fd, file))
        reason = reason_of(errno);
    else if (!S_ISREG(file.st_mode))
        reason = S_ISDIR(file.st_mode) ? reason_of(EISDIR) : "not a regular file";
    else if (!io_clear_nonblock(fd))
        reason = reason_of(errno);
    else
        return fd;
    ::close(fd);
    return -1;
}

void end_file_failures_with(FileFailureEnd end)
{
    file_failure_end = end;
}

void end_with_file_failure(const std::string& message)
{
    close_files();
    remove_work_file();
    if (file_failure_end != nullptr)
        file_failure_end(message.c_str());
    std::abort();  // no way to end was chosen, or it came back
}

void open_user_file()
{
    const int fd = open_regular_file(InName);
    Infile = io_fdopen(fd, "rb");
    if (Infile == nullptr) {
        const int error = errno;
        ::close(fd);
        cannot_open("open", InName, reason_of(error));
    }
    std::setvbuf(Infile, InBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    user_file_ended = false;
    partial_tail_size = 0;
    read_error = 0;
}

void open_files()
{
    claim_work_file();
    open_user_file();
}

void reopen_user_file()
{
    close_stream(Infile);
    open_user_file();
}

bool read_user()
{
    if (user_file_ended)
        return false;
    int error = 0;
    const size_t got = io_fread(&TheUser, RECORD_SIZE, Infile, error);
    if (got == RECORD_SIZE) {
        ++record;
        return true;
    }
    user_file_ended = true;
    read_error = error;
    if (error == 0) {
        std::memcpy(partial_tail, &TheUser, got);
        partial_tail_size = got;
    }
    return false;
}

void write_user()
{
    if (user_file_ended || write_error != 0)
        return;
    if (!io_fwrite(&TheUser, RECORD_SIZE, Outfile))
        write_error = errno != 0 ? errno : EIO;
    unsynced_bytes += RECORD_SIZE;
    if (unsynced_bytes >= WRITEBACK_BYTES) {
        unsynced_bytes = 0;
        // The disk starts on what the buffers gave it while the scan goes
        // on, so the commit's fsync waits only for the last stretch.
        ::sync_file_range(fileno(Outfile), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void close_files()
{
    release_user_file();
    close_stream(Outfile);
    close_stream(Infile);
}

void userfile_reset()
{
    close_files();
    forget_work_file();
    InName = nullptr;
    OutName = "ZIM_KOR.OUT";
    record = 0;
    user_file_ended = false;
    partial_tail_size = 0;
    read_error = 0;
    write_error = 0;
    commit_error = nullptr;
    commit_warning = nullptr;
    replace_done = false;
    unsynced_bytes = 0;
    backup_reset();
    io_seam_reset();
}
