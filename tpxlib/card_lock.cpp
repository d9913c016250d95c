// Per-card lock files taken with flock.
#include "tpxlib/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

struct LockState {
  std::string dir;  // set by set_lock_dir, empty: by environment
  std::array<int, kMaxModules> fd{-1, -1, -1, -1, -1, -1, -1, -1};
  std::string text;  // why the last lock was refused
} g_lock;

bool usable_dir(const char* d) {
  struct stat st {};
  return d != nullptr && *d != '\0' && stat(d, &st) == 0 && S_ISDIR(st.st_mode) &&
         access(d, W_OK | X_OK) == 0;
}

// Opens the lock file without following a link planted in a shared folder and without waiting
// on a FIFO; read access is enough for flock when another user created the file. A folder or a
// FIFO that stands at the path is locked as it is (flock serves any of them, so two processes
// still keep each other out); links, sockets and devices are refused. The descriptor, or -1
// with errno set; `regular` tells whether it is a regular file (the only kind with a note).
int open_lock_file(const std::string& path, bool create, bool* regular = nullptr) {
  const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | common | (create ? O_CREAT : 0), 0644);
  if (fd < 0 && (errno == EACCES || errno == EISDIR)) fd = ::open(path.c_str(), O_RDONLY | common);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  if (regular != nullptr) *regular = S_ISREG(st.st_mode);
  return fd;
}

// Only a missing lock folder means there is no lock; anything else that keeps the lock from
// being taken (a link at its path, a file that cannot be opened or locked) counts as another
// holder, so that nobody can switch the lock off by planting something there.
bool no_lock_folder(int error) { return error == ENOENT; }

void note_refusal(const std::string& path, int error) {
  g_lock.text = "card lock file " + path + " cannot be locked (" + std::strerror(error) +
                "): the module counts as held by another process";
}

}  // namespace

void set_lock_dir(std::string_view dir) { g_lock.dir = dir; }

std::string lock_dir() {
  if (!g_lock.dir.empty()) return g_lock.dir;
  if (const char* d = std::getenv("QD_TPX_LOCK_DIR"); usable_dir(d)) return d;
  // a system folder first: processes of different users must see the same lock files
  for (const char* d : {"/run/lock", "/var/lock"})
    if (usable_dir(d)) return d;
  if (const char* d = std::getenv("XDG_RUNTIME_DIR"); usable_dir(d)) return d;
  return "/tmp";
}

std::string lock_path(const plat::pci::Slot& slot) {
  char name[64];
  std::snprintf(name, sizeof name, "/tpxm-pci-%02x-%02x.%x.lock", slot.bus & 0xFF, slot.slot & 0xFF,
                slot.function & 0x7);
  return lock_dir() + name;
}

LockResult take_card_lock(int16_t mod_no, const plat::pci::Slot& slot) {
  if (mod_no < 0 || mod_no >= kMaxModules) return LockResult::kUnavailable;
  if (g_lock.fd[mod_no] >= 0) return LockResult::kTaken;
  const std::string path = lock_path(slot);
  const int fd = open_lock_file(path, true);
  if (fd < 0) {
    if (no_lock_folder(errno)) return LockResult::kUnavailable;
    note_refusal(path, errno);
    return LockResult::kHeld;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) note_refusal(path, error);
    else g_lock.text = "card lock file " + path + " is held by another process";
    return LockResult::kHeld;
  }
  g_lock.fd[mod_no] = fd;
  return LockResult::kTaken;
}

bool card_lock_held_elsewhere(const plat::pci::Slot& slot) {
  const std::string path = lock_path(slot);
  const int fd = open_lock_file(path, true);
  if (fd < 0) {
    if (no_lock_folder(errno)) return false;
    note_refusal(path, errno);
    return true;
  }
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (held && errno != EWOULDBLOCK) note_refusal(path, errno);
  ::close(fd);  // closing drops a lock this probe took
  return held;
}

std::string card_lock_text() { return g_lock.text; }

void release_card_lock(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules || g_lock.fd[mod_no] < 0) return;
  ::close(g_lock.fd[mod_no]);
  g_lock.fd[mod_no] = -1;
}

bool holds_card_lock(int16_t mod_no) {
  return mod_no >= 0 && mod_no < kMaxModules && g_lock.fd[mod_no] >= 0;
}

void set_card_lock_note(int16_t mod_no, std::string_view note) {
  if (!holds_card_lock(mod_no)) return;
  const int fd = g_lock.fd[mod_no];
  const size_t n = std::min<size_t>(note.size(), 15);
  if (ftruncate(fd, 0) != 0) return;
  (void)!pwrite(fd, note.data(), n, 0);
}

std::string card_lock_note(const plat::pci::Slot& slot) {
  bool regular = false;
  const int fd = open_lock_file(lock_path(slot), false, &regular);
  if (fd < 0) return {};
  if (!regular) {
    ::close(fd);
    return {};
  }
  char buf[16] = {};
  const ssize_t n = pread(fd, buf, 15, 0);
  ::close(fd);
  std::string note;
  // anyone may have written the file: only printable characters count
  for (ssize_t i = 0; i < n && buf[i] > ' ' && buf[i] < 0x7F; ++i) note.push_back(buf[i]);
  return note;
}

}  // namespace tpx
