// Large-file access over the file seam, with the last error and operation of each thread.
#include "app/shell/large_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/shell/error_report.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {
namespace {

// Per thread: a report always names the caller's own failing operation.
thread_local int t_last_error = 0;
thread_local const char* t_operation = "";
thread_local char t_text[512];

constexpr const char* kOpen = "OpenLargeFile";
constexpr const char* kRead = "ReadLargeFile";
constexpr const char* kWrite = "WriteLargeFile";
constexpr const char* kSeek = "SetFilePtr64";

// Linux moves at most about 2 GiB in one call; larger requests go in pieces of this size.
constexpr size_t kPiece = size_t{1} << 30;

int fail(const char* operation, int code) {
  t_last_error = code != 0 ? code : EIO;
  t_operation = operation;
  return -1;
}

// Gives up the descriptor of an open that cannot be completed, keeping the error that ended it.
int abandon(int fd) {
  const int code = errno;
  (void)plat::fs::ops().close(fd);
  return fail(kOpen, code);
}

std::string message_of(int code) {
  std::snprintf(t_text, sizeof t_text, "%s failed with error %d: %s", t_operation, t_last_error,
                std::strerror(code));
  return t_text;
}

}  // namespace

int OpenLargeFile(const char* path, int mode, int position) {
  if (path == nullptr) return fail(kOpen, EINVAL);
  const bool writer = mode == 0 || mode == 2;
  const int flags = mode == 0 ? O_RDWR | O_CREAT : mode == 2 ? O_WRONLY | O_CREAT : O_RDONLY;
  // Never O_TRUNC: the lock must be held before anything of the file is lost.
  const int fd = plat::fs::open(path, flags, 0666);
  if (fd < 0) return fail(kOpen, errno);
  t_last_error = 0;
  t_operation = kOpen;
  if (writer) {
    // A lock of the open file itself: a second writer of this program is refused as well as one
    // of another program, and closing another handle of the file does not drop it.
    struct flock lk{};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (plat::fs::ops().lock(fd, F_OFD_SETLK, &lk) != 0) return abandon(fd);
    if (position == 1 && plat::fs::ops().lseek(fd, 0, SEEK_END) < 0) return abandon(fd);
    if (position == 0 && plat::fs::ops().ftruncate(fd, 0) != 0) return abandon(fd);
  }
  return fd;
}

int CloseLargeFile(int handle) { return plat::fs::ops().close(handle) == 0 ? 0 : -1; }

int64_t ReadLargeFile(int handle, void* buffer, uint32_t count) {
  if (buffer == nullptr && count > 0) return fail(kRead, EINVAL);
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t r = plat::fs::ops().read(handle, p + done, std::min<size_t>(count - done, kPiece));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(kRead, errno);
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  t_last_error = 0;
  return static_cast<int64_t>(done);
}

int64_t WriteLargeFile(int handle, const void* buffer, uint32_t count) {
  if (buffer == nullptr && count > 0) return fail(kWrite, EINVAL);
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t w = plat::fs::ops().write(handle, p + done, std::min<size_t>(count - done, kPiece));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(kWrite, errno);
    if (w == 0) return fail(kWrite, ENOSPC);
    done += static_cast<size_t>(w);
  }
  t_last_error = 0;
  return static_cast<int64_t>(done);
}

int SetFilePtr64(int handle, uint32_t count, int32_t unit, int origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return fail(kSeek, EINVAL);
  // |unit × count| < 2^63: the product of a 32-bit signed and a 32-bit unsigned value fits.
  const int64_t offset = static_cast<int64_t>(unit) * static_cast<int64_t>(count);
  if (plat::fs::ops().lseek(handle, static_cast<off_t>(offset), kWhence[origin]) < 0)
    return fail(kSeek, errno);
  t_last_error = 0;
  return 0;
}

int GetLastLargeFileErr() {
  if (t_last_error == EEXIST) t_last_error = 0;
  return t_last_error;
}

const char* GetLargeFileErrorString(int code) {
  if (code == 0) {
    t_text[0] = '\0';
    return t_text;
  }
  (void)message_of(code);
  return t_text;
}

int CheckLastLargeFileErr() {
  const int code = GetLastLargeFileErr();
  if (code != 0) {
    show_message("File Access Error", message_of(code));
    t_last_error = 0;
  }
  return t_last_error;
}

void large_file_reset() {
  t_last_error = 0;
  t_operation = "";
}

int SDK_Beep(int frequency, int duration) {
  (void)frequency;
  (void)duration;
  if (plat::ui::on_ui_thread()) plat::ui::beep();
  else plat::ui::post_deferred_call([](void*) { plat::ui::beep(); }, nullptr);
  return 1;
}

}  // namespace tpxm
