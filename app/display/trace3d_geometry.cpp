// The 3D-trace records and update_3dtrace, which derives a trace from the measurement's
// dimensions, the window's 3D display and count-scale records, the window intervals and the
// window's zoom state, and lays the curve stack out on its canvas.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"

namespace tpxm {

// One record per window slot. The per-slot arrays are indexed by a record's trace_no, which
// trace3d_reset assigns, so it must have run before the slots are told apart.
std::array<trace3d, WindowSlot::kCount> trace3d_records{};
// Values shared with the drawing: update_3dtrace sets them for the window it updates, and
// display_3D_trace sets them again for the window it draws.
int32_t trace3d_yrev = 0, trace3d_page = 0, trace3d_style = 0;
// First block of the shown data per slot. update_3dtrace computes it, and the drawing may move it
// when it follows the module's bank.
std::array<int32_t, WindowSlot::kCount> trace3d_base_block{};

namespace {

constexpr uint32_t kMaxStackCurves = 128;  // one plot per curve, 128 plots per trace
constexpr int64_t kStackPoints = 8192;     // drawn points of a whole stack without full detail
// The curve stack is laid out on a notional canvas of 602 x 273 pixels, mapped onto the
// graph's fixed axes X 0..10 and Y 0..65535.
constexpr int kCanvasW = 602, kCanvasH = 273;
// Ranges of the fixed graph axes; a canvas length becomes axis units as kAxisX / kCanvasW or
// kAxisY / kCanvasH times its pixels.
constexpr double kAxisX = 10.0, kAxisY = 65535.0;

// Per slot the accumulator size whose allocation failed last; it is reported once.
std::array<uint64_t, WindowSlot::kCount> g_refused{};

// Negative settings become 0, as the conversion would otherwise turn them into huge sizes.
uint32_t u32_of(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }
// Last index of a range of v entries; an empty range gives 0 and does not wrap to 4294967295.
uint32_t minus1(uint32_t v) { return v > 0 ? v - 1 : 0; }
// Points are stored in 16 bits. The last index of 65536 points, 65535, still fits; larger values
// are cut to it.
uint16_t point_of(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF)); }
// An upper limit below the lower one is raised to it, because std::clamp needs ordered limits:
// value 5 in 2 to 1 gives 2.
uint32_t clamp_u(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<uint32_t>(std::clamp(v, lo, std::max(lo, hi)));
}

bool images() { return meas_mode == 12 || fifo_image_mode != 0; }
// Scan sizes take precedence over image sizes, and those over the routing channels.
uint32_t x_size() { return u32_of(scan_mode != 0 ? scan_x : images() ? img_x : ncx); }
uint32_t y_size() { return u32_of(scan_mode != 0 ? scan_y : images() ? img_y : ncy); }
uint32_t adc_points() { return u32_of(read_parameter(syst_params, SP_ADC_RE).i); }
// Only a positive mcs_source takes the points from the time bins; -1 uses the ADC resolution like
// 0.
uint32_t time_points(const trace3d& t) { return t.mcs_source > 0 ? MIMGpar.time_bins : adc_points(); }
uint32_t sequence_curves() { return u32_of(flow_mode != 0 ? max_page : no_of_steps); }

// The shown curves as first + count - 1, the first moved down when they would pass the end.
void fit_curves_to_total(trace3d& t) {
  // The count is kept and the first curve gives way: 40 curves from 80 of a total of 100 become 60
  // to 99. If the count is not below the total, the range starts at 0.
  if (t.first_curve + t.curve_count > t.total_curves)
    t.first_curve = t.total_curves > t.curve_count ? t.total_curves - t.curve_count : 0;
  // A count of 0 is treated as 1, so the last curve does not fall before the first.
  t.last_curve = t.first_curve + std::max<uint32_t>(t.curve_count, 1) - 1;
}

