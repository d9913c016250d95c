// Hive files on disk: reading, atomic replacement, directories and the lock between processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/fs/fs.h"
#include "platform/registry/registry_internal.h"

namespace plat::registry::detail {
namespace {

std::atomic<unsigned> g_temp_counter{0};

std::string in_dir(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// Writes all of `data`; false (errno set) on failure.
bool write_all(int fd, std::string_view data) {
  const auto& ops = fs::ops();
  while (!data.empty()) {
    const ssize_t w = ops.write(fd, data.data(), data.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

}  // namespace

int16_t io_error(int err) {
  return err == EACCES || err == EPERM || err == EROFS ? kErrAccess : kErrIo;
}

int16_t load_hive(const std::string& dir, HiveData* out) {
  const auto& ops = fs::ops();
  const std::string path = in_dir(dir, kHiveFileName);
  // a FIFO at the hive's path is refused, not waited on
  const int fd = fs::open_existing(path.c_str(), O_RDONLY);
  if (fd < 0) {
    // only a file that is not there is an empty hive: any other failure must not be taken for
    // one, or the next write would wipe the settings
    if (errno == ENOENT || errno == ENOTDIR) {
      *out = HiveData{};
      return kOk;
    }
    return io_error(errno);
  }
  std::string text;
  char buf[8192];
  int16_t rc = kOk;
  for (;;) {
    const ssize_t r = ops.read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      rc = io_error(errno);
      break;
    }
    if (r == 0) break;
    if (text.size() + static_cast<size_t>(r) > kMaxHiveBytes) {
      rc = kErrCorrupt;
      break;
    }
    text.append(buf, static_cast<size_t>(r));
  }
  ops.close(fd);
  if (rc != kOk) return rc;
  return decode_hive(text, out);
}

int16_t make_dirs(const std::string& dir, bool private_hive) {
  const mode_t mode = private_hive ? 0700 : 0755;
  if (dir.empty()) return kErrIo;
  // each missing component from the top down; an existing one is left as it is
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos < dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return io_error(errno);
  }
  struct stat st{};
  if (fs::ops().stat(dir.c_str(), &st) != 0) return io_error(errno);
  return S_ISDIR(st.st_mode) ? kOk : kErrIo;
}

int16_t save_hive(const std::string& dir, const HiveData& hive, bool private_hive) {
  const auto& ops = fs::ops();
  const std::string path = in_dir(dir, kHiveFileName);
  const std::string text = encode_hive(hive);
  // a name of this process alone: another writer's temporary file is never touched
  std::string temp_name = ".";
  temp_name.append(kHiveFileName).append(".").append(std::to_string(::getpid()));
  // the counter at a fixed width, so every save makes a name of the same length
  char serial[16];
  std::snprintf(serial, sizeof serial, ".%010u.tmp", g_temp_counter.fetch_add(1));
  temp_name.append(serial);
  const std::string temp = in_dir(dir, temp_name);
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY,
                          private_hive ? 0600 : 0644);
  if (fd < 0) return io_error(errno);
  // fsync before the rename, or a crash can leave an empty file in place of the old one
  bool ok = write_all(fd, text) && ops.fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (ops.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ops.rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ops.unlink(temp.c_str());
    return io_error(err);
  }
  // The new file is in place. Syncing the directory makes the rename itself durable; when that
  // fails nothing can be undone any more, so the write still counts as done.
  const int dfd = ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    ops.fsync(dfd);
    ops.close(dfd);
  }
  return kOk;
}

HiveLock::HiveLock(const std::string& dir, bool private_hive) {
  const std::string path = in_dir(dir, kLockFileName);
  fd_ = fs::ops().open(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY, private_hive ? 0600 : 0644);
  if (fd_ < 0) {
    status_ = io_error(errno);
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      status_ = io_error(errno);
      return;
    }
  }
}

HiveLock::~HiveLock() {
  // closing the descriptor releases the lock
  if (fd_ >= 0) fs::ops().close(fd_);
}

}  // namespace plat::registry::detail
