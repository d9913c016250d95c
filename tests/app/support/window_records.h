// Test support for code that re-derives the window records of the data axes: a record is
// marked with a length no axis has, and counts as updated once its length was taken anew.
#pragma once

#include <cstdint>
#include <vector>

#include "app/display/window_intervals.h"

namespace tpxm_test {

inline constexpr uint32_t kMarkedLength = 0xFFFFFFF0u;

// Marks the records of axes 0 to 4.
inline void mark_window_records() {
  for (tpxm::window_intervals& w : tpxm::wind) w.length = kMarkedLength;
}

// The axes (0..4, in order) whose records took their length anew since they were marked.
inline std::vector<int> updated_windows() {
  std::vector<int> out;
  for (int a = 0; a < tpxm::kNoOfDataAxes; ++a)
    if (tpxm::wind[static_cast<size_t>(a)].length != kMarkedLength) out.push_back(a);
  return out;
}

}  // namespace tpxm_test
