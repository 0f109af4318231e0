// Every checked file call of the user file and the work file goes through
// these wrappers, so a test can make any one of them fail as a full disk or
// a bad sector would, or stop the program just before one to change the
// world under it (userfile/io_faults.h, in the test and fuzz builds only).
// In the shipped program each wrapper is the call and its retries.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Each returns true on success; on failure errno says why. An EINTR or
// EAGAIN from a read or a write is retried inside, never seen by a caller.
bool io_fwrite(const void* data, size_t size, FILE* stream);
bool io_fflush(FILE* stream);
bool io_pread(int fd, void* data, size_t size, off_t offset, size_t& got);  // got 0 at the end
bool io_read(int fd, void* data, size_t size, size_t& got);                 // got 0 at the end
bool io_write(int fd, const void* data, size_t size);                       // all of it
bool io_fsync(int fd);
bool io_fchown(int fd, uid_t owner, gid_t group);
bool io_fchmod(int fd, mode_t mode);
bool io_close(int fd);  // the descriptor is gone even when it fails
bool io_rename(const char* from, const char* to);
bool io_link(const char* from, const char* to);  // a new name, never over one
bool io_unlink(const char* path);
int io_open(const char* path, int flags, mode_t mode = 0);  // -1 on failure
bool io_fstat(int fd, struct stat& status);
// The file's size alone (statx for STATX_SIZE): unlike a full stat it does
// not ask for the times, so on a filesystem of fine-grained timestamps
// (ext4 on Linux 6.13 on) the next write need not stamp the inode anew.
bool io_file_size(int fd, off_t& size);
bool io_lstat(const char* path, struct stat& status);  // the name itself, no link followed
bool io_clear_nonblock(int fd);
FILE* io_fdopen(int fd, const char* mode);  // nullptr on failure; fd stays open
bool io_realpath(const char* name, char* resolved);
bool io_faccessat(const char* path, int mode);  // for the effective user
// Open file description locks over the whole file: F_RDLCK, F_WRLCK or
// F_UNLCK, never waiting; a lock held elsewhere fails with EAGAIN.
bool io_record_lock(int fd, short type);
bool io_flock(int fd, int operation);
// Extended attributes; a list is names separated by zero bytes.
ssize_t io_flistxattr(int fd, char* list, size_t size);
ssize_t io_fgetxattr(int fd, const char* name, void* value, size_t size);
bool io_fsetxattr(int fd, const char* name, const void* value, size_t size);

// Forgets every fault planned for the calls to come (userfile/io_faults.h);
// the shipped program plans none.
void io_seam_reset();

// Writing in place and copying by shared blocks.
bool io_pwrite(int fd, const void* data, size_t size, off_t offset);  // all of it
// A shared mapping, read and written, of length bytes of fd from offset (a
// multiple of the page size); at is where it lies. Fails with ENODEV where
// the filesystem offers none.
bool io_map_shared(int fd, off_t offset, size_t length, void*& at);
// Makes the pages of [at, at + length) of a shared mapping present and
// writable in one call (MADV_POPULATE_WRITE), as a store into each would
// without a fault in each; false where the kernel cannot (before Linux
// 5.14) or a page lies past the file's end. It changes no byte.
bool io_prefault_writable(void* at, size_t length);
// The mapping is gone even when this fails.
bool io_unmap(void* at, size_t length);
// The whole of from as to's contents, sharing blocks (the FICLONE ioctl);
// fails with EOPNOTSUPP, EXDEV or EINVAL where the filesystem cannot.
bool io_ficlone(int to, int from);
// Up to size bytes from from at from_at to to at to_at inside the kernel,
// copied says how many (0 at the end); neither descriptor's position moves.
bool io_copy_file_range(int from, off_t from_at, int to, off_t to_at, size_t size, size_t& copied);
