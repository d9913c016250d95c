// The paths of the message and error output files and the directories they default to.
#include "app/shell/startup.h"

#include <cstdlib>
#include <filesystem>

namespace tpxm {

std::string program_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string user_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
    return std::string(xdg) + "/qd";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.local/share/qd";
}

std::string error_dat = program_dir() + "/tpx_err.dat";
std::string error_out = user_data_dir() + "/tpx_err.out";
std::atomic<bool> event_loop_started{false};

}  // namespace tpxm
