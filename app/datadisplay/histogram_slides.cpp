// The axes and slides of the histogram windows: the range rules over the slide, scale and time
// axis records, and the calls that apply them to the sliders and graphs.
#include "app/datadisplay/histogram_slides.h"

#include <algorithm>
#include <cmath>

#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/display_axes.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Stops the build when the two ids of the close button no longer agree.
static_assert(kHstCloseCtrl == HSTWND_CLOSE);

namespace {

constexpr int kFirstKind = kFcsWnd;
constexpr double kFcsYMax = 500.0;
constexpr double kProbabilityMax = 1.0;
constexpr double kScientificAbove = 100000.0;  // X labels switch to scientific above this
constexpr double kMcstaFloatingFrom = 1e-5;    // s: MCS_TA labels floating from this lower value
constexpr int kMcstaEngineeringPrecision = 2;
// Most bins the MCS window shows while it follows the data, during collection and afterwards. The
// first value also serves as the length when no trace is active.
constexpr double kRunningBins = 1000.0, kEndedBins = 100000.0;
constexpr int32_t kFidaMaxPoints = 100000;  // traces of this many points are not counted
constexpr int64_t kFidaMinCount = 100;

bool hst_kind(int kind) { return kind >= kFcsWnd && kind <= kMcstaWnd; }
bool counts_kind(int kind) { return kind == kMcsWnd || kind == kMcstaWnd; }
// Valid for the histogram kinds only: a smaller kind would wrap to a huge index. The public calls
// therefore test hst_kind or counts_kind first, or use a fixed kind.
size_t block_of(int kind) { return static_cast<size_t>(kind - kFirstKind); }
graph_window& window_of(int kind) { return grdata[static_cast<size_t>(kFirstHistWindow + kind - kFirstKind)]; }
scale_par& scale_of(int kind) { return HSTpar[block_of(kind)].disp; }
ext_slide& vslide_of(int kind) { return hst_vslide[block_of(kind)]; }
ext_slide& hslide_of(int kind) { return hst_hslide[block_of(kind)]; }
trace_2d& trace_of(int kind, int i) { return traces[static_cast<size_t>(kind * kTracesPerKind + i)]; }

// The bin time of the block's float field (ms), in seconds.
double bin_time(const hst_par_block& b) { return static_cast<double>(b.time_par) * 0.001; }

// Clamped into [lo, hi]; a lower bound above the upper one yields the upper bound, a value
// that is no number the lower bound (or the upper, when it is below).
double clamp_high(double v, double lo, double hi) {
  // The negated test is also true for a NaN, which `v < lo` would let through. The upper bound is
  // applied last and so wins when the bounds cross.
  if (!(v >= lo)) v = lo;
  return v > hi ? hi : v;
}

// Exact comparison is enough because the range rules copy full_min and full_max unchanged into
// lower and upper.
bool full_view(const ext_slide& sl) { return sl.lower == sl.full_min && sl.upper == sl.full_max; }

// A measurement runs and its collection has not ended.
bool collecting() { return measure_in_progress != 0 && system_status != STAT_END_COLL; }

// The display-parameter panel shows a window of value scales (its maximum field holds doubles).
bool dpar_shows_values() {
  if (dpar_visible == 0 || dpar_panel <= 0) return false;
  int type = 0;
  return ui::get_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrDataType, &type) == 0 && type == ui::kTypeDouble;
}

// The display-parameter fields of a scale moved by a Y slide.
void show_scale_fields(const scale_par& s, double maxcnt, double lower) {
  const PanelWriter out(dpar_panel);
  // Moving a slide ends the automatic maximum, so its box is cleared together with the new limits.
  out.value(DPAR_ASCALE, 0);
  out.value(DPAR_MAXCNT, maxcnt);
  out.value(s.log_y != 0 ? DPAR_LBLINE : DPAR_BLINE, lower);
}

void set_x_range(const graph_window& w, int panel, double lo, double hi) {
  (void)ui::set_axis_range(panel, w.graph_ctrl, ui::kRangeManual, lo, hi, ui::kRangeUnchanged, 0, 0);
}
void set_y_range(const graph_window& w, double lo, double hi) {
  (void)ui::set_axis_range(w.panel, w.graph_ctrl, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, lo, hi);
}

