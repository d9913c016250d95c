// Temporary files of safe saves: their names and the removal of those of dead processes.
#include "common/save_temp.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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
    if (plat::fs::ops().unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace qd
