// An in-memory back end of the file-system seam: files and folders held by the process, for the
// fuzz targets and for tests that want no disk.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace plat::fs {

// Descriptors of memory files count from here on, far above any the operating system gives, so
// that the two never meet.
inline constexpr int kFirstMemoryFd = 1 << 30;

// While alive, the paths under `root` name files and folders held in memory. Every operation of
// the seam serves them and their descriptors; other paths and descriptors go to the operations
// that were in force, so a fault injected over this one reaches both. list_files and disk_space
// serve the root too.
//
// What the operating system does is kept where readers and writers can see it: permission bits
// count as for an ordinary user (a file without write permission is not opened for writing, not
// even by root), a removed or replaced file stays readable through its open descriptors, locks of
// open file descriptions (F_OFD_SETLK) conflict between descriptors while process locks never do,
// a rename between the root and the disk fails with EXDEV, and a write beyond the capacity fails
// with ENOSPC as on a full disk. There are no links; "." and ".." are resolved by name. Times are
// the wall-clock time of the last change.
//
// One at a time. It restores the operations that were in force when it was made, so one made
// over a fault injector goes before it.
class MemoryFs {
 public:
  // `root` is an absolute folder name such as "/mem"; it exists, empty, from the start.
  // `capacity` bounds the bytes of all files together.
  explicit MemoryFs(std::string_view root, long long capacity = 256LL << 20);
  ~MemoryFs();
  MemoryFs(const MemoryFs&) = delete;
  MemoryFs& operator=(const MemoryFs&) = delete;

  const std::string& root() const { return root_; }
  // The path of `name` under the root.
  std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }

  // Makes `path` a file of `bytes` (mode `mode`), replacing the file of that name and making the
  // folders on its way. False when the path is not under the root, a folder has the name, or
  // the capacity would be passed.
  bool put(std::string_view path, std::string_view bytes, mode_t mode = 0644);
  // The bytes of the file `path`; false when no file has that name.
  bool get(std::string_view path, std::string* bytes) const;
  // Removes everything under the folder `folder` (the root when empty) and keeps the folder.
  // Open descriptors keep their files, as after an unlink.
  void clear(std::string_view folder = {});
  // How many descriptors of memory files are open.
  int open_count() const;

 private:
  std::string root_;
};

}  // namespace plat::fs