// The smallest tenth of a decade t (0..10) with p * 10^(t/10) >= count, for count in [p, 10p): exact at the powers of ten, where the only ties can lie (10^(t/10) is irrational
// for t = 1..9).
int tenths_above(int64_t count, int64_t p) {
  // With p = 100, a count of 250 gives 4, since 100 * 10^0.4 is about 251. A count of 850 lies
  // above 100 * 10^0.9, about 794, and gives 10.
  if (count == p) return 0;
  for (int t = 1; t < 10; ++t)
    if (static_cast<double>(count) <= static_cast<double>(p) * std::pow(10.0, t / 10.0)) return t;
  return 10;
}

// Y range, linear or log, of window kind `kind` in counts.
int64_t count_span(const scale_par& s) {
  const uint32_t lower = s.log_y != 0 ? s.lbline.count() : s.bline.count();
  // Subtracting in 64 bits keeps a lower limit above the maximum negative instead of wrapping to a
  // huge span.
  return static_cast<int64_t>(s.maxcnt.count()) - lower;
}

void refresh_info(int kind) {
  if (window_of(kind).info_shown != 0) update_hst_cursor_info(kind, 0);
}

void slide_controls(ext_slide& sl, int kind, int upper_slide, int lower_slide, int upper_box, int lower_box,
                    int zplane, void (*changed)()) {
  // Everything from an earlier set-up is dropped, ranges and limits included, so these must be set
  // again before the slide's values are shown.
  sl = ext_slide{};
  const int panel = hst_panel[block_of(kind)];
  sl.panel = panel;
  sl.graph_ctrl = HSTWND_GRAPH;
  sl.upper_slide = upper_slide;
  sl.lower_slide = lower_slide;
  sl.upper_box = upper_box;
  sl.lower_box = lower_box;
  sl.zplane = zplane;
  sl.changed = changed;
  int colour = 0;
  if (ui::get_panel_attr(panel, ui::kAttrBackColor, &colour) == 0) sl.upper_fill_color = colour;
  if (ui::get_ctrl_attr(panel, lower_slide, ui::kAttrFillColor, &colour) == 0) sl.lower_fill_color = colour;
  sl.direction = sl.direction2 = 1;
  // Comes last because it takes the finished record, with its controls, colours and directions
  // filled in.
  initExtSlide(&sl);
}

}  // namespace

// Snapshot of the active graph window's time axis for the range rules, which then need no access
// to the window. Without an active window the default axis is returned.
TimeAxis main_time_axis() {
  const graph_window* g = active_gr;
  if (g == nullptr) return TimeAxis{};
  // First and last stay unscaled and their readers multiply them by `mult`; the step is already
  // multiplied.
  return TimeAxis{g->x_first, g->x_last, g->x_step * g->x_mult, g->x_mult, g->points, g->x_prec};
}

// ---- Range rules ----

void hst_vslide_constants(int kind, ext_slide& sl) {
  // Sets the limits that do not depend on the scale. hst_vslide_range builds on min_lin, min_log
  // and min_gap, so this must run before it.
  sl.min_lin = 0.0;
  if (kind == kFcsWnd) {
    sl.precision = 3;
    sl.min_gap = 0.002;
    sl.increment = 0.1;
    sl.min_log = 0.001;
  } else if (kind == kFidaWnd || kind == kFildaWnd) {
    sl.precision = 7;
    sl.min_gap = 2e-5;
    sl.increment = 0.01;
    sl.min_log = 1e-7;
  } else {
    sl.precision = 0;
    sl.min_gap = 2.0;
    sl.increment = 100.0;
    sl.min_log = 1.0;
    // Marks a slide in counts; update_mt_yscale raises the count ceiling only for such a slide.
    sl.whole_counts = 1;
    sl.may_extend = 1;
  }
}

