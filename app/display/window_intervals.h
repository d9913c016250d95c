// The windows of the data axes: per axis (0 routing X, 1 routing Y, 2 time, 3 scan X, 4 scan Y,
// 5 the image record, 6 the moments record) the number of windows and their bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpxm {

// The windows of one axis (80 bytes, the layout other records copy whole).
struct window_intervals {
  int16_t count;        // number of windows, 1..8
  int16_t even;         // the axis is divided evenly
  uint32_t length;      // points of the axis
  int32_t count_par;    // id of the system parameter of the count
  int32_t even_par;     // id of the system parameter of the even split
  struct {
    uint32_t first;
    uint32_t last;
  } win[8];
};
static_assert(sizeof(window_intervals) == 80 && offsetof(window_intervals, win) == 16);

inline constexpr int kNoOfDataAxes = 5;  // routing X, routing Y, time, scan X, scan Y
extern std::array<window_intervals, kNoOfDataAxes> wind;

// Back to empty records.
void window_intervals_reset();

// Takes the window count and the even-split flag of `axis` from the system parameters into
// its record; the windows a larger count adds get the bounds of the first. Divides the axis
// again only when its length differs from the stored one. No failure; the result is unused.
int update_window(int axis);

}  // namespace tpxm
