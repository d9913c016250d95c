// Copying a file so that a failure never leaves a partial or damaged target.
#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

namespace plat::fs {

namespace {

// Keeps the error of the failing call, for last_error().
bool failed() {
  set_last_error(errno != 0 ? errno : EIO);
  return false;
}

}  // namespace

bool copy_file(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    set_last_error(EINVAL);
    return false;
  }
  const auto& o = ops();
  const std::string src = os_path(from), dst = os_path(to);
  const int in = open_existing(src.c_str(), O_RDONLY);
  if (in < 0) return false;
  std::vector<char> bytes;
  for (;;) {
    char chunk[65536];
    const ssize_t n = o.read(in, chunk, sizeof chunk);
    if (n < 0) {
      const bool r = failed();
      (void)o.close(in);
      return r;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  (void)o.close(in);

  const std::string tmp = dst + ".TMP";
  const int out = o.open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return failed();
  bool ok = true;
  int error = 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = o.write(out, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      error = n < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // Synced before the rename, or a crash can leave an empty file under the old name.
  if (ok && o.fsync(out) != 0) ok = false, error = errno;
  if (o.close(out) != 0 && ok) ok = false, error = errno;
  if (ok && o.rename(tmp.c_str(), dst.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    (void)o.unlink(tmp.c_str());
    set_last_error(error != 0 ? error : EIO);
    return false;
  }
  // The folder's entry is synced too, or a crash can lose the new name.
  const size_t cut = dst.find_last_of('/');
  const int dir = o.open(cut == std::string::npos ? "." : dst.substr(0, cut + 1).c_str(),
                         O_RDONLY | O_DIRECTORY, 0);
  if (dir >= 0) {
    (void)o.fsync(dir);
    (void)o.close(dir);
  }
  return true;
}

}  // namespace plat::fs
