// The windows of the data axes: per axis (0 routing X, 1 routing Y, 2 time, 3 scan X, 4 scan Y,
// 5 the MCS-image time axis, 6 the moments time axis) the number of windows and their borders,
// and the arithmetic that keeps them valid when the axis length, the number of windows or the
// even-split flag changes. Everything here runs on the user-interface thread.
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
inline constexpr int kRoutingXAxis = 0;
inline constexpr int kRoutingYAxis = 1;
inline constexpr int kTimeAxis = 2;
inline constexpr int kScanXAxis = 3;
inline constexpr int kScanYAxis = 4;
inline constexpr int kMcsTimeAxis = 5;  // the record inside MIMGpar
inline constexpr int kMomentsAxis = 6;  // the gate fields of MOMpar[0]
inline constexpr int kMaxWindows = 8;
extern std::array<window_intervals, kNoOfDataAxes> wind;  // axes 0..4

// Which records the window panel's columns 1 and 2 show: set while column 1 shows the MCS-image
// time windows (axis 5) and while column 2 shows the moments windows (axis 6). update_interval
// addresses those records through them.
extern int wpar_mcs_mode, wpar_moments_mode;

// A copy of the record of `axis` (0..6); the records of axes 5 and 6 lie unaligned inside their
// parameter records, so they are read and written whole. An axis outside 0..6 gives a cleared
// record and stores nothing.
window_intervals axis_windows(int axis);
void store_axis_windows(int axis, const window_intervals& w);

// Window number n (1-based, as traces and 3D displays select it) of `w`, with n limited to
// 1..the record's count first: a stored 0 or 9 never reaches past the eight windows.
window_interval selected_window(const window_intervals& w, int n);

// Axes 0 to 4: clears the eight windows to [0, 0], takes the axis's parameter ids, its length
// and its count and flag from the system parameters, then lays the windows out.
void init_window(int axis);

// Lays the windows of `axis` (0..6) out from count, flag and length. The result is unused (0).
int auto_set_window(int axis);

// Re-reads count, flag and length of `axis` (0..6; another number takes axis 0's length rule)
// after a parameter change: windows a larger count adds are copies of window 0, and the windows
// are laid out again only when the length changed. The result is unused (0).
int update_window(int axis);

// Brings the windows of `axis` (0..6) inside the current length without changing their count;
// with the even-split flag set they are laid out again.
void update_intervals(int axis);

// Sets one border of window `index` (zero-based) of `axis` (0..4; 1 and 2 address the MCS-image
// and the moments record while the window panel shows them) to the zero-based point `value`,
// keeping the window valid. A window that is not in use is left alone.
void update_interval(int16_t axis, int16_t index, bool is_first, uint32_t value);

// Sets the number of windows of the MCS-image (5) or moments (6) record, limited to 1..8, as
// the window panel's count controls write it; the borders are left for the caller to lay out.
void set_window_count(int axis, int count);

// 1 when one of the eight decay traces selects on `axis` (0..4) a window above `count` (limited
// to 1..8), else 0.
int check_traces(int axis, int count);

// Lowers every decay trace's window number on `axis` that exceeds the axis's count parameter to
// that count (SP_XWIN_N for a number outside 1..4), then refills the shown 2D-trace and
// display-parameter panels.
void update_traces(int axis);

// All window records cleared, the panel's column modes off.
void window_intervals_reset();

}  // namespace tpxm