// Fits the Y slide to the scale. The limited maximum is written back to the scale, while the
// limited lower value goes to the slide alone.
void hst_vslide_range(int kind, ext_slide& sl, scale_par& s) {
  if (kind == kFcsWnd) {
    sl.full_max = kFcsYMax;
  } else if (!counts_kind(kind)) {
    sl.full_max = kProbabilityMax;
    sl.increment = 0.01;
  } else {
    // The ceiling bounds the slide, so a caller that raises the scale beyond it must raise the
    // ceiling first.
    sl.full_max = s.count_ceiling.count();
    sl.increment = 100.0;
  }
  sl.full_min = s.log_y != 0 ? sl.min_log : sl.min_lin;
  sl.max_span = sl.full_max - sl.full_min;
  if (!counts_kind(kind)) {
    // The upper value is settled first because the lower one must stay min_gap below it. For FCS
    // with a linear scale and a maximum of 5, the lower value can reach 4.998.
    sl.upper = clamp_high(s.maxcnt.value(), sl.full_min + sl.min_gap, sl.full_max);
    s.maxcnt.set_value(sl.upper);
    const double lower = s.log_y != 0 ? s.lbline.value() : s.bline.value();
    sl.lower = clamp_high(lower, sl.full_min, sl.upper - sl.min_gap);
  } else {
    // On a log scale a maximum of 1 becomes 3, the minimum 1 plus the gap of 2, and the lower
    // value can then only be 1.
    const uint32_t upper = qd::limlu(s.maxcnt.count(), count_of(sl.full_min + sl.min_gap), count_of(sl.full_max));
    s.maxcnt.set_count(upper);
    const uint32_t lower = s.log_y != 0 ? s.lbline.count() : s.bline.count();
    sl.upper = upper;
    sl.lower = qd::limlu(lower, count_of(sl.full_min), count_of(upper - sl.min_gap));
  }
  // Bit value 2 of axis_rev reverses Y; hst_hslide_range uses bit value 1 for X.
  sl.direction = (s.axis_rev & 2) != 0 ? -1 : 1;
}

// Derives the X slide's limits from the block and the time axis, then fits the scale's range into
// them and writes it back. Without a usable time axis (FILDA) or bin time (MCS, MCS_TA) it returns
// before the scale is touched.
void hst_hslide_range(int kind, const hst_par_block& b, const TimeAxis& axis, bool evt, ext_slide& sl,
                      scale_par& s) {
  // Must be read before the switch replaces the limits. A window that showed its whole range then
  // shows the whole new range, rather than a cut-out, when the time axis or bin time changes.
  const bool whole = (kind == kFildaWnd || kind == kMcsWnd || kind == kMcstaWnd) && full_view(sl);
  switch (kind) {
    case kFcsWnd:
      // A log axis cannot start at zero, so it gets a small positive minimum.
      sl.full_min = s.x_log != 0 ? (evt ? 1e-5 : 0.001) : 0.0;
      sl.full_max = qd::RoundFraction(static_cast<double>(b.time_par) * 1000.0, 10000);
      sl.increment = 1.0;
      sl.min_gap = evt ? 0.001 : 1.0;
      sl.precision = evt ? 5 : 3;
      break;
    case kFidaWnd:
      // The maximum is not set here: it grows with the data through extend_fida_x_range.
      sl.full_min = 0.0;
      sl.increment = sl.min_gap = 1.0;
      sl.precision = 0;
      break;
    case kFildaWnd:
      if (axis.points <= 0 || axis.step == 0.0) return;
      sl.full_max = axis.last * axis.mult;
      // On a log axis the range starts one point's share of the whole range above zero.
      sl.full_min = s.x_log != 0 ? sl.full_max / axis.points : axis.first * axis.mult;
      sl.increment = sl.min_gap = axis.step;
      sl.precision = get_precision(axis.step);
      break;
    case kMcsWnd:
    case kMcstaWnd: {
      const double bin = bin_time(b);
      if (!(bin > 0.0)) return;
      sl.full_min = bin;
      // MCS spans about 1000 bins. For MCS_TA, bits 3 to 5 of the mode give the exponent: mode
      // 0x26 holds 4 there, hence 4^4 = 256 bins.
      sl.full_max = kind == kMcsWnd ? qd::RoundFraction(bin * 1000.0, 10000)
                                    : std::ldexp(bin, 2 * ((b.mode >> 3) & 7));  // 4^n bins
      sl.increment = sl.min_gap = bin;
      sl.precision = get_precision(bin);
      if (kind == kMcstaWnd)
        sl.number_format = sl.lower >= kMcstaFloatingFrom ? kSlideFormatWithPrecision : ui::kFormatEngineering;
      break;
    }
    default:
      return;
  }
  sl.max_span = sl.full_max - sl.full_min;
  if (whole) {
    sl.lower = sl.full_min;
    sl.upper = sl.full_max;
  } else {
    // As for Y, the upper value is fixed first and the lower one kept at least min_gap below it.
    sl.upper = clamp_high(s.x_last.value(), sl.full_min + sl.min_gap, sl.full_max);
    sl.lower = clamp_high(s.x_first.value(), sl.full_min, sl.upper - sl.min_gap);
  }
  s.x_first.set_value(sl.lower);
  s.x_last.set_value(sl.upper);
  sl.direction = (s.axis_rev & 1) != 0 ? -1 : 1;
}

