// The file-system seam: the POSIX table, the table in force, streams over it, path conversion.
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/fs/memory_fs.h"

namespace plat::fs {
namespace {

// Routes file access through one replaceable table, ops(), whose default entries are the system
// calls and a few thin wrappers. The path helpers convert their argument with os_path and call the
// table. open_stream opens a descriptor the same way and wraps it in a stdio stream whose
// callbacks come back to the table, so a swapped table sees stdio traffic too. Failures that pass
// through note leave their errno in a per-thread variable, which last_error reads.
int posix_open(const char* p, int flags, mode_t mode) { return ::open(p, flags | O_CLOEXEC, mode); }
int posix_stat(const char* p, struct stat* st) { return ::stat(p, st); }
int posix_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
// fcntl is variadic, so its address does not fit the table's member; this wrapper gives it the
// fixed signature.
int posix_lock(int fd, int cmd, struct flock* lk) { return ::fcntl(fd, cmd, lk); }

std::mutex g_ops_mu;
Ops g_ops = kPosixOps;
// A success does not reset it, so the value says something only right after a call that failed.
thread_local int t_last_error = 0;

// Records the error of a failed call and hands its result through.
template <typename T>
T note(T rc) {
  if (rc < 0) t_last_error = errno;
  return rc;
}

// Stream cookie: the descriptor behind a stdio stream of `open_stream`.
struct Cookie {
  int fd;
};

ssize_t cookie_read(void* c, char* buf, size_t n) {
  return note(ops().read(static_cast<Cookie*>(c)->fd, buf, n));
}

ssize_t cookie_write(void* c, const char* buf, size_t n) {
  // stdio treats a short write as a failure; loop until all is written or an error comes
  size_t done = 0;
  while (done < n) {
    const ssize_t w = note(ops().write(static_cast<Cookie*>(c)->fd, buf + done, n - done));
    // An error after part of the data went out still reports that part: of 10 bytes with 6 written
    // before the error, 6 is returned. The error itself was already kept by note.
    if (w <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

// stdio takes the new position from *pos, so it is set only after the seek succeeded.
int cookie_seek(void* c, off64_t* pos, int whence) {
  const off_t r = note(ops().lseek(static_cast<Cookie*>(c)->fd, *pos, whence));
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

int cookie_close(void* c) {
  // Owning the cookie here frees it even when the close reports an error.
  std::unique_ptr<Cookie> owned(static_cast<Cookie*>(c));
  return note(ops().close(owned->fd));
}

// fopen mode → open flags; -1 for a mode that is not one.
int mode_flags(const char* mode) {
  if (mode == nullptr) return -1;
  // The '+' may stand anywhere: "r+b" and "rb+" both give O_RDWR.
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

}  // namespace

extern const Ops kPosixOps = {
    .open = posix_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .fsync = ::fsync,
    .rename = ::rename,
    .unlink = ::unlink,
    .stat = posix_stat,
    .access = ::access,
    .fstat = posix_fstat,
    .ftruncate = ::ftruncate,
    .lock = posix_lock,
    .pwrite = ::pwrite,
    .writev = ::writev,
    .mkdir = ::mkdir,
};

const Ops& ops() { return g_ops; }

// Hands back a copy of the old table for the caller to reinstall; nested replacements have to be
// undone in reverse order.
Ops set_ops(const Ops& replacement) {
  std::lock_guard lock(g_ops_mu);
  const Ops previous = g_ops;
  g_ops = replacement;
  return previous;
}

std::string os_path(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

FILE* open_stream(const char* path, const char* mode) {
  const int flags = mode_flags(mode);
  if (path == nullptr || flags < 0) {
    errno = EINVAL;
    t_last_error = EINVAL;
    return nullptr;
  }
  // Creating modes take 0666 less the umask; read modes must find an existing file or device and
  // so go the stricter way.
  const int fd = (flags & O_CREAT) != 0 ? open(path, flags, 0666) : open_existing(path, flags);
  if (fd < 0) return nullptr;
  auto cookie = std::make_unique<Cookie>(Cookie{fd});
  const cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
  FILE* f = fopencookie(cookie.get(), mode, io);
  if (f == nullptr) {
    // Taken before the close below, which may change errno. The cookie is still owned by the
    // unique_ptr here, but the descriptor has no owner and is closed by hand.
    t_last_error = errno;
    ops().close(fd);
    return nullptr;
  }
  cookie.release();  // the stream owns it now
  if (flags & O_APPEND) fseeko(f, 0, SEEK_END);
  return f;
}

int last_error() { return t_last_error; }
void set_last_error(int code) { t_last_error = code; }
std::string error_text(int code) { return code == 0 ? std::string("No error") : std::strerror(code); }

int open(const char* path, int flags, mode_t mode) {
  return note(ops().open(os_path(path).c_str(), flags, mode));
}

int open_existing(const char* path, int flags) {
  // O_NONBLOCK keeps the open of a FIFO without writer from waiting for ever
  const int fd = open(path, (flags & ~(O_CREAT | O_TRUNC)) | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  struct stat st{};
  int error = 0;
  // Asks the open descriptor, not the path, so the kind tested is that of the very file that was
  // opened.
  if (note(ops().fstat(fd, &st)) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
    error = ENXIO;
  if (error == 0) {
    // reads of a device wait again as they normally do; a memory file has no such flag
    if (fd >= kFirstMemoryFd) return fd;
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
  }
  // The reason was put aside in `error` because this close may overwrite errno.
  ops().close(fd);
  errno = error;
  t_last_error = error;
  return -1;
}

// Does not go through note: a missing file is an answer here, so last_error keeps its earlier
// value.
bool exists(const char* path) {
  struct stat st{};
  return path != nullptr && ops().stat(os_path(path).c_str(), &st) == 0;
}

long long file_size(const char* path) {
  struct stat st{};
  if (path == nullptr || note(ops().stat(os_path(path).c_str(), &st)) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool regular_file(const char* path) {
  struct stat st{};
  return path != nullptr && note(ops().stat(os_path(path).c_str(), &st)) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const char* path) {
  struct stat st{};
  return path != nullptr && note(ops().stat(os_path(path).c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
}

int make_dir(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    t_last_error = ENOENT;
    return -1;
  }
  return note(ops().mkdir(os_path(path).c_str(), 0777));
}

bool read_only(const char* path) {
  struct stat st{};
  if (path == nullptr || ops().stat(os_path(path).c_str(), &st) != 0) return false;
  // Looks at the permission bits alone, whoever the caller is: 0444 gives true, 0644 false.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace plat::fs
