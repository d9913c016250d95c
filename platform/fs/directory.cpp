// Folder listing.
#include <dirent.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"

namespace plat::fs {

// Asks the in-memory back end first and reads the real folder only when that answers -1. The '/'
// is appended so that each name can be joined to the folder for regular_file, which stats it
// through ops(). *names is emptied before either.
bool list_files(const char* dir, std::vector<std::string>* names) {
  if (dir == nullptr || names == nullptr) return false;
  names->clear();
  std::string folder = os_path(dir);
  if (folder.empty()) folder = ".";
  if (const int listed = detail::memory_list(folder, names); listed >= 0) return listed == 1;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) {
    set_last_error(errno);
    return false;
  }
  if (folder.back() != '/') folder += '/';
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (regular_file((folder + name).c_str())) names->push_back(name);
  }
  ::closedir(d);
  return true;
}

}  // namespace plat::fs
