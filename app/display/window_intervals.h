// The windows of the data axes: per axis (0 routing X, 1 routing Y, 2 time, 3 scan X, 4 scan Y,
// 5 the image record, 6 the moments record) the number of windows and their bounds.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

// One window of an axis: its first and last point.
struct window_interval {
  uint32_t first;
  uint32_t last;
};

// The windows of one data axis (80 bytes, copied whole by the operation-mode setter).
struct window_intervals {
  int16_t count;          // windows in use, 1..8
  int16_t equal;          // 1: the axis is split evenly
  uint32_t length;        // points of the axis
  int32_t count_par_id;   // system parameter of the window count
  int32_t equal_par_id;   // system parameter of the even-split flag
  std::array<window_interval, 8> win;
};
static_assert(sizeof(window_intervals) == 80);

inline constexpr int kTimeAxis = 2;
extern std::array<window_intervals, 5> wind;

// Takes the window count and the even-split flag of `axis` from the system parameters into
// its record; the windows a larger count adds get the bounds of the first. Divides the axis
// again only when its length differs from the stored one. No failure; the result is unused.
int update_window(int axis);

}  // namespace tpxm
