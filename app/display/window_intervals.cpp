// The window records of the data axes and the arithmetic that keeps their windows valid.
#include "app/display/window_intervals.h"

#include <algorithm>
#include <cstring>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/module_version.h"
#include "app/measure/measure_state.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"

namespace tpxm {

// Divides each data axis into windows of points and adjusts them when a count, flag, length or
// border changes. axis_windows copies an axis's record out of wind, MIMGpar or MOMpar[0], a
// routine works on that copy, and store_axis_windows writes it back whole. A change must therefore
// be stored before auto_set_window is called, because that loads the record again. lay_out picks
// one of three layouts by axis: equal shares, gates aligned to blocks, or routing windows as wide
// as window 0.
std::array<window_intervals, kNoOfDataAxes> wind{};
int wpar_mcs_mode = 0, wpar_moments_mode = 0;

namespace {

// The moments windows are the gate fields of the first moments record, laid out as a
// window record.
constexpr size_t kMomentsRecord = offsetof(MomWindowPar, gate_count);
// These equal offsets let the whole record be copied between the gate fields and a
// window_intervals in one piece. gate_count needs no check of its own, since kMomentsRecord is its
// offset.
static_assert(offsetof(MomWindowPar, gate_even) - kMomentsRecord == offsetof(window_intervals, equal) &&
              offsetof(MomWindowPar, gate_length) - kMomentsRecord == offsetof(window_intervals, length) &&
              offsetof(MomWindowPar, gate_par_ids) - kMomentsRecord == offsetof(window_intervals, count_param) &&
              offsetof(MomWindowPar, gate_points) - kMomentsRecord == offsetof(window_intervals, win) &&
              sizeof(MomWindowPar::gate_points) == sizeof(window_intervals::win));
static_assert(sizeof(MIMGparams::window_intervals) == sizeof(window_intervals));

// The system parameters of axes 0 to 4: window count and even-split flag.
struct AxisParams {
  int16_t count, equal;
};
constexpr std::array<AxisParams, kNoOfDataAxes> kAxisParams{{{SP_XWIN_N, SP_X_EQU},
                                                             {SP_YWIN_N, SP_Y_EQU},
                                                             {SP_TWIN_N, SP_T_EQU},
                                                             {SP_SXWIN_N, SP_SX_EQU},
                                                             {SP_SYWIN_N, SP_SY_EQU}}};

int32_t sp_int(int16_t id) { return read_parameter(syst_params, id).i; }

// The arithmetic needs 1 <= count <= 8; a record loaded from a setup may hold anything.
void limit_count(window_intervals& w) { w.count = static_cast<int16_t>(std::clamp<int>(w.count, 1, kMaxWindows)); }

// The highest point of an axis; an axis without points keeps its windows at [0, 0].
int64_t top_point(const window_intervals& w) { return w.length == 0 ? 0 : int64_t{w.length} - 1; }

// A border as the layout's signed arithmetic sees it: a stored value above 2^31 counts as
// negative and is limited to 0.
int64_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// std::clamp is undefined when its low bound exceeds its high one, so high is raised to low first:
// bounds 10 and 7 give 10.
uint32_t clamp_point(int64_t v, int64_t low, int64_t high) {
  return static_cast<uint32_t>(std::clamp(v, low, std::max(low, high)));
}

// Moments windows cover whole blocks of length/256 points; the mask of a block's points is 0
// when the axis holds 256 points or fewer.
uint32_t block_mask(const window_intervals& w) { return w.length > 256 ? w.length / 256 - 1 : 0; }

// Widens a window outwards to whole blocks. With a length of 1024 the mask is 3, and [5, 9]
// becomes [4, 11].
void align_to_blocks(window_interval& iv, uint32_t mask) {
  iv.first &= ~mask;
  iv.last |= mask;
  if (iv.last < iv.first) iv.last = iv.first;
}

uint32_t axis_length(int axis) {
  switch (axis) {
    case kRoutingYAxis: return static_cast<uint32_t>(ncy);
    case kTimeAxis:
    case kMomentsAxis: return static_cast<uint32_t>(sp_int(SP_ADC_RE));
    case kScanXAxis: return static_cast<uint32_t>(scan_mode == 0 ? img_x : scan_x);
    case kScanYAxis: return static_cast<uint32_t>(scan_mode == 0 ? img_y : scan_y);
    case kMcsTimeAxis: return MIMGpar.time_bins;
    default:
      if (evt_module != 0) return mod_version == 3 ? 6u : 20u;
      return static_cast<uint32_t>(ncx);
  }
}

// Each window gets an equal share cut down to whole blocks. For 4096 points and 3 windows the mask
// is 15 and the share 1365 becomes 1360, so with the equal flag set the windows are [0, 1359],
// [1360, 2719] and [2720, 4079], and the last 16 points stay uncovered.
void lay_out_moments(window_intervals& w) {
  const uint32_t mask = block_mask(w);
  uint32_t e = (w.length / static_cast<uint32_t>(w.count)) & ~mask;
  e = std::max(e, w.length >> 8);
  // With fewer points than windows the share is 0; a share of 1 keeps start + e - 1 from falling
  // before start.
  if (e == 0) e = 1;
  const int64_t top = top_point(w);
  for (int i = 0; i < w.count; ++i) {
    window_interval& iv = w.win[static_cast<size_t>(i)];
    const int64_t start = int64_t{i} * e;
    if (w.equal != 0) iv.first = clamp_point(start, 0, top) & ~mask;
    iv.first = std::min<uint32_t>(iv.first, static_cast<uint32_t>(top)) & ~mask;
    iv.last = clamp_point(start + e - 1, iv.first, top) | mask;
    if (iv.last < iv.first) iv.last = iv.first;
  }
}

// The share is rounded down: 64 points in 3 even windows give [0, 20], [21, 41] and [42, 62],
// leaving point 63 out. With more even windows than points the share is 1 and the surplus windows
// sit on the last point.
void lay_out_even(window_intervals& w) {
  const int64_t s = std::max<int64_t>(w.length / static_cast<uint32_t>(w.count), 1);
  const int64_t top = top_point(w);
  for (int i = 0; i < w.count; ++i) {
    window_interval& iv = w.win[static_cast<size_t>(i)];
    if (w.equal != 0) iv.first = clamp_point(int64_t{i} * s, 0, top);
    // Without the flag a window keeps its start, within the axis, so that it still ends
    // at or after it.
    iv.first = clamp_point(as_signed(iv.first), 0, top);
    iv.last = clamp_point(int64_t{i} * s + s - 1, iv.first, top);
  }
}

// Window 0 is limited to the axis first, because its width then sets that of the others. With the
// flag each window starts right after the previous one: on 8 points, [0, 1] and a count of 5 give
// [2, 3], [4, 5], [6, 7] and a squeezed [7, 7]. Without it each window keeps its own start.
void lay_out_routing(window_intervals& w) {
  const int64_t top = top_point(w);
  window_interval& w0 = w.win[0];
  w0.first = clamp_point(as_signed(w0.first), 0, top);
  w0.last = clamp_point(as_signed(w0.last), w0.first, top);
  const int64_t width = int64_t{w0.last} - w0.first + 1;
  for (int i = 1; i < w.count; ++i) {
    window_interval& iv = w.win[static_cast<size_t>(i)];
    if (w.equal != 0) iv.first = clamp_point(int64_t{w.win[static_cast<size_t>(i) - 1].last} + 1, 0, top);
    iv.first = clamp_point(as_signed(iv.first), 0, top);
    iv.last = clamp_point(int64_t{iv.first} + width - 1, iv.first, top);
  }
}

void lay_out(int axis, window_intervals& w) {
  limit_count(w);
  if (axis == kMomentsAxis)
    lay_out_moments(w);
  else if (axis == kRoutingXAxis || axis == kRoutingYAxis)
    lay_out_routing(w);
  else
    lay_out_even(w);
}

bool valid_axis(int axis) { return axis >= 0 && axis <= kMomentsAxis; }

// The trace field that selects a window on axis 0..4.
int16_t& trace_window(trace_2d& t, int axis) {
  switch (axis) {
    case kRoutingYAxis: return t.y_win;
    case kTimeAxis: return t.t_win;
    case kScanXAxis: return t.sx_win;
    case kScanYAxis: return t.sy_win;
    default: return t.x_win;
  }
}

}  // namespace

window_intervals axis_windows(int axis) {
  window_intervals w{};
  if (axis >= 0 && axis < kNoOfDataAxes)
    w = wind[static_cast<size_t>(axis)];
  else if (axis == kMcsTimeAxis)
    std::memcpy(&w, MIMGpar.window_intervals, sizeof w);
  else if (axis == kMomentsAxis)
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(&MOMpar[0]) + kMomentsRecord, sizeof w);
  return w;
}

