// The records of the doubles that the system-parameter setter's cases call: which were called,
// with what.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm_test {

struct SetterDoubles {
  std::vector<int32_t> scan_history_calls;  // was_scan_measure at each update_scan_history
};
extern SetterDoubles setter_doubles;

inline void setter_doubles_reset() { setter_doubles = SetterDoubles{}; }

}  // namespace tpxm_test
