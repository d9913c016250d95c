// The overwrite question's double: scripted answers in order (1 when none is left) and the
// names it was asked about.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace tpxm_test {

struct OverwriteFileDouble {
  std::deque<int> answers;
  std::vector<std::string> asked;
};
extern OverwriteFileDouble overwrite_file_double;

}  // namespace tpxm_test