double fida_x_range(int64_t count) {
  count = std::max(count, kFidaMinCount);
  int64_t p = 1;
  while (count / p >= 10) p *= 10;
  const int t = tenths_above(count, p);
  // t = 0 and t = 10 are whole decades; between them ceil(10^(t/10)) of the decade.
  const double r = t == 10 ? static_cast<double>(p) * 10.0
                           : static_cast<double>(p) * std::ceil(t == 0 ? 1.0 : std::pow(10.0, t / 10.0));
  return std::max(r, 10.0);
}

// The slide leads here and the scale follows, the reverse of hst_hslide_range. Ends beyond the
// full range are pulled back before they are stored.
void hst_hslide_moved(ext_slide& sl, scale_par& s) {
  if (sl.lower < sl.full_min) sl.lower = sl.full_min;
  if (sl.upper > sl.full_max) sl.upper = sl.full_max;
  s.x_last.set_value(sl.upper);
  s.x_first.set_value(sl.lower);
}

// Moves the end of the MCS range to time `t`, in seconds, and limits how many bins stay in view.
// With 1 ms bins and t = 5, a running measurement shows 4 to 5 s; an ended one shows everything
// from 0.001 s.
void mcs_x_follow(double t, bool running, ext_slide& sl, scale_par& s) {
  if (!(sl.full_min > 0.0)) return;  // no bin time yet: nothing to count bins in
  sl.full_max = sl.upper = t;
  sl.max_span = sl.full_max - sl.full_min;
  s.x_last.set_value(t);
  const double cap = (running ? kRunningBins : kEndedBins) * sl.full_min;
  // The whole range, when it fits, starts exactly at its minimum, so that it counts as full view.
  sl.lower = t - sl.full_min <= cap ? sl.full_min : t - cap;
  s.x_first.set_value(sl.lower);
}