// The range of the current zoom level's rectangle, corrected and written back; value -1
// first returns to level 0 and gives it the full ranges the level-1 rectangle does not hold.
void apply_zoom(trace3d& t, graph_window& w, bool reset) {
  const uint32_t top_point = minus1(t.points), top_curve = minus1(t.total_curves);
  // Points and curves are handled separately, so one axis can return to its full range while level
  // 0 keeps the range of the other.
  if (reset) {
    w.zoom = 0;
    zoom_rectangle& r0 = w.zoom_rect[0];
    const zoom_rectangle& r1 = w.zoom_rect[1];
    if (r1.last_point != t.points) {
      r0.first_point = 0;
      r0.last_point = top_point;
    }
    if (r1.last_row != t.total_curves) {
      r0.first_row = 0;
      r0.last_row = top_curve;
    }
  }
  zoom_rectangle& r = w.zoom_rect[static_cast<size_t>(std::clamp(w.zoom, 0, kZoomLevels - 1))];
  // A first point (curve) at or past the last one starts the range again at 0.
  if (r.first_point >= top_point) r.first_point = 0;
  r.first_point = std::min(r.first_point, top_point);
  // The last point is held between the first one and the end: with 256 points, first 100 and last
  // 50, it becomes 100 and a single point is shown.
  r.last_point = std::clamp(std::min(r.last_point, top_point), r.first_point, top_point);
  if (r.first_row >= top_curve) r.first_row = 0;
  r.first_row = std::min(r.first_row, top_curve);
  r.last_row = std::clamp(std::min(r.last_row, top_curve), r.first_row, top_curve);
  t.first_point = point_of(r.first_point);
  t.last_point = point_of(r.last_point);
  t.first_curve = r.first_row;
  t.last_curve = r.last_row;
  t.curve_count = t.last_curve - t.first_curve + 1;
}

// Source, dimensions and ranges from scratch.
void recalc(trace3d& t, graph_window& w, bool stack) {
  // The former source and length are kept for the sequence case: if either differs, all its curves
  // are shown again, otherwise the chosen count survives.
  const int16_t old_source = t.x_source;
  const uint32_t old_total = t.total_curves;
  t.x_source = static_cast<int16_t>(w.style3d->mode3d);
  switch (t.x_source) {
    case 0:
    case 1:
      // The time axis forms the points of a curve here, and there is one curve per position along
      // x for source 0 or along y for source 1.
      t.total_curves = t.curve_count = t.x_source == 0 ? x_size() : y_size();
      t.points = time_points(t);
      t.first_curve = 0;
      break;
    case 2:
      // An image has a curve per line and a point per column, so x gives the points and y the
      // curves.
      t.total_curves = t.curve_count = y_size();
      t.points = x_size();
      t.first_curve = 0;
      break;
    case 3: {
      t.total_curves = sequence_curves();
      if (t.x_source != old_source || t.total_curves != old_total) t.curve_count = t.total_curves;
      if (disp3d != 0) {
        const int64_t fp = w.disp_page;
        // The range must end with the bank's last page: with 16 pages, shown page 10 and 16
        // curves, 25 would pass the end, so 7 curves from index 9 remain.
        if (fp + t.curve_count - 1 > max_page) {
          t.curve_count = clamp_u(int64_t{max_page} - fp + 1, 1, INT32_MAX);
          t.first_curve = clamp_u(fp - 1, 0, INT32_MAX);
        } else if (fp != t.first_page) {
          t.curve_count = clamp_u(int64_t{max_page} - fp + 1, 1, t.total_curves);
        }
      }
      t.points = adc_points();
      break;
    }
    default: break;
  }
  t.adc_res = static_cast<int16_t>(time_points(t));  // 65536 is kept as 0
  // Level 0 shows the full point range, limited to 128 curves in the stack style; a deeper level
  // takes both ranges from its rectangle.
  if (w.zoom <= 0) {
    t.first_point = 0;
    t.last_point = point_of(minus1(t.points));
    t.curve_count = std::clamp<uint32_t>(t.curve_count, 1, std::max<uint32_t>(t.total_curves, 1));
    if (stack) t.curve_count = std::min(t.curve_count, kMaxStackCurves);
    fit_curves_to_total(t);
  } else {
    apply_zoom(t, w, false);
  }
}

// The value counts from 1. The first curve is limited to the last but one, and a range passing the
// end is shortened instead of moved: with 10 curves and a count of 4, value 9 gives index 8, last
// 9 and a count of 2.
void first_curve(trace3d& t, int value) {
  t.curve_count = std::max<uint32_t>(t.curve_count, 1);
  t.first_curve = t.total_curves > 1 ? clamp_u(int64_t{value} - 1, 0, t.total_curves - 2) : 0;
  t.last_curve = t.first_curve + t.curve_count - 1;
  if (t.last_curve > minus1(t.total_curves)) {
    t.last_curve = std::max(minus1(t.total_curves), t.first_curve);
    t.curve_count = t.last_curve - t.first_curve + 1;
  }
}

