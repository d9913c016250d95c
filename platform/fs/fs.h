// The file-system seam: every open, read, write, seek, truncate, lock, sync, rename and remove
// of the system
// goes through one table of operations, which tests replace to make calls fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct flock;

namespace plat::fs {

struct Ops {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*fstat)(int fd, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  // fcntl record locks: F_OFD_SETLK / F_SETLK and the like with their lock record
  int (*lock)(int fd, int cmd, struct flock* lk);
  // a write at a file offset that leaves the descriptor's position where it was
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  // a write of several pieces of memory, one after the other, at the position
  ssize_t (*writev)(int fd, const struct iovec* pieces, int count);
  int (*mkdir)(const char* path, mode_t mode);
};

// The POSIX calls themselves.
extern const Ops kPosixOps;

// The operations in force.
const Ops& ops();
// Replaces the operations (tests only); returns the previous table.
Ops set_ops(const Ops& replacement);

// The path as the operating system takes it: both '\' and '/' separate components in the
// system's paths, and Linux wants '/'. Case is kept.
std::string os_path(std::string_view path);

// Opens an existing file to read it (flags O_RDONLY or O_RDWR, nothing created): the open
// never waits for a writer, and what is neither a regular file nor a device (a FIFO, a socket,
// a folder) is refused with ENXIO or EISDIR. The descriptor, or -1 with the error kept.
int open_existing(const char* path, int flags);

// A stdio stream whose reads, writes and seeks run through `ops()`, so stdio users share the
// seam. `mode` is an fopen mode ("rb", "wb", "r+b", "ab", "w+b", ...). nullptr on failure, with
// errno set. The path is converted by `os_path`. A read mode ("r...") opens by the rule of
// `open_existing`.
FILE* open_stream(const char* path, const char* mode);

// The error of the last failing operation of this thread (an errno value, 0 when none) and
// its text.
int last_error();
void set_last_error(int code);
std::string error_text(int code);

// Convenience calls over the seam; paths are converted by `os_path`.
int open(const char* path, int flags, mode_t mode = 0666);
bool exists(const char* path);
// Size in bytes of the file at `path`, -1 when it cannot be measured.
long long file_size(const char* path);
// True when `path` names a regular file (a link to one counts).
bool regular_file(const char* path);
// True when the file exists and its permission bits grant nobody write access.
bool read_only(const char* path);
// True when `path` names a folder (a link to one counts).
bool is_dir(const char* path);
// Creates the folder `path`, one level: its parent must exist. 0, or -1 with the error kept
// (EEXIST when anything of that name exists).
int make_dir(const char* path);
// Copies the file `from` over `to` through a temporary file beside `to` ("<to>.TMP"): written,
// synced, renamed over the name and the folder synced, so a failure leaves an existing `to`
// whole and no partial file behind. False, with the error kept, when anything failed.
bool copy_file(const char* from, const char* to);

// The names of the regular files in the folder `dir` (a link to one counts; folders and other
// kinds do not), in no particular order. False, with the error kept, when the folder cannot be
// read.
bool list_files(const char* dir, std::vector<std::string>* names);
// Total and free bytes (free to an unprivileged writer) of the file system that holds `path`, a
// file or a folder. 0, or -1 with the error kept.
int disk_space(const char* path, long long* total, long long* free_bytes);
// Replaces the query behind disk_space (tests only; nullptr restores statvfs); returns the
// previous one.
using DiskSpaceFn = int (*)(const char* path, long long* total, long long* free_bytes);
DiskSpaceFn set_disk_space_fn(DiskSpaceFn fn);

}  // namespace plat::fs