// Works out what the graph's X axis should show without touching the graph. `valid` is set only at
// the end of a successful path, so an unusable axis or bin time makes set_hst_x_axis leave the
// graph alone.
XAxisView hst_x_axis_view(int kind, const ext_slide& sl, const TimeAxis& axis) {
  XAxisView v;
  v.min = sl.lower;
  v.max = sl.upper;
  switch (kind) {
    case kFildaWnd: {
      if (axis.points <= 0 || axis.step == 0.0 || axis.mult == 0.0) return v;
      v.points = true;
      // Rounding to the nearest point absorbs floating-point error in the division; truncation
      // could land one point too low.
      v.first = static_cast<int32_t>(std::lround((sl.lower - sl.full_min) / axis.step));
      v.last = static_cast<int32_t>(std::lround((sl.upper - sl.full_min) / axis.step));
      // The limits are rebuilt from the point numbers, so they fall on whole points, and are
      // divided by the multiplier to return to the main axis's unscaled units.
      v.min = v.first * axis.step / axis.mult;
      v.max = v.last * axis.step / axis.mult;
      // The whole range is labelled with the main graph's precision, a cut-out with that of the
      // slide.
      v.precision = full_view(sl) ? axis.prec : sl.precision;
      v.valid = true;
      return v;
    }
    case kFidaWnd:
      v.points = true;
      v.first = static_cast<int32_t>(sl.lower);
      v.last = static_cast<int32_t>(sl.upper);
      break;
    case kMcsWnd:
    case kMcstaWnd:
      if (!(sl.full_min > 0.0)) return v;
      v.points = true;
      // Points count from 0 at the slide's minimum, which is one bin. With 1 ms bins a lower value
      // of 4 ms is point 3.
      v.first = static_cast<int32_t>(std::lround((sl.lower - sl.full_min) / sl.full_min));
      v.last = static_cast<int32_t>(std::lround((sl.upper - sl.full_min) / sl.full_min));
      // The graph reaches one bin beyond the slide's upper value.
      if (kind == kMcsWnd) v.max += sl.increment;
      break;
    default:
      break;
  }
  if (kind == kMcstaWnd) {
    const bool floating = sl.lower >= kMcstaFloatingFrom;
    v.format = floating ? ui::kFormatFloating : ui::kFormatEngineering;
    v.precision = floating ? -1 : kMcstaEngineeringPrecision;
  } else {
    v.format = sl.upper > kScientificAbove ? ui::kFormatScientific : ui::kFormatFloating;
  }
  v.valid = true;
  return v;
}

// Below 10 counts there is one division per count, so a span of 7 gives 7. A zero or negative span
// still gives 1.
int mt_y_divisions(int64_t range) {
  if (range >= 100) return 10;
  if (range >= 10) return -1;
  return static_cast<int>(std::max<int64_t>(range, 1));
}

// ---- Slide and axis calls ----

void init_hst_vslide(int kind) {
  if (!hst_kind(kind)) return;
  ext_slide& sl = vslide_of(kind);
  slide_controls(sl, kind, HSTWND_VSLIDE_HI, HSTWND_VSLIDE_LO, HSTWND_VVAL_HI, HSTWND_VVAL_LO, 3,
                 counts_kind(kind) ? update_mt_yscale : update_hst_yscale);
  // Must follow slide_controls, which clears the record, and precede set_slide_values, which takes
  // the finished limits.
  hst_vslide_constants(kind, sl);
  set_slide_values(&sl);
}

// Connects the controls only. The range is supplied later by update_HST_Hslide, because it depends
// on the parameters and the time axis.
void init_hst_hslide(int kind) {
  if (!hst_kind(kind)) return;
  slide_controls(hslide_of(kind), kind, HSTWND_HSLIDE_HI, HSTWND_HSLIDE_LO, HSTWND_HVAL_HI, HSTWND_HVAL_LO, 7,
                 update_hst_X_scale);
}

// Carries a changed scale to the slide; update_hst_yscale and update_mt_yscale carry a moved slide
// back to the scale.
void update_HST_Vslide(int kind) {
  if (!hst_kind(kind)) return;
  ext_slide& sl = vslide_of(kind);
  scale_par& s = scale_of(kind);
  hst_vslide_range(kind, sl, s);
  if (counts_kind(kind))
    set_y_incr(kind, kIncrKeepPanel | kIncrHistogram, static_cast<int64_t>(sl.upper), static_cast<int64_t>(sl.lower),
               s.count_ceiling.count());
  set_slide_values(&sl);
}

void update_HST_Hslide(int kind) {
  if (!hst_kind(kind)) return;
  ext_slide& sl = hslide_of(kind);
  // The FIDA maximum has to grow before the range rule runs, as the rule takes it from the slide.
  // The second argument limits the call to the slide record; the lines below bring the scale into
  // line.
  if (kind == kFidaWnd) {
    const int32_t n = find_fida_max_points();
    if (n > sl.full_max) extend_fida_x_range(n, 1);
  }
  hst_hslide_range(kind, HSTpar[block_of(kind)], main_time_axis(), evt_module != 0, sl, scale_of(kind));
  set_slide_values(&sl);
}

