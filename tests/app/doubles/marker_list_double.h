// Control and record of the add_markers_to_list double.
#pragma once

#include <vector>

namespace tpxm_test {

struct MarkerListDouble {
  int calls = 0;      // calls so far
  int fail_at = 0;    // the call (1-based) that fails with -3, 0 none
  std::vector<int> markers;  // the marker bits of every successful call
};
extern MarkerListDouble marker_list_double;

inline void reset_marker_list_double() { marker_list_double = MarkerListDouble{}; }

}  // namespace tpxm_test
