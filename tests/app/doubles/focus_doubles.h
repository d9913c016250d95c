// Record of the microscope-focus doubles: the moves asked for and what the drive poll answers.
#pragma once

#include <vector>

namespace tpxm_test {

struct FocusDoubles {
  std::vector<double> moves;  // axio_set_pos positions, in order
  int busy = 0;               // what test_axio_state returns
  int polls = 0;              // test_axio_state calls
};
extern FocusDoubles focus_doubles;

inline void reset_focus_doubles() { focus_doubles = FocusDoubles{}; }

}  // namespace tpxm_test
