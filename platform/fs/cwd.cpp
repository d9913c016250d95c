// The current directory from the operating system, or from a test's override.
#include "platform/fs/cwd.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

namespace plat::fs {
namespace {

struct CwdState {
  std::mutex mu;
  bool overridden = false;
  std::optional<std::string> dir;  // the override's answer; nullopt fails
} g_cwd;

bool os_current_dir(std::string* out) {
  // grow the buffer until the name fits: getcwd has no fixed limit on Linux
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      *out = buf.data();
      return true;
    }
    if (errno != ERANGE || buf.size() >= (1u << 16)) return false;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

bool current_dir(std::string* out) {
  if (out == nullptr) return false;
  {
    std::lock_guard lock(g_cwd.mu);
    if (g_cwd.overridden) {
      if (!g_cwd.dir) return false;
      *out = *g_cwd.dir;
      return true;
    }
  }
  return os_current_dir(out);
}

std::string current_drive() {
  std::string dir;
  if (!current_dir(&dir)) return {};
  if (dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':')
    return dir.substr(0, 2);
  return {};
}

CwdOverride::CwdOverride(std::optional<std::string> dir) {
  std::lock_guard lock(g_cwd.mu);
  had_previous_ = g_cwd.overridden;
  previous_ = g_cwd.dir;
  g_cwd.overridden = true;
  g_cwd.dir = std::move(dir);
}

CwdOverride::~CwdOverride() {
  std::lock_guard lock(g_cwd.mu);
  g_cwd.overridden = had_previous_;
  g_cwd.dir = previous_;
}

}  // namespace plat::fs
