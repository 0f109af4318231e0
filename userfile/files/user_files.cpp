// The program's two files and the one record buffer: opened, read and
// written one record at a time, the scan rule kept by read_user.
#include "userfile/user_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "userfile/file_failure.h"
#include "userfile/io_seam.h"
#include "userfile/run_names.h"
#include "userfile/work_file.h"

namespace {

// The work file goes to the disk in stretches of this size as it is
// written, rather than all at once at the commit.
constexpr size_t WRITEBACK_BYTES = 8 << 20;

void count_for_writeback(size_t bytes)
{
    Outfile.unsynced_bytes += bytes;
    if (Outfile.unsynced_bytes >= WRITEBACK_BYTES) {
        Outfile.unsynced_bytes = 0;
        // The disk starts on what the buffers gave it while the scan goes
        // on, so the commit's fsync waits only for the last stretch.
        ::sync_file_range(fileno(Outfile.stream), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

std::string cannot_open(const char* name, const std::string& reason)
{
    return std::string("cannot open ") + name + ": " + reason;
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

// Nothing is read but into InBUFFER, straight from the descriptor: a
// stream's buffer would only copy every block once more.
bool try_open_user_file(std::string& why)
{
    UserFileInput& in = Infile;
    in.fd = open_plain_file(InName, in.opened, why);
    if (in.fd < 0) {
        why = cannot_open(InName, why);
        return false;
    }
    if (is_this_runs_work_file(in.opened)) {
        close_user_file();
        why = cannot_open(InName, "it is this run's own work file");
        return false;
    }
    start_reading(in, in.fd, InBUFFER, sizeof InBUFFER);
    return true;
}

void open_user_file()
{
    std::string why;
    if (!try_open_user_file(why))
        end_with_user_file_failure(why);
}

// The one place a scan is sent back to the first record: after a search
// and after a replace alike, the user file is opened again, so the next
// scan reads the file that now stands under its name.
bool try_reopen_user_file(std::string& why)
{
    close_user_file();
    return try_open_user_file(why);
}

void reopen_user_file()
{
    std::string why;
    if (!try_reopen_user_file(why))
        end_with_user_file_failure(why);
}

void put_user_file_aside()
{
    release_replaced_user_file();
    Infile.replaced_fd = std::exchange(Infile.fd, -1);
}

bool read_user()
{
    const UserRecord* user = read_record(Infile);
    if (user == nullptr)
        return false;
    std::memcpy(&TheUser, user, RECORD_SIZE);
    ++record;
    return true;
}

void write_user()
{
    if (Infile.ended || Outfile.write_error != 0 || !Outfile.is_open())
        return;
    if (!io_fwrite(&TheUser, RECORD_SIZE, Outfile.stream))
        Outfile.write_error = errno != 0 ? errno : EIO;
    count_for_writeback(RECORD_SIZE);
}

UserRecord* read_user_block(size_t& count)
{
    UserRecord* users = read_records(Infile, count);
    record += static_cast<long>(count);
    return users;
}

// Straight from the block to the descriptor: the stream's buffer would
// only copy it once more.
void write_user_block(const UserRecord* users, size_t count)
{
    if (Infile.ended || Outfile.write_error != 0 || !Outfile.is_open() || count == 0)
        return;
    FILE* out = Outfile.stream;
    const size_t bytes = count * RECORD_SIZE;
    if ((__fpending(out) > 0 && !io_fflush(out)) || !io_write(fileno(out), users, bytes))
        Outfile.write_error = errno != 0 ? errno : EIO;
    count_for_writeback(bytes);
}

void note_level_change(LevelChanges& changes, uint64_t index, int16_t old_level, int16_t new_level)
{
    // A level replaced by itself counts as changed, and writes nothing.
    if (old_level == new_level)
        return;
    // Room for a byte a record, what a change takes within a run of one
    // level, asked for once: the list then never moves while it grows,
    // which would hold it twice for a moment, and the pages no change
    // reaches are never touched.
    if (changes.count == 0)
        changes.bytes.reserve(static_cast<size_t>(Infile.opened.st_size) / RECORD_SIZE + 16);
    add_change(changes, {index, old_level, new_level});
}

void lock_for_search()
{
    if (Infile.is_open())
        lock_shared_if_free(Infile.fd);
}

void unlock_after_search()
{
    if (!Infile.is_open())
        return;
    io_record_lock(Infile.fd, F_UNLCK);
    io_flock(Infile.fd, LOCK_UN);
}

void lock_shared_if_free(int fd)
{
    io_record_lock(fd, F_RDLCK);
    io_flock(fd, LOCK_SH | LOCK_NB);
}

void remove_unfinished_files(int)
{
    remove_run_names();
    tell_user_file_replaced();
}

void files_reset()
{
    close_files();
    forget_work_file();
    run_names_reset();
    InName = nullptr;
    OutName = "ZIM_KOR.OUT";
    record = 0;
    Infile = UserFileInput{};
    Outfile = WorkFileOutput{};
    io_seam_reset();
}
