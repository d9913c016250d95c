// Test support: the names in a directory, to show that nothing was left behind or removed.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace qd_test {

inline std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

}  // namespace qd_test
