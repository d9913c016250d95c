// Record of the double of the summed counts of a window that the state machine asks for.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm_test {

struct IntensCall {
  int16_t module;
  int32_t curve, frame, page, first, last;
};

struct DisplayDoubles {
  std::vector<IntensCall> intens;            // get_intens_average_point
  uint32_t intens_result = 0;                // what get_intens_average_point returns
};
extern DisplayDoubles display_doubles;

inline void reset_display_doubles() { display_doubles = DisplayDoubles{}; }

}  // namespace tpxm_test