void store_axis_windows(int axis, const window_intervals& w) {
  if (axis >= 0 && axis < kNoOfDataAxes)
    wind[static_cast<size_t>(axis)] = w;
  else if (axis == kMcsTimeAxis)
    std::memcpy(MIMGpar.window_intervals, &w, sizeof w);
  else if (axis == kMomentsAxis)
    std::memcpy(reinterpret_cast<uint8_t*>(&MOMpar[0]) + kMomentsRecord, &w, sizeof w);
}

window_interval selected_window(const window_intervals& w, int n) {
  const int count = std::clamp<int>(w.count, 1, kMaxWindows);
  return w.win[static_cast<size_t>(std::clamp(n, 1, count) - 1)];
}

// The cleared borders shape the layout that follows. On a routing axis window 0 is [0, 0], so the
// windows are one point wide. On the other axes without the flag all starts stay 0 and only the
// ends differ: 64 points and 2 windows give [0, 31] and [0, 63].
void init_window(int axis) {
  if (axis < 0 || axis >= kNoOfDataAxes) return;
  window_intervals w = axis_windows(axis);
  w.win.fill(window_interval{0, 0});
  const AxisParams& p = kAxisParams[static_cast<size_t>(axis)];
  w.count_param = p.count;
  w.equal_param = p.equal;
  w.length = axis_length(axis);
  // The parameter is taken as it stands; auto_set_window limits the stored count to 1..8 before
  // using it.
  w.count = static_cast<int16_t>(sp_int(p.count));
  w.equal = static_cast<int16_t>(sp_int(p.equal));
  store_axis_windows(axis, w);
  (void)auto_set_window(axis);
}