// At least two curves are shown where more than one exists. A sequence is also limited to the
// pages from the shown one to the bank's end. Unlike first_curve, a range that then passes the
// total keeps its count and moves its start down.
void curve_count(trace3d& t, const graph_window& w, int value, bool stack) {
  t.curve_count = t.total_curves > 1 ? clamp_u(value, 2, t.total_curves) : 1;
  if (t.x_source == 3 && int64_t{w.disp_page} + t.curve_count - 1 > max_page)
    t.curve_count = clamp_u(int64_t{max_page} - w.disp_page + 1, 1, INT32_MAX);
  if (stack) t.curve_count = std::min(t.curve_count, kMaxStackCurves);
  fit_curves_to_total(t);
}

// The value counts from 1 and is limited to the last but one point. A last point now lying before
// it is raised, so the range is not reversed.
void first_point(trace3d& t, int value) {
  t.first_point = t.points > 1 ? point_of(clamp_u(int64_t{value} - 1, 0, t.points - 2)) : 0;
  if (t.last_point < t.first_point) t.last_point = t.first_point;
}

// The value counts from 1 and cannot go below the first point; one-point curves have only index 0.
void last_point(trace3d& t, int value) {
  t.last_point = t.points > 1 ? point_of(clamp_u(int64_t{value} - 1, t.first_point, t.points - 1)) : 0;
}

// Elements of the accumulator: a row per curve and one more, at least two rows, and twice as
// many for one-point curves.
uint64_t accumulator_elements(const trace3d& t) {
  // The product is formed in 64 bits. 128 curves of 256 points need 129 * 256 = 33024 elements,
  // 100 one-point curves need 101 * 2 = 202, and a single curve gets two rows.
  uint64_t n = t.total_curves > 1 ? (uint64_t{t.total_curves} + 1) * t.points : 2 * uint64_t{t.points};
  if (t.points == 1) n *= 2;
  return n;
}

void size_trace_accumulator(const trace3d& t) {
  const WindowSlot slot = t.trace_no;
  const uint64_t n = accumulator_elements(t);
  // An allocated buffer of the right size is kept, so updates that leave the dimensions alone do
  // not reallocate.
  if (uint64_t(zArr_size[slot.index()]) == n && !zArr[slot.index()].empty()) return;
  if (size_accumulator(slot, n)) {
    g_refused[slot.index()] = 0;
    return;
  }
  // A failure is reported again only if the wanted size changes or an allocation succeeded in
  // between.
  if (g_refused[slot.index()] != n + 1) (void)error("NOT_ALLOC", "the 3D image array");
  g_refused[slot.index()] = n + 1;  // n + 1: a refused size of 0 counts as refused too
}

// The accumulator holds the elements the layout asks for; else nothing may be drawn.
bool accumulator_ready(const trace3d& t) {
  // The recorded size and the real length must both match, because after a refused allocation the
  // slot may not fit the new layout.
  const size_t i = t.trace_no.index();
  return !zArr[i].empty() && uint64_t(zArr_size[i]) == accumulator_elements(t) &&
         zArr[i].size() == uint64_t(zArr_size[i]);
}

trace3d_window interval(int axis, int32_t number) {
  const window_interval iv = selected_window(axis_windows(axis), number);
  return {iv.first, iv.last};
}

// Both ends belong to the window: 2 to 5 is 4 wide. A reversed window has width 0, which makes the
// product of combinations 0 and leaves the trace undrawn.
int64_t width(const trace3d_window& w) { return w.last >= w.first ? int64_t{w.last} - w.first + 1 : 0; }

// With EVT modules the routing-X windows run over inputs; only inputs with a frame channel
// add to a point.
int64_t routing_x_factor(const trace3d_window& w) {
  // For inputs 0 to 3 with frame entries 0, -1, 1, -1 the factor is 2. Inputs past the end of the
  // table add nothing.
  if (evt_module == 0) return width(w);
  int64_t n = 0;
  for (uint32_t i = w.first; i <= w.last && i < evt_inp_frame.size(); ++i)
    if (evt_inp_frame[i] >= 0) ++n;
  return n;
}

