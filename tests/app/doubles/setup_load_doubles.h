// The records of the doubles that the setup's binary part reader calls.
#pragma once

#include <utility>
#include <vector>

namespace tpxm_test {

struct SetupLoadDoubles {
  std::vector<std::pair<int, int>> arrange_calls;  // (mode, store) of each arrange_3dgraphs
};
extern SetupLoadDoubles setup_load_doubles;

inline void setup_load_doubles_reset() { setup_load_doubles = SetupLoadDoubles{}; }

}  // namespace tpxm_test
