#include "userfile/user_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "screen/console.h"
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

namespace {

// The work file goes to the disk in stretches of this size as it is
// written, rather than all at once at the commit.
constexpr size_t WRITEBACK_BYTES = 8 << 20;
size_t unsynced_bytes = 0;  // written since the disk was last set going

[[noreturn]] void cannot_open(const char* verb, const char* name, const char* reason)
{
    const std::string message = std::string("cannot ") + verb + " " + name + ": " + reason;
    console_exit(1, message.c_str());
}

void close_stream(FILE*& stream)
{
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
}

// Truncating the work file must never truncate the user file itself, under
// whatever name or link it is reached.
bool work_file_is_user_file()
{
    struct stat work;
    return ::stat(OutName, &work) == 0 && work.st_dev == user_file_opened.st_dev &&
           work.st_ino == user_file_opened.st_ino;
}

// The work file's descriptor, or -1 with the reason. No link is followed:
// renaming a link over the user file would put the link in its place; nor
// is a pipe of that name waited on: only a plain file will do. It holds
// every password of the user file, so it is the owner's alone until the
// commit gives it the user file's own permissions.
int create_work_file(const char*& reason)
{
    if (work_file_is_user_file()) {
        reason = "it is the user file itself";
        return -1;
    }
    const int fd = ::open(OutName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat work;
    if (::fstat(fd, &work) != 0 || !S_ISREG(work.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return -1;
    }
    ::fchmod(fd, 0600);  // an old work file may have looser permissions
    return fd;
}

}  // namespace

void open_user_file()
{
    Infile = std::fopen(InName, "rb");
    if (Infile == nullptr)
        cannot_open("open", InName, std::strerror(errno));
    std::setvbuf(Infile, InBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    ::fstat(fileno(Infile), &user_file_opened);
    if (!S_ISREG(user_file_opened.st_mode)) {
        close_stream(Infile);
        cannot_open("open", InName,
                    S_ISDIR(user_file_opened.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    user_file_ended = false;
    partial_tail_size = 0;
    read_error = 0;
}

void open_work_file()
{
    const char* reason = nullptr;
    const int fd = create_work_file(reason);
    if (fd >= 0 && (Outfile = ::fdopen(fd, "wb")) == nullptr) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    if (Outfile == nullptr) {
        close_stream(Infile);
        cannot_open("create", OutName, reason);
    }
    std::setvbuf(Outfile, OutBUFFER, _IOFBF, FILE_BUFFER_SIZE);
    write_error = 0;
    unsynced_bytes = 0;
}

void open_files()
{
    // A file size limit must show as a failed write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    open_user_file();
    open_work_file();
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
    close_stream(Outfile);
    close_stream(Infile);
}

void userfile_reset()
{
    close_files();
    InName = nullptr;
    OutName = "ZIM_KOR.OUT";
    record = 0;
    user_file_ended = false;
    partial_tail_size = 0;
    read_error = 0;
    write_error = 0;
    commit_error = nullptr;
    io_seam_reset();
}
