// The process's current directory and current drive, with an override for tests.
#pragma once

#include <optional>
#include <string>

namespace plat::fs {

// The current directory of the process as the system's path routines take it. On Linux it is
// the POSIX directory (no drive); under an override it is whatever the test gave, e.g. "D:\w".
// False when the directory cannot be read (it was removed, or is too long).
bool current_dir(std::string* out);

// The current drive: the letter and ':' that begin the current directory, "" when it has none
// (always so for a real Linux directory) or it cannot be read.
std::string current_drive();

// While alive, `current_dir` answers `dir`, or fails when `dir` is empty (std::nullopt).
// Restores the previous answer when it goes out of scope.
class CwdOverride {
 public:
  explicit CwdOverride(std::optional<std::string> dir);
  ~CwdOverride();
  CwdOverride(const CwdOverride&) = delete;
  CwdOverride& operator=(const CwdOverride&) = delete;

 private:
  bool had_previous_;
  std::optional<std::string> previous_;
};

}  // namespace plat::fs
