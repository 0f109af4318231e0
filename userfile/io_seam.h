// Every checked file call of the user file and the work file goes through
// these wrappers, so a test can make any one of them fail as a full disk or
// a bad sector would. Unused, a fault costs one counter increment.
#pragma once
#include <cstddef>
#include <cstdio>
#include <sys/types.h>

// Each returns true on success; on failure errno says why.
// io_fread reports in read_error 0 for a clean end of file, else an errno.
size_t io_fread(void* data, size_t size, FILE* stream, int& read_error);
bool io_fwrite(const void* data, size_t size, FILE* stream);
bool io_fflush(FILE* stream);
bool io_fclose(FILE* stream);  // the stream is gone even when it fails
bool io_read(int fd, void* data, size_t size, size_t& got);  // got 0 at the end
bool io_write(int fd, const void* data, size_t size);        // all of it
bool io_fsync(int fd);
bool io_fchown(int fd, uid_t owner, gid_t group);
bool io_fchmod(int fd, mode_t mode);
bool io_close(int fd);
bool io_rename(const char* from, const char* to);

// Tests: the call'th checked call from now (1 = the next) fails with error.
void io_fail_call(long call, int error);
// Checked calls made since the last io_fail_call or io_seam_reset.
long io_calls();
void io_seam_reset();