int auto_set_window(int axis) {
  if (!valid_axis(axis)) return 0;
  window_intervals w = axis_windows(axis);
  lay_out(axis, w);
  store_axis_windows(axis, w);
  return 0;
}

int update_window(int axis) {
  const int record = valid_axis(axis) ? axis : kRoutingXAxis;
  window_intervals w = axis_windows(record);
  limit_count(w);
  // Axes 0 to 4 follow their parameters (the ids init_window stores, taken from the table so
  // that a record never initialised reads no other parameter).
  const AxisParams* p = record < kNoOfDataAxes ? &kAxisParams[static_cast<size_t>(record)] : nullptr;
  const int count = p != nullptr ? std::clamp(sp_int(p->count), 1, kMaxWindows) : w.count;
  const uint32_t length = axis_length(axis);
  if (record == kMomentsAxis) {
    window_intervals aligned = w;
    // The mask must come from the new length while w keeps the old one for the comparison below,
    // hence the copy.
    aligned.length = length;
    align_to_blocks(w.win[0], block_mask(aligned));
  }
  // The windows a larger count brings into use start as copies of window 0; they are spread
  // only by a later layout.
  for (int i = w.count; i < count; ++i) w.win[static_cast<size_t>(i)] = w.win[0];
  w.count = static_cast<int16_t>(count);
  if (p != nullptr) w.equal = static_cast<int16_t>(sp_int(p->equal));
  // Must be taken before the next line overwrites the old length. A change of the count or flag
  // alone is stored without a new layout.
  const bool relayout = length != w.length;
  w.length = length;
  store_axis_windows(record, w);
  if (relayout) (void)auto_set_window(record);
  return 0;
}