// Step 10: the summed windows, their combinations and the block stride by source.
void sum_windows(trace3d& t, graph_window& w) {
  // In image mode update_3dtrace must have set win_a and win_b before this call; here only the
  // windows that depend on the source are added.
  const style3d_par& s = *w.style3d;
  const bool image = image_mode != 0;
  int64_t combos = 1;
  switch (t.x_source) {
    case 0:
      if (image) {
        t.win_c = interval(kScanYAxis, s.sywin);
        combos = routing_x_factor(t.win_a) * width(t.win_b) * width(t.win_c);
      } else {
        t.win_a = interval(kRoutingYAxis, s.ywin);
        combos = width(t.win_a);
      }
      // Positions lie row after row, x first. Summing over y therefore steps a whole row from
      // block to block, while summing over x in the next case steps 1.
      w.block_stride = image ? max_image_x : max_ncx;
      break;
    case 1:
      if (image) {
        t.win_c = interval(kScanXAxis, s.sxwin);
        combos = routing_x_factor(t.win_a) * width(t.win_b) * width(t.win_c);
      } else {
        t.win_a = interval(kRoutingXAxis, s.xwin);
        combos = width(t.win_a);
      }
      w.block_stride = 1;
      break;
    case 2: {
      trace3d_window time{};
      if (image) {
        time = t.win_c = interval(t.mcs_source >= 1 ? kMcsTimeAxis : kTimeAxis, s.twin);
        combos = routing_x_factor(t.win_a) * width(t.win_b);
      } else {
        time = t.win_a = interval(kTimeAxis, s.twin);
        combos = 1;
      }
      // For images the stride field holds the length of the summed time window and not a distance
      // between blocks.
      w.block_stride = static_cast<int32_t>(width(time));
      break;
    }
    case 3:
      if (image) {
        t.win_c = interval(kScanXAxis, s.sxwin);
        t.win_d = interval(kScanYAxis, s.sywin);
        combos = width(t.win_a) * width(t.win_b) * width(t.win_c) * width(t.win_d);
      } else {
        t.win_a = interval(kRoutingXAxis, s.xwin);
        t.win_b = interval(kRoutingYAxis, s.ywin);
        combos = width(t.win_a) * width(t.win_b);
      }
      break;
    default: break;
  }
  // The product is built in 64 bits and capped, so large windows cannot overflow into a zero or
  // negative count.
  t.combos = static_cast<int32_t>(std::min<int64_t>(combos, INT32_MAX));
}

