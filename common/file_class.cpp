// The file class over the file-system seam: states, error keys, reads, writes and positions.
#include "common/file_class.h"

#include <sys/uio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

namespace qd {

extern const std::array<std::string_view, 17> bfile_error_strings = {
    "BFILE_CLOSED", "BFILE_EXIST",  "BFILE_NOTEXIST", "BFILE_OVERFLOW", "BFILE_EMPTY",
    "BFILE_NOTEMPTY", "BFILE_OPEN", "BFILE_CREATE",   "BFILE_REMOVE",   "BFILE_EOF",
    "BFILE_REOPEN", "BFILE_CLOSE",  "BFILE_TELL",     "BFILE_SEEK",     "BFILE_READ",
    "BFILE_WRITE",  "IO_ERR_USCMD"};

std::atomic<int32_t> GenWrFileErr{0};
char GenWrFileErrStr[128] = {};

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// 0 when the record may read, write or move; else -1 with the error of its state: 4 when
// empty, 0 when closed (the caller re-opens first).
int32_t need_open(file_class* f) {
  if (f == nullptr) return -1;
  if (f->state == kFileOpen) return 0;
  f->error = f->state == kFileEmpty ? BFILE_EMPTY : BFILE_CLOSED;
  return -1;
}

// 0 when the record holds a file (open or closed), else -1 with `error` 4.
int32_t need_file(file_class* f) {
  if (f == nullptr) return -1;
  if (f->state == kFileOpen || f->state == kFileClosed) return 0;
  f->error = BFILE_EMPTY;
  return -1;
}

// The record holds an open descriptor: state 1, no error.
void take_open(file_class* f, int fd) {
  f->handle = fd;
  f->state = kFileOpen;
  f->error = BFILE_CLOSED;
}

// Opens an existing file by the read-only rule: read-only when nobody may write it, or when
// this process may not (another user's file, a read-only mount); read-write otherwise.
int open_existing(const char* path) {
  if (plat::fs::read_only(path)) return plat::fs::open_existing(path, O_RDONLY);
  const int fd = plat::fs::open_existing(path, O_RDWR);
  if (fd >= 0) return fd;
  const int error = plat::fs::last_error();
  if (error != EACCES && error != EPERM && error != EROFS) return -1;
  return plat::fs::open_existing(path, O_RDONLY);
}

// Copies a path into the record's name; false when it does not fit (a cut path would name
// another file).
bool set_name(file_class* f, const char* path) {
  const size_t len = std::strlen(path);
  if (len >= sizeof f->name) return false;
  std::memcpy(f->name, path, len + 1);
  return true;
}

// Reads until n bytes came, the end of the file or an error. The count, or -1.
int64_t read_all(int fd, uint8_t* buf, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t r = plat::fs::ops().read(fd, buf + done, static_cast<size_t>(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      plat::fs::set_last_error(errno);
      return -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

// Writes all n bytes; a write that makes no progress is a failure. 0, or -1 with the error
// kept by the seam.
int32_t write_all(int fd, const uint8_t* buf, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t w = plat::fs::ops().write(fd, buf + done, static_cast<size_t>(n - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      plat::fs::set_last_error(errno);
      return -1;
    }
    if (w == 0) {
      plat::fs::set_last_error(ENOSPC);
      return -1;
    }
    done += w;
  }
  return 0;
}

void note_write_failure(file_class* f) {
  f->error = BFILE_WRITE;
  const int32_t code = plat::fs::last_error() != 0 ? plat::fs::last_error() : EIO;
  int32_t none = 0;
  if (!GenWrFileErr.compare_exchange_strong(none, code)) return;
  std::snprintf(GenWrFileErrStr, sizeof GenWrFileErrStr, "%s", plat::fs::error_text(code).c_str());
}

int64_t lseek_fd(int fd, int64_t offset, int whence) {
  const off_t r = plat::fs::ops().lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) plat::fs::set_last_error(errno);
  return r;
}

int whence_of(int32_t origin) {
  switch (origin) {
    case 0: return SEEK_SET;
    case 1: return SEEK_CUR;
    case 2: return SEEK_END;
    default: return -1;
  }
}

// A position for a 32-bit caller: -1 with `error` 12 when it does not fit.
int32_t narrow_position(file_class* f, int64_t pos) {
  if (pos < 0 || pos > kInt32Max) {
    f->error = BFILE_TELL;
    return -1;
  }
  return static_cast<int32_t>(pos);
}

}  // namespace

std::string crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

int32_t create_empty_file(file_class* f) {
  if (f == nullptr) return 0;
  f->error = BFILE_CLOSED;
  f->state = kFileEmpty;
  f->name[0] = '\0';
  f->header = nullptr;
  return 1;
}

int32_t create_file_class(file_class* f, const char* path) {
  if (f == nullptr) return 0;
  f->header = nullptr;
  f->state = kFileEmpty;
  if (path == nullptr || !set_name(f, path)) {
    if (path == nullptr) f->name[0] = '\0';
    f->error = BFILE_OPEN;
    return 0;
  }
  if (exist_file(path) == 0) {
    f->error = BFILE_OPEN;
    return 0;
  }
  const int fd = open_existing(path);
  if (fd < 0) {
    f->error = BFILE_OPEN;
    return 1;
  }
  take_open(f, fd);
  return 1;
}

file_class* new_file_class() {
  auto f = std::unique_ptr<file_class>(new (std::nothrow) file_class{});
  return f.release();  // delete_file takes it back
}

void delete_file(file_class* f) {
  if (f == nullptr) return;
  const std::unique_ptr<file_class> owned(f);
  if (f->state == kFileOpen) plat::fs::ops().close(f->handle);
}

int32_t exist_file(const char* path) { return plat::fs::regular_file(path) ? 1 : 0; }

int32_t get_filename(file_class* f, char* out) {
  if (need_file(f) != 0) return -1;
  std::string_view name(f->name, strnlen(f->name, sizeof f->name));
  const size_t slash = name.rfind('\\');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  f->error = BFILE_CLOSED;
  return 0;
}

int32_t dup_file(file_class* f) {
  if (need_file(f) != 0) return -1;
  const int fd = open_existing(f->name);
  return fd < 0 ? -1 : fd;
}

int32_t open_file(file_class* f, const char* path) {
  if (f == nullptr) return -1;
  if (f->state != kFileEmpty) {
    f->error = BFILE_NOTEMPTY;
    return -1;
  }
  if (path == nullptr || exist_file(path) == 0 || std::strlen(path) >= sizeof f->name) {
    f->error = BFILE_OPEN;
    return -1;
  }
  const int fd = open_existing(path);
  if (fd < 0) {
    f->error = BFILE_OPEN;
    return -1;
  }
  set_name(f, path);
  take_open(f, fd);
  return fd;
}

int32_t create_file(file_class* f, const char* path) {
  if (f == nullptr) return -1;
  if (f->state != kFileEmpty) {
    f->error = BFILE_NOTEMPTY;
    return -1;
  }
  if (path == nullptr || std::strlen(path) >= sizeof f->name) {
    f->error = BFILE_OPEN;
    return -1;
  }
  const int fd = plat::fs::open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    f->error = BFILE_OPEN;
    return -1;
  }
  set_name(f, path);
  take_open(f, fd);
  return fd;
}

int32_t reopen_file(file_class* f) {
  if (need_file(f) != 0) return -1;
  if (f->state == kFileOpen) {
    f->error = BFILE_CLOSED;
    return f->handle;
  }
  const int fd = open_existing(f->name);
  if (fd < 0) {
    f->error = BFILE_REOPEN;
    return -1;
  }
  take_open(f, fd);
  return fd;
}

int32_t close_file(file_class* f) {
  if (need_file(f) != 0) return -1;
  if (f->state == kFileClosed) {
    f->error = BFILE_CLOSED;
    return 0;
  }
  // Linux releases the descriptor even when close reports an error (lost writes), so the
  // record never keeps it: a later close could hit a descriptor that another file now uses.
  f->state = kFileClosed;
  if (plat::fs::ops().close(f->handle) != 0) {
    plat::fs::set_last_error(errno);
    f->error = BFILE_CLOSE;
    return -1;
  }
  f->error = BFILE_CLOSED;
  return 0;
}

int32_t close_and_free(file_class* f) {
  if (close_file(f) == -1) return -1;
  f->state = kFileEmpty;
  f->name[0] = '\0';
  return 0;
}

int32_t unlink_file(file_class* f) { return close_and_free(f); }

int64_t read_file64(file_class* f, void* buf, int64_t n) {
  if (need_open(f) != 0) return -1;
  if (n < 0) {
    f->error = BFILE_READ;
    return -1;
  }
  auto* bytes = static_cast<uint8_t*>(buf);
  const int64_t start = n > kReadPiece ? lseek_fd(f->handle, 0, SEEK_CUR) : -1;
  int64_t total = n > 0 ? read_all(f->handle, bytes, n) : 0;
  if (total < 0 && n > kReadPiece && start >= 0 && lseek_fd(f->handle, start, SEEK_SET) == start) {
    // Some layers refuse very large single reads; the same bytes come in pieces.
    total = 0;
    while (total < n) {
      const int64_t piece = std::min(kReadPiece, n - total);
      const int64_t r = read_all(f->handle, bytes + total, piece);
      if (r < 0) {
        total = -1;
        break;
      }
      total += r;
      if (r < piece) break;
    }
  }
  if (total > 0) {
    f->error = BFILE_CLOSED;
  } else if (total == 0) {
    f->error = BFILE_EOF;
  } else {
    f->error = BFILE_READ;
  }
  return total;
}

int32_t read_file(file_class* f, void* buf, int32_t n) {
  return static_cast<int32_t>(read_file64(f, buf, n));
}

int32_t read_file_c(file_class* f, char* buf, uint32_t n) {
  if (need_open(f) != 0) return -1;
  if (n == 0) {
    f->error = BFILE_READ;
    return -1;
  }
  const int64_t start = lseek_fd(f->handle, 0, SEEK_CUR);
  if (start < 0) {
    f->error = BFILE_READ;
    return -1;
  }
  // A line of the usual length is read on the stack: sections are read line by line.
  std::array<char, 1024> small;
  std::vector<char> large;
  char* scratch = small.data();
  if (size_t{n} + 2 > small.size()) {
    try {
      large.resize(size_t{n} + 2);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    scratch = large.data();
  }
  // One byte more than the line may take, so that an LF right after a CR at the end of the
  // room is seen and skipped; only the first n bytes can end up in the line.
  const int64_t got = read_file64(f, scratch, int64_t{n} + 1);
  if (got < 0) {
    f->error = BFILE_READ;
    return -1;
  }
  if (got == 0) {
    f->error = BFILE_EOF;
    return -1;
  }
  const int64_t usable = std::min<int64_t>(got, n);
  const void* cr = std::memchr(scratch, '\r', static_cast<size_t>(usable));
  int64_t length = 0;
  int64_t advance = 0;
  int32_t result = 0;
  if (cr != nullptr) {
    length = static_cast<const char*>(cr) - scratch;
    advance = length + 1;
    if (advance < got && scratch[static_cast<size_t>(advance)] == '\n') ++advance;
    result = static_cast<int32_t>(length + 1);
  } else if (got < int64_t{n}) {
    // The last line of the file, without CR: given whole.
    length = got;
    advance = got;
    result = static_cast<int32_t>(length + 1);
  } else {
    length = int64_t{n} - 1;
    advance = length;
    result = -3;
  }
  std::memcpy(buf, scratch, static_cast<size_t>(length));
  buf[length] = '\0';
  if (lseek_fd(f->handle, start + advance, SEEK_SET) < 0) {
    f->error = BFILE_READ;
    return -1;
  }
  f->error = BFILE_CLOSED;
  return result;
}

int32_t read_compressed(file_class* f, char* buf, int32_t n) {
  if (need_open(f) != 0) return -1;
  const int32_t got = n > 0 ? read_file(f, buf, n) : 0;
  if (got < 0) return -1;
  const bool inverted = std::strstr(f->name, ".CFG") != nullptr || std::strstr(f->name, ".cfg") != nullptr;
  int32_t out = 0;
  for (int32_t i = 0; i < got; ++i) {
    char c = inverted ? static_cast<char>(~static_cast<unsigned char>(buf[i])) : buf[i];
    if (c == '\t') c = ' ';
    if (c == '\r') continue;
    if ((c == ' ' || c == '\n') && out > 0 && buf[out - 1] == c) continue;
    buf[out++] = c;
  }
  buf[out] = 1;
  return out;
}

int64_t write_file64(file_class* f, const void* buf, int64_t n) {
  if (need_open(f) != 0) return -1;
  if (n < 0 || write_all(f->handle, static_cast<const uint8_t*>(buf), n) != 0) {
    note_write_failure(f);
    return -1;
  }
  f->error = BFILE_CLOSED;
  return n;
}

int64_t write_file_pieces(file_class* f, const WritePiece* pieces, size_t count) {
  if (need_open(f) != 0) return -1;
  // IOV_MAX pieces at most go to one call; a short write goes on inside the piece it ended in
  constexpr size_t kMaxPieces = 1024;
  std::vector<iovec> v;
  int64_t total = 0;
  size_t next = 0, skip = 0;  // first piece not yet written, bytes of it already written
  bool ok = pieces != nullptr || count == 0;
  while (ok && next < count) {
    v.clear();
    for (size_t i = next; i < count && v.size() < kMaxPieces; ++i) {
      const size_t off = i == next ? skip : 0;
      v.push_back({const_cast<uint8_t*>(static_cast<const uint8_t*>(pieces[i].data)) + off, pieces[i].bytes - off});
    }
    const ssize_t w = plat::fs::ops().writev(f->handle, v.data(), static_cast<int>(v.size()));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      bool empty = true;
      for (const iovec& e : v) empty = empty && e.iov_len == 0;
      if (w == 0 && empty) {  // only empty pieces were left
        next += v.size();
        skip = 0;
        continue;
      }
      plat::fs::set_last_error(w == 0 ? ENOSPC : errno);
      ok = false;
      break;
    }
    total += w;
    size_t left = static_cast<size_t>(w);
    while (next < count && left >= pieces[next].bytes - skip) {
      left -= pieces[next].bytes - skip;
      skip = 0;
      ++next;
    }
    skip += left;
  }
  if (!ok) {
    note_write_failure(f);
    return -1;
  }
  f->error = BFILE_CLOSED;
  return total;
}

int64_t write_file_at(file_class* f, const void* buf, int64_t n, int64_t at) {
  if (need_open(f) != 0) return -1;
  const auto* p = static_cast<const uint8_t*>(buf);
  int64_t done = 0;
  bool ok = n >= 0 && at >= 0;
  while (ok && done < n) {
    const ssize_t w = plat::fs::ops().pwrite(f->handle, p + done, static_cast<size_t>(n - done),
                                             static_cast<off_t>(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      plat::fs::set_last_error(w == 0 ? ENOSPC : errno);
      ok = false;
      break;
    }
    done += w;
  }
  if (!ok) {
    note_write_failure(f);
    return -1;
  }
  f->error = BFILE_CLOSED;
  return n;
}

int32_t write_file(file_class* f, const void* buf, uint32_t n) {
  if (need_open(f) != 0) return -1;
  if (n > kInt32Max) {
    // the count written could not be returned
    f->error = BFILE_WRITE;
    return -1;
  }
  return static_cast<int32_t>(write_file64(f, buf, n));
}

int32_t write_file_c(file_class* f, const char* text) {
  if (need_open(f) != 0) return -1;
  std::string out;
  try {
    out = crlf_line_ends(text);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (out.size() > static_cast<size_t>(kInt32Max)) {
    f->error = BFILE_WRITE;
    return -1;
  }
  return static_cast<int32_t>(write_file64(f, out.data(), static_cast<int64_t>(out.size())));
}

int32_t writef(file_class* f, const char* format, ...) {
  if (need_open(f) != 0) return -1;
  std::string text;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int len = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (len < 0) {
    va_end(again);
    return -1;
  }
  try {
    text.resize(static_cast<size_t>(len));
  } catch (const std::bad_alloc&) {
    va_end(again);
    return -1;
  }
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return write_file_c(f, text.c_str());
}

int64_t tell_file64(file_class* f) {
  if (need_open(f) != 0) return -1;
  const int64_t pos = lseek_fd(f->handle, 0, SEEK_CUR);
  f->error = pos < 0 ? BFILE_TELL : BFILE_CLOSED;
  return pos < 0 ? -1 : pos;
}

int32_t tell_file(file_class* f) {
  const int64_t pos = tell_file64(f);
  return pos < 0 ? -1 : narrow_position(f, pos);
}

int64_t seek_file64(file_class* f, int64_t offset, int32_t origin) {
  if (need_open(f) != 0) return -1;
  const int whence = whence_of(origin);
  const int64_t pos = whence < 0 ? -1 : lseek_fd(f->handle, offset, whence);
  f->error = pos < 0 ? BFILE_TELL : BFILE_CLOSED;
  return pos < 0 ? -1 : pos;
}

int32_t seek_file(file_class* f, int32_t offset, int32_t origin) {
  if (need_open(f) != 0) return -1;
  const int64_t before = lseek_fd(f->handle, 0, SEEK_CUR);
  const int64_t pos = seek_file64(f, offset, origin);
  if (pos < 0) return -1;
  if (pos > kInt32Max) {
    if (before >= 0) lseek_fd(f->handle, before, SEEK_SET);
    f->error = BFILE_TELL;
    return -1;
  }
  return static_cast<int32_t>(pos);
}

int32_t rewind_file(file_class* f) { return seek_file(f, 0, 0); }
int32_t end_file(file_class* f) { return seek_file(f, 0, 2); }

int64_t size_file64(file_class* f) {
  if (need_open(f) != 0) return -1;
  const int64_t here = tell_file64(f);
  if (here < 0 || seek_file64(f, 0, 0) < 0) return -1;
  const int64_t size = seek_file64(f, 0, 2);
  if (size < 0 || seek_file64(f, here, 0) < 0) return -1;
  return size;
}

int32_t size_file(file_class* f) {
  const int64_t size = size_file64(f);
  return size < 0 ? -1 : narrow_position(f, size);
}

int32_t error_file(const file_class* f) { return f == nullptr ? -1 : f->error; }
int32_t state_file(const file_class* f) { return f == nullptr ? -1 : f->state; }

}  // namespace qd