void update_hst_xscale(int kind) {
  if (!hst_kind(kind)) return;
  hst_hslide_moved(hslide_of(kind), scale_of(kind));
  set_hst_x_axis(window_of(kind).panel, kind);
  refresh_info(kind);
}

// The slide's callback has no argument, so the active window decides which histogram is updated.
void update_hst_X_scale() {
  if (active_wnd != nullptr) update_hst_xscale(active_wnd->kind);
}

void update_hst_yscale() {
  if (active_wnd == nullptr) return;
  const int kind = active_wnd->kind;
  if (!hst_kind(kind) || counts_kind(kind)) return;
  const ext_slide& sl = vslide_of(kind);
  scale_par& s = scale_of(kind);
  s.maxcnt.set_value(sl.upper);
  (s.log_y != 0 ? s.lbline : s.bline).set_value(sl.lower);
  // A limit chosen by hand ends the automatic maximum; otherwise the next X change could replace
  // it.
  s.auto_max = 0;
  set_y_range(window_of(kind), sl.lower, sl.upper);
  // The fields are written as doubles, so they are left alone while the panel shows a window with
  // another data type.
  if (dpar_shows_values()) show_scale_fields(s, sl.upper, sl.lower);
  refresh_info(kind);
}

void update_mt_yscale() {
  if (active_wnd == nullptr || !counts_kind(active_wnd->kind)) return;
  const int kind = active_wnd->kind;
  const ext_slide& sl = vslide_of(kind);
  scale_par& s = scale_of(kind);
  // A slide that went beyond the ceiling takes the ceiling with it. Otherwise hst_vslide_range,
  // which reads the ceiling, would pull the slide back at its next update.
  if (sl.whole_counts != 0 && static_cast<double>(s.count_ceiling.count()) < sl.full_max)
    s.count_ceiling.set_count(count_of(sl.full_max));
  s.maxcnt.set_count(count_of(sl.upper));
  (s.log_y != 0 ? s.lbline : s.bline).set_count(count_of(sl.lower));
  s.auto_max = 0;
  if (dpar_visible != 0) show_scale_fields(s, s.maxcnt.count(), count_of(sl.lower));
  // Runs after the scale is stored, since the number of divisions comes from the scale while the
  // limits come from the slide.
  set_mt_yscale(kind);
  refresh_info(kind);
}

void set_mt_yscale(int kind) {
  if (!counts_kind(kind)) return;
  const graph_window& w = window_of(kind);
  ui::AxisSettings a;
  // The current settings are read first so that changing the divisions keeps the rest of the axis
  // as it was.
  if (ui::get_axis(w.panel, w.graph_ctrl, ui::kAxisLeftY, &a) == 0) {
    a.divisions = mt_y_divisions(count_span(scale_of(kind)));
    (void)ui::set_axis(w.panel, w.graph_ctrl, ui::kAxisLeftY, a);
  }
  const ext_slide& sl = vslide_of(kind);
  set_y_range(w, sl.lower, sl.upper);
}

