// Temporary files of safe saves: their names and the removal of those of dead processes.
#include "common/save_temp.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/fs/fs.h"

namespace qd {
namespace {

// The decimal number that `text` is wholly made of; -1 when it is empty, holds anything else
// or is too long to be a process id or a serial.
long long whole_number(std::string_view text) {
  if (text.empty() || text.size() > 10) return -1;
  long long v = 0;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The process id in a temporary file's name, or -1 when the name is not one of the pattern.
long long pid_of(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return -1;
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t cut = middle.find('_');
  if (cut == std::string_view::npos || whole_number(middle.substr(cut + 1)) < 0) return -1;
  return whole_number(middle.substr(0, cut));
}

// A process that cannot be signalled for want of rights still runs.
bool process_runs(long long pid) {
  if (pid <= 0 || pid > 0x7FFFFFFF) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// A write lock over the whole file on the open file description `fd` (not on the process, so
// closing another descriptor of the file keeps it). True when it is held now.
bool lock_whole(int fd) {
  struct flock lk{};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  return plat::fs::ops().lock(fd, F_OFD_SETLK, &lk) == 0;
}

// Removes the temporary file at `path` when nobody holds its lock and the process its name
// gives is gone. The lock is taken before the removal and held across it, so a writer that
// is about to lock the file finds it taken (or removed) and makes another one. A process of
// another PID namespace is no process here; its lock still tells that it lives.
bool remove_if_abandoned(const std::string& path, long long pid) {
  const int fd = plat::fs::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // not ours to open: not ours to remove
  struct stat held{}, named{};
  const bool abandoned = lock_whole(fd) && !process_runs(pid) &&
                         plat::fs::ops().fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                         ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
                         named.st_dev == held.st_dev;
  const bool removed = abandoned && plat::fs::ops().unlink(path.c_str()) == 0;
  (void)plat::fs::ops().close(fd);
  return removed;
}

}  // namespace

std::string save_temp_path(const std::string& folder, std::string_view prefix, uint32_t serial,
                           std::string_view suffix) {
  return folder + "/" + std::string(prefix) + std::to_string(::getpid()) + "_" +
         std::to_string(serial) + std::string(suffix);
}

int remove_stale_save_temps(const std::string& folder, std::string_view prefix,
                            std::string_view suffix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(plat::fs::os_path(folder), ec);
  if (ec) return 0;
  const long long self = ::getpid();
  int removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const long long pid = pid_of(name, prefix, suffix);
    if (pid < 0 || pid == self || process_runs(pid)) continue;
    // never a folder, and never what a link points to
    if (it->symlink_status(ec).type() != fs::file_type::regular || ec) continue;
    if (remove_if_abandoned(it->path().string(), pid)) ++removed;
  }
  return removed;
}

std::string folder_of(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool SaveTemp::create(const std::string& dest) {
  static std::atomic<uint32_t> serial{0};
  discard();
  dest_ = dest;
  const std::string folder = folder_of(dest);
  (void)remove_stale_save_temps(folder, prefix_, suffix_);
  // O_EXCL: a name of this process that some file already has is passed over
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string path = save_temp_path(folder, prefix_, serial.fetch_add(1), suffix_);
    const int fd = plat::fs::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) return false;
      continue;
    }
    // The lock tells other processes that the file lives for as long as this object holds
    // it. A cleaner that took the file between its creation and the lock has it locked or
    // removed: another name is taken then. Where the file system keeps no locks the file is
    // used without one (no cleaner can lock it either, so none removes it).
    struct stat st{};
    const bool taken = !lock_whole(fd) && (errno == EAGAIN || errno == EACCES);
    const bool removed = !taken && plat::fs::ops().fstat(fd, &st) == 0 && st.st_nlink == 0;
    const bool unknown = !taken && !removed && st.st_nlink == 0;  // fstat failed
    if (taken || removed || unknown) {
      (void)plat::fs::ops().close(fd);
      if (unknown) (void)plat::fs::ops().unlink(path.c_str());
      continue;
    }
    temp_ = path;
    lock_fd_ = fd;
    return true;
  }
  return false;
}

bool SaveTemp::sync() const {
  if (temp_.empty()) return false;
  // fsync before the rename, or a crash can leave an empty file under the name
  const int fd = plat::fs::open(temp_.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool synced = plat::fs::ops().fsync(fd) == 0;
  const bool closed = plat::fs::ops().close(fd) == 0;
  return synced && closed;
}

bool SaveTemp::publish() {
  if (temp_.empty() || plat::fs::ops().rename(temp_.c_str(), dest_.c_str()) != 0) return false;
  temp_.clear();
  release_lock();
  // The file is in place; a failed folder sync only weakens the durability of the rename.
  const int fd = plat::fs::open(folder_of(dest_).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    (void)plat::fs::ops().fsync(fd);
    (void)plat::fs::ops().close(fd);
  }
  return true;
}

void SaveTemp::discard() {
  if (!temp_.empty()) (void)plat::fs::ops().unlink(temp_.c_str());
  temp_.clear();
  release_lock();
}

void SaveTemp::release_lock() {
  // nothing was written through this descriptor: its close loses nothing
  if (lock_fd_ >= 0) (void)plat::fs::ops().close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace qd