void update_intervals(int axis) {
  if (!valid_axis(axis)) return;
  window_intervals w = axis_windows(axis);
  limit_count(w);
  // Moments windows skip this branch even with the flag set: they are only aligned to blocks and
  // clipped, so gates set by hand are not spread out again.
  if (axis != kMomentsAxis && w.equal != 0) {
    store_axis_windows(axis, w);
    (void)auto_set_window(axis);
    return;
  }
  const uint32_t mask = axis == kMomentsAxis ? block_mask(w) : 0;
  const auto top = static_cast<uint32_t>(top_point(w));
  for (int i = 0; i < w.count; ++i) {
    window_interval& iv = w.win[static_cast<size_t>(i)];
    if (axis == kMomentsAxis) align_to_blocks(iv, mask);
    iv.first = std::min(iv.first, top);
    iv.last = std::min(iv.last, top);
  }
  store_axis_windows(axis, w);
}

// A start moved past the end takes the end with it, while an end set before the start stops at the
// start. On a longer plain axis, [10, 20] becomes [25, 25] for a start of 25 and [10, 10] for an
// end of 5.
void update_interval(int16_t axis, int16_t index, bool is_first, uint32_t value) {
  if (axis < 0 || axis >= kNoOfDataAxes || index < 0 || index >= kMaxWindows) return;
  int record = axis;
  if (axis == kRoutingYAxis && wpar_mcs_mode != 0) record = kMcsTimeAxis;
  if (axis == kTimeAxis && wpar_moments_mode != 0) record = kMomentsAxis;
  window_intervals w = axis_windows(record);
  limit_count(w);
  window_interval& iv = w.win[static_cast<size_t>(index)];
  const int64_t top = top_point(w);
  const int64_t v = as_signed(value);
  if (record == kMomentsAxis) {
    const uint32_t mask = block_mask(w);
    align_to_blocks(iv, mask);
    if (is_first) {
      iv.first = clamp_point(v, 0, top) & ~mask;
      if (iv.first > iv.last) iv.last = iv.first;
    } else {
      iv.last = std::min(clamp_point(v, iv.first, top) | mask, static_cast<uint32_t>(top));
    }
  } else {
    if (index >= w.count) return;
    if (is_first) {
      iv.first = clamp_point(v, 0, top);
      if (iv.last < iv.first) iv.last = iv.first;
    } else {
      iv.last = clamp_point(v, iv.first, top);
    }
  }
  store_axis_windows(record, w);
}

void set_window_count(int axis, int count) {
  // Axes 0 to 4 are refused because their counts come from the system parameters, and
  // update_window would replace a count written here.
  if (axis != kMcsTimeAxis && axis != kMomentsAxis) return;
  window_intervals w = axis_windows(axis);
  w.count = static_cast<int16_t>(std::clamp(count, 1, kMaxWindows));
  store_axis_windows(axis, w);
}

int check_traces(int axis, int count) {
  if (axis < 0 || axis >= kNoOfDataAxes) return 0;
  const int limit = std::clamp(count, 1, kMaxWindows);
  for (int i = 0; i < kTracesPerKind; ++i)
    if (trace_window(traces[static_cast<size_t>(i)], axis) > limit) return 1;
  return 0;
}

// Numbers are only ever lowered. With a count of 3, a trace on window 5 moves to 3 and one on
// window 2 stays; raising the count later does not bring the 5 back.
void update_traces(int axis) {
  const int a = axis >= 1 && axis < kNoOfDataAxes ? axis : kRoutingXAxis;
  const int count = sp_int(kAxisParams[static_cast<size_t>(a)].count);
  for (int i = 0; i < kTracesPerKind; ++i) {
    int16_t& n = trace_window(traces[static_cast<size_t>(i)], a);
    if (n > count) n = static_cast<int16_t>(count);
  }
  if (tpar_visible != 0) init_trace_panel();
  if (dpar_visible != 0) init_dpar_panel();
}

// With both modes off, update_interval addresses wind again for axes 1 and 2. The records inside
// MIMGpar and MOMpar are not touched.
void window_intervals_reset() {
  wind.fill(window_intervals{});
  wpar_mcs_mode = wpar_moments_mode = 0;
}

}  // namespace tpxm