// Applies the slide's X range to the graph and then adapts what depends on it: the FCS plots, or
// the automatic Y maximum of the other kinds. The slide must be up to date before the call.
void set_hst_x_axis(int panel, int kind) {
  if (!hst_kind(kind)) return;
  graph_window& w = window_of(kind);
  const XAxisView v = hst_x_axis_view(kind, hslide_of(kind), main_time_axis());
  if (!v.valid) return;
  // Stored before the maximum search below, which receives this window record.
  if (v.points) {
    w.hst_first = v.first;
    w.hst_last = v.last;
  }
  ui::AxisSettings a;
  if ((v.format != 0 || v.precision != kKeepPrecision) && ui::get_axis(panel, w.graph_ctrl, ui::kAxisX, &a) == 0) {
    if (v.format != 0) a.format = v.format;
    if (v.precision != kKeepPrecision) a.precision = v.precision;
    (void)ui::set_axis(panel, w.graph_ctrl, ui::kAxisX, a);
  }
  set_x_range(w, panel, v.min, v.max);
  scale_par& s = scale_of(kind);
  if (kind == kFcsWnd) {
    // The drawn FCS points depend on the X range under log X and an automatic maximum.
    if ((s.x_log != 0 || s.auto_max != 0) && measure_data_available != 0) {
      delete_hst_plots(kFcsWnd, 0, 0);
      // Asks for the deleted curves to be drawn again; during a measurement no request is made
      // here.
      if (measure_in_progress == 0) redisplay = 1 << kFcsWnd;
    }
    return;
  }
  if (s.auto_max == 0) return;
  const double m = find_hst_trace_max(kind, &w);
  // Without a positive maximum, for instance with no counts in view, the Y scale stays as it is.
  if (!(m > 0.0)) return;
  if (counts_kind(kind)) {
    // Compared as whole counts, so a difference that vanishes in the conversion does not trigger a
    // new scale.
    if (count_of(m) != s.maxcnt.count()) upgrade_mt_max_count(kind, count_of(m));
  } else if (m != s.maxcnt.value()) {
    upgrade_hst_max_count(kind, m);
  }
}

// The larger of the longest counted active trace and the slide's present maximum, so the result
// does not shrink the range. Without such a trace 100 stands in for the length.
int32_t find_fida_max_points() {
  int32_t n = -1;
  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = trace_of(kFidaWnd, i);
    if (t.active != 0 && t.npoints < kFidaMaxPoints) n = std::max(n, t.npoints);
  }
  if (n < 0) n = static_cast<int32_t>(kFidaMinCount);
  // The maximum is a double and is clamped to the 32-bit range first, because converting a larger
  // value would be undefined.
  return std::max(n, static_cast<int32_t>(std::clamp(hslide_of(kFidaWnd).full_max, 0.0, 2147483647.0)));
}

// Lengthens the FIDA range when `count` exceeds it. A maximum of 100 and a count of 250 give 300.
// A nonzero `range_only` stops after the slide record, leaving scale, slider and graph to the
// caller.
void extend_fida_x_range(int32_t count, int range_only) {
  ext_slide& sl = hslide_of(kFidaWnd);
  if (!(count > sl.full_max)) return;
  const double r = fida_x_range(count);
  if (r > sl.full_max) {
    sl.full_max = r;
    sl.upper = r;
  }
  if (range_only != 0) return;
  scale_par& s = scale_of(kFidaWnd);
  sl.max_span = sl.full_max - sl.full_min;
  s.x_last.set_value(r);
  // Taken from the stored scale and limited against the new upper end, so the start of the view is
  // kept when it still fits.
  sl.lower = clamp_high(s.x_first.value(), sl.full_min, sl.upper - sl.min_gap);
  s.x_first.set_value(sl.lower);
  set_slide_values(&sl);
  graph_window& w = window_of(kFidaWnd);
  w.hst_first = static_cast<int32_t>(sl.lower);
  w.hst_last = static_cast<int32_t>(sl.upper);
  set_x_range(w, w.panel, w.hst_first, w.hst_last);
}

// Time covered by the longest active MCS trace, in seconds: 500 points with a bin time of 1 ms
// give 0.5. With no active trace 1000 bins are assumed; an active but empty one gives 0.
double get_mt_time_range() {
  int32_t n = -1;
  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = trace_of(kMcsWnd, i);
    if (t.active != 0) n = std::max(n, t.npoints);
  }
  return (n < 0 ? kRunningBins : n) * bin_time(HSTpar[kHstMcs]);
}

// Order matters: mcs_x_follow updates the slide record, which both the sliders and the graph axis
// are then drawn from.
void update_mt_x_range(double t) {
  ext_slide& sl = hslide_of(kMcsWnd);
  mcs_x_follow(t, collecting(), sl, scale_of(kMcsWnd));
  set_slide_values(&sl);
  set_hst_x_axis(window_of(kMcsWnd).panel, kMcsWnd);
}

}  // namespace tpxm
