// Free space of a file system, through a replaceable query so tests can fake full disks.
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"

namespace plat::fs {
namespace {

// Reports the total and free bytes of a file system through a function pointer that tests can
// swap. disk_space checks its arguments and calls whatever g_disk_space holds. The default asks
// the memory file system first and goes to the real statvfs only for paths outside it.
int statvfs_space(const char* path, long long* total, long long* free_bytes) {
  const std::string os = os_path(path);
  if (const int served = detail::memory_space(os, total, free_bytes); served >= 0)
    return served == 1 ? 0 : -1;
  struct statvfs st {};
  if (::statvfs(os.c_str(), &st) != 0) {
    set_last_error(errno);
    return -1;
  }
  *total = static_cast<long long>(st.f_blocks) * static_cast<long long>(st.f_frsize);
  *free_bytes = static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
  return 0;
}

DiskSpaceFn g_disk_space = statvfs_space;

}  // namespace

int disk_space(const char* path, long long* total, long long* free_bytes) {
  if (path == nullptr || total == nullptr || free_bytes == nullptr) {
    set_last_error(EINVAL);
    return -1;
  }
  return g_disk_space(path, total, free_bytes);
}

// Returns the displaced function, so a test can hand it back afterwards.
DiskSpaceFn set_disk_space_fn(DiskSpaceFn fn) {
  const DiskSpaceFn old = g_disk_space;
  g_disk_space = fn == nullptr ? statvfs_space : fn;
  return old;
}

}  // namespace plat::fs
