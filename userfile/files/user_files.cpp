// The program's two files and the one record buffer: opened, read and
// written one record at a time, the scan rule kept by read_user.
#include "userfile/user_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>

#include "userfile/file_failure.h"
#include "userfile/io_seam.h"
#include "userfile/old_user_file.h"
#include "userfile/run_names.h"
#include "userfile/work_file.h"

namespace {

// InBUFFER with room before it for the piece of a record the last block
// ended in.
alignas(64) char in_area[RECORD_SIZE + FILE_BUFFER_SIZE];
constexpr size_t CARRY_END = RECORD_SIZE;  // where InBUFFER begins in in_area
constexpr size_t AREA_END = sizeof in_area;
size_t in_at = CARRY_END;   // the next record's first byte
size_t in_end = CARRY_END;  // the end of the bytes read

}  // namespace

char (&InBUFFER)[FILE_BUFFER_SIZE] = *reinterpret_cast<char(*)[FILE_BUFFER_SIZE]>(in_area + CARRY_END);

namespace {

// The open user file's facts, as user_file_state() gives them: bound once,
// since the scan reads them at every record.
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

// Until a whole record lies at in_at; false when none will, the user file
// then ended: at the end of the file the piece left is its tail, on a read
// error it is dropped. A block is read only once the one before is used up
// to its last whole record.
bool fill_user_buffer()
{
    for (;;) {
        const size_t left = in_end - in_at;
        if (left >= RECORD_SIZE)
            return true;
        if (in_end == AREA_END) {
            std::memcpy(in_area + CARRY_END - left, in_area + in_at, left);
            in_at = CARRY_END - left;
            in_end = CARRY_END;
        }
        size_t got = 0;
        if (!io_read(fileno(Infile), in_area + in_end, AREA_END - in_end, got)) {
            state.ended = true;
            state.read_error = errno != 0 ? errno : EIO;
            return false;
        }
        if (got == 0) {
            state.ended = true;
            std::memcpy(state.tail, in_area + in_at, left);
            state.tail_size = left;
            return false;
        }
        in_end += got;
    }
}

void count_for_writeback(size_t bytes)
{
    unsynced_bytes += bytes;
    if (unsynced_bytes >= WRITEBACK_BYTES) {
        unsynced_bytes = 0;
        // The disk starts on what the buffers gave it while the scan goes
        // on, so the commit's fsync waits only for the last stretch.
        ::sync_file_range(fileno(Outfile), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

[[noreturn]] void cannot_open(const char* name, const std::string& reason)
{
    end_with_user_file_failure(std::string("cannot open ") + name + ": " + reason);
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
    // Nothing is read through the stream; its descriptor is read into the
    // program's own buffer.
    std::setvbuf(Infile, nullptr, _IONBF, 0);
    in_at = in_end = CARRY_END;
    state.ended = false;
    state.tail_size = 0;
    state.read_error = 0;
}

void reopen_user_file()
{
    close_stream(Infile);
    open_user_file();
}

bool read_user()
{
    if (state.ended || !fill_user_buffer())
        return false;
    std::memcpy(&TheUser, in_area + in_at, RECORD_SIZE);
    in_at += RECORD_SIZE;
    ++record;
    return true;
}

void write_user()
{
    if (state.ended || state.write_error != 0 || Outfile == nullptr)
        return;
    if (!io_fwrite(&TheUser, RECORD_SIZE, Outfile))
        state.write_error = errno != 0 ? errno : EIO;
    count_for_writeback(RECORD_SIZE);
}

UserRecord* read_user_block(size_t& count)
{
    count = 0;
    if (state.ended || !fill_user_buffer())
        return nullptr;
    count = (in_end - in_at) / RECORD_SIZE;
    auto* users = reinterpret_cast<UserRecord*>(in_area + in_at);
    in_at += count * RECORD_SIZE;
    record += static_cast<long>(count);
    return users;
}

// Straight from the block to the descriptor: the stream's buffer would
// only copy it once more.
void write_user_block(const UserRecord* users, size_t count)
{
    if (state.ended || state.write_error != 0 || Outfile == nullptr || count == 0)
        return;
    const size_t bytes = count * RECORD_SIZE;
    if ((__fpending(Outfile) > 0 && !io_fflush(Outfile)) || !io_write(fileno(Outfile), users, bytes))
        state.write_error = errno != 0 ? errno : EIO;
    count_for_writeback(bytes);
}

void note_level_change(uint64_t index, int16_t old_level, int16_t new_level)
{
    // A level replaced by itself counts as changed, and writes nothing.
    if (old_level == new_level)
        return;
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
    release_old_user_file();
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
    state = UserFileState{};
    unsynced_bytes = 0;
    in_at = in_end = CARRY_END;
    io_seam_reset();
}
