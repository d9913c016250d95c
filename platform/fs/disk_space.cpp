// Free space of a file system, through a replaceable query so tests can fake full disks.
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/fs/fs.h"

namespace plat::fs {
namespace {

int statvfs_space(const char* path, long long* total, long long* free_bytes) {
  struct statvfs st {};
  if (::statvfs(os_path(path).c_str(), &st) != 0) {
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

DiskSpaceFn set_disk_space_fn(DiskSpaceFn fn) {
  const DiskSpaceFn old = g_disk_space;
  g_disk_space = fn == nullptr ? statvfs_space : fn;
  return old;
}

}  // namespace plat::fs
