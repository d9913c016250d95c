// The windows of the data axes: per axis (0 routing X, 1 routing Y, 2 time, 3 scan X, 4 scan Y,
// 5 the image record, 6 the moments record) the number of windows and their bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpxm {

// One window of an axis: its first and last point (zero-based, inclusive).
struct window_interval {
  uint32_t first, last;
};

// The windows of one axis (80 bytes, copied whole when a mode saves or restores them).
struct window_intervals {
  int16_t count;         // windows in use, 1..8
  int16_t equal;         // even-split flag
  uint32_t length;       // axis length in points
  int32_t count_param;   // system parameter holding count (axes 0..4)
  int32_t equal_param;   // system parameter holding equal (axes 0..4)
  std::array<window_interval, 8> win;
};
static_assert(sizeof(window_intervals) == 80 && offsetof(window_intervals, win) == 16);

inline constexpr int kNoOfDataAxes = 5;
inline constexpr int kTimeAxis = 2;
extern std::array<window_intervals, kNoOfDataAxes> wind;  // axes 0..4

// Takes the window count and the even-split flag of `axis` from the system parameters into
// its record; the windows a larger count adds get the bounds of the first. Divides the axis
// again only when its length differs from the stored one. No failure; the result is unused.
int update_window(int axis);

// Divides `axis` evenly into the number of windows its record holds. The result is unused.
int auto_set_window(int axis);

// Clamps the windows of `axis` (0 routing X, 1 routing Y, 2 time, 3 scan or image X, 4 scan or
// image Y, 6 the moments time axis) to the axis length.
void update_intervals(int axis);

// All window records cleared.
void window_intervals_reset();

}  // namespace tpxm
