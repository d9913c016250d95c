// The records of the doubles that the system-parameter setter's cases and the stepping call:
// which were called, with what, and what the step-motor error popup answers.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm_test {

struct SetterDoubles {
  int set_new_wl_calls = 0;
  std::vector<int16_t> mtr_errors;      // code of each manage_mtr_error call
  std::vector<int32_t> scan_history_calls;  // was_scan_measure at each update_scan_history
};
extern SetterDoubles setter_doubles;

inline void setter_doubles_reset() { setter_doubles = SetterDoubles{}; }

}  // namespace tpxm_test