// The curve stack on its canvas: compression, offsets (reduced to fit and written back),
// origin, steps and the count scale.
void stack_geometry(trace3d& t, graph_window& w) {
  // Offsets are settled first, since the width and height left for a curve depend on them, and the
  // origin, steps and count scale depend on those.
  style3d_par& s = *w.style3d;
  const scale_par& sc = *w.scale;
  const int64_t n = std::max<uint32_t>(t.curve_count, 1);
  const int64_t width_points = int64_t{t.last_point} - t.first_point + 1;
  w.direct_image = 0;
  t.compression = 1;
  // The factor is rounded up so that the stack stays within 8192 drawn points: 128 curves of 256
  // points are 32768, which gives 4, and 10 curves of 1000 points give 2.
  if (s.detail == 0 && width_points * n > kStackPoints)
    t.compression = static_cast<int16_t>((width_points * n + kStackPoints - 1) / kStackPoints);
  t.fill_color = s.body_color;
  t.line_color = s.curve_color;
  // 138 pixels of the width are kept free of offsets. With 100 curves an offset of 10 would need
  // 1138 of 602 pixels, so it is cut to 464 / 100 = 4 with its sign kept, and the window's setting
  // is changed to match.
  if (std::abs(t.x_offset) * n + 138 > kCanvasW) {
    const int64_t reduced = (kCanvasW - 138) / n;
    t.x_offset = static_cast<int16_t>(t.x_offset < 0 ? -reduced : reduced);
    s.offs_x = t.x_offset;
  }
  const double slope = std::fabs(t.slope);
  // Width of one curve: with 100 curves, offset 4 and no slope, 602 - 400 - 60 = 142 pixels. A
  // slope of 0.5 halves it.
  const int xw = static_cast<int>(static_cast<double>(kCanvasW - std::abs(t.x_offset) * n - 60) * (1.0 - slope));
  // A stack leaning left puts its front curve against the right edge; otherwise the front curve
  // starts 30 pixels from the left.
  t.x0 = t.x_offset < 0 ? kAxisX * (kCanvasW - xw) / kCanvasW : 300.0 / kCanvasW;
  const double drawn = static_cast<double>(width_points) / t.compression;
  t.x_step = kAxisX * xw / (kCanvasW * drawn);
  const int h = static_cast<int>(slope * xw);
  const int hh = static_cast<int>(h + 23.3 + 20);
  // The same fitting for the height, less the rise of the slope and 43 pixels of margin: 10 curves
  // at offset 30 without slope need 343 of 273 pixels, so the offset becomes 230 / 10 = 23.
  if (std::abs(t.y_offset) * n + hh > kCanvasH) {
    const int64_t reduced = (kCanvasH - hh) / n;
    t.y_offset = static_cast<int16_t>(t.y_offset < 0 ? -reduced : reduced);
    s.offs_y = t.y_offset;
  }
  // What the offsets, the slope and the margins leave is the height available for the counts.
  const double yh = static_cast<double>(kCanvasH - std::abs(t.y_offset) * n - h - 40);
  // With a negative offset the later curves go down, so the front one starts near the top, lowered
  // by the rise of an ascending slope. Otherwise it starts 20 pixels above the bottom, raised by
  // the drop of a descending slope.
  if (t.y_offset < 0)
    t.y0 = t.slope > 0 ? kAxisY * ((253 - yh) - t.slope * xw) / kCanvasH : kAxisY * (253 - yh) / kCanvasH;
  else
    t.y0 = t.slope >= 0 ? kAxisY * 20 / kCanvasH : kAxisY * (20 - t.slope * xw) / kCanvasH;
  t.y_step = kAxisY * t.slope * xw / (kCanvasH * drawn);
  t.min_count = static_cast<int32_t>(t.log_scale != 0 ? sc.lbline.count() : sc.bline.count());
  t.max_count = static_cast<int32_t>(sc.maxcnt.count());
  if (t.max_count == 65535) t.max_count = 65534;
  const double lo = t.min_count, hi = t.max_count;
  // In axis units per decade for the logarithmic scale and per count for the linear one. Limits
  // that would give log10 of 0 or a division by zero yield scale 0, which flattens the curves.
  double y_scale = yh / kCanvasH;
  if (t.log_scale != 0)
    y_scale = lo >= 1 && hi > lo ? kAxisY * y_scale / (std::log10(hi) - std::log10(lo)) : 0.0;
  else
    y_scale = hi > 0 ? kAxisY * y_scale / hi : 0.0;
  // The scale shrinks by the share of the range below the minimum: counts 100 to 1000 keep 0.9 of
  // it.
  t.y_scale = hi != 0 ? y_scale * (hi - lo) / hi : 0.0;
}

}  // namespace

// Applies the change named by `reason`, then derives what depends on it in a fixed order: ranges,
// accumulator, windows, base block, and last the direct-image flag or the stack layout.
// display_3D_trace relies on these results.
void update_3dtrace(graph_window* window, int reason, int value) {
  if (reason < 0 || window == nullptr || window->trace3d == nullptr || window->style3d == nullptr ||
      window->scale == nullptr)
    return;
  graph_window& w = *window;
  trace3d& t = *w.trace3d;
  const style3d_par& s = *w.style3d;
  // A nonzero source is matched to the current mode, so that the time bins are used in FIFO image
  // mode only.
  if (t.mcs_source != 0) t.mcs_source = fifo_image_mode != 0 ? 1 : -1;
  // A running drawing is told to stop because its ranges or buffer may change below. A geometry
  // update changes neither, so it does not interrupt.
  if (display_3D_in_progress != 0 && reason != T3D_GEOMETRY) display_interrupted = 1;
  trace3d_yrev = (w.scale->axis_rev >> 1) & 1;
  w.disp_page = std::clamp(w.disp_page, 1, std::max(max_page, 1));
  trace3d_style = s.style;
  const bool stack = s.style == 0;

  switch (reason) {
    case T3D_RECALC: recalc(t, w, stack); break;
    case T3D_FIRST_CURVE: first_curve(t, value); break;
    case T3D_CURVE_COUNT: curve_count(t, w, value, stack); break;
    case T3D_ZOOM: apply_zoom(t, w, value == -1); break;
    case T3D_FIRST_POINT: first_point(t, value); break;
    case T3D_LAST_POINT: last_point(t, value); break;
    default: break;
  }
  // A geometry update needs the ranges, offsets and slope of an earlier full update and leaves
  // windows and accumulator alone.
  if (reason == T3D_GEOMETRY) {
    stack_geometry(t, w);
    return;
  }
  // The test relies on the order of the reasons: those up to T3D_ZOOM choose a new curve range,
  // which ends the memory that all curves had been shown.
  if (reason <= T3D_ZOOM) w.all_curves = 0;
  if (reason != T3D_WINDOWS) {
    if (stack) {
      if (t.curve_count > kMaxStackCurves) {
        // Only a style change that cuts a full stack remembers that all curves were shown.
        if (reason == T3D_ATTRIBUTES && t.curve_count == t.total_curves) w.all_curves = 1;
        t.curve_count = kMaxStackCurves;
        t.last_curve = t.first_curve + kMaxStackCurves - 1;
      }
    } else if (reason == T3D_ATTRIBUTES && w.all_curves != 0) {
      // Leaving the stack style brings back the full set that its limit of 128 curves had cut.
      t.curve_count = std::max<uint32_t>(t.total_curves, 1);
      t.first_curve = 0;
      t.last_curve = minus1(t.total_curves);
    }
    // The size depends on the total curves and points, not on the shown range, so zooming does not
    // reallocate.
    size_trace_accumulator(t);
    // The page of a sequence follows its first curve, index 4 being page 5; the limit keeps the
    // addition from overflowing.
    if (t.x_source == 3) w.disp_page = static_cast<int32_t>(std::min<uint32_t>(t.first_curve, INT32_MAX - 1) + 1);
    t.first_page = w.disp_page;
    t.log_scale = static_cast<int16_t>(w.scale->log_y);
    t.x_offset = static_cast<int16_t>(std::clamp(s.offs_x, -32768, 32767));
    t.y_offset = static_cast<int16_t>(std::clamp(s.offs_y, -32768, 32767));
    // The incline is given in degrees, so 30 gives a slope of 0.5.
    t.slope = std::sin(s.incline * std::numbers::pi / 180.0);
  }
  if (image_mode != 0) {
    t.win_a = interval(kRoutingXAxis, s.xwin);
    t.win_b = interval(kRoutingYAxis, s.ywin);
  }
  trace3d_page = measure_in_progress != 0 && t.x_source != 3 ? act_page : w.disp_page - 1;
  if (w.bank >= max_bank) w.bank = 0;
  const size_t slot = t.trace_no.index();
  // The stored value is the start of the page; it has to be set before a single position is added
  // to it below.
  trace3d_base_block[slot] = static_cast<int32_t>(int64_t{w.bank} * blocks_per_bank +
                                                  int64_t{blocks_per_page} * trace3d_page);
  sum_windows(t, w);
  // A sequence of one position reads that position's block straight.
  if (t.x_source == 3 && t.combos == 1) {
    int64_t block = trace3d_base_block[slot];
    if (image_mode != 0)
      block += int64_t{max_curve} * (t.win_a.first + int64_t{t.win_b.first} * max_ncx) + t.win_c.first +
               int64_t{t.win_d.first} * max_image_x;
    else
      block += t.win_a.first + int64_t{t.win_b.first} * max_ncx;
    trace3d_base_block[slot] = static_cast<int32_t>(block);
  }
  // Comes after sum_windows, which sets combos anew; the 0 makes display_3D_trace return before it
  // touches the accumulator.
  if (!accumulator_ready(t)) t.combos = 0;
  if (!stack) {
    const bool whole = image_mode != 0 ? int64_t{t.last_point} - t.first_point + 1 == max_image_x &&
                                             int64_t{t.curve_count} == max_image_y
                                       : int64_t{t.last_point} - t.first_point + 1 == max_ncx &&
                                             int64_t{t.curve_count} == max_ncy;
    // Counts can be taken straight from the page if nothing has to be summed: one time point, one
    // combination and the full, unzoomed image. The stack layout is not needed for these styles,
    // hence the return.
    w.direct_image = t.adc_res == 1 && t.x_source == 2 && t.combos == 1 && whole ? 1 : 0;
    return;
  }
  stack_geometry(t, w);
}

// Gives each record its own slot number again; the accumulators are left as they are.
void trace3d_reset() {
  for (int i = 0; i < WindowSlot::kCount; ++i) {
    trace3d_records[static_cast<size_t>(i)] = trace3d{};
    trace3d_records[static_cast<size_t>(i)].trace_no = WindowSlot::of(i).value();
  }
  trace3d_yrev = trace3d_page = trace3d_style = 0;
  trace3d_base_block.fill(0);
  g_refused.fill(0);
}

}  // namespace tpxm
