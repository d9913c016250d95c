// The count scale of the display windows: increments, the maximum and its lower limits kept
// consistent with the ceiling and the window's slider, and the precision of double values.
#include "app/datadisplay/count_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/shell/extended_slider.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr int k3dKind = 1;          // curve windows of 3D data
constexpr int kFirstHstKind = 2;    // FCS; FIDA, FILDA, MCS, MCS_TA follow
// This run of count kinds crosses from the histogram family into the moment family, so tests for a
// count window compare with kFirstMomKind inclusively (5, 6 and 7). The histogram and moment kinds
// outside it hold real values.
constexpr int kFirstCountHst = 5;   // MCS; MCS_TA and M0 follow
constexpr int kFirstMomKind = 7;    // M0; M1, M2 follow
constexpr int kLastMomKind = 9;
constexpr int kFirstMomRecord = 15;  // grdata record of the M0 window

bool hst_kind(int kind) { return kind >= kFirstHstKind && kind < kFirstMomKind; }
bool mom_kind(int kind) { return kind >= kFirstMomKind && kind <= kLastMomKind; }

// 10^p for p in 0..18.
int64_t pow10i(int p) {
  int64_t v = 1;
  for (int i = 0; i < p; ++i) v *= 10;
  return v;
}

// The vertical slider and the scale record of histogram or moment window kind `kind`.
ext_slide& slider_of(int kind) {
  // The kind must be 2 to 9: anything that is not a histogram kind is taken as a moment kind, so
  // kind 0 would give index -7 and read outside the array. scale_of and window_of rely on the same
  // condition.
  return hst_kind(kind) ? hst_vslide[static_cast<size_t>(kind - kFirstHstKind)]
                        : mom_vslide[static_cast<size_t>(kind - kFirstMomKind)];
}
scale_par& scale_of(int kind) {
  return hst_kind(kind) ? HSTpar[static_cast<size_t>(kind - kFirstHstKind)].disp
                        : MOMpar[kind - kFirstMomKind].scale;
}
graph_window& window_of(int kind) {
  // The two families lie in separate stretches of grdata: kind 2 maps to kFirstHistWindow, kinds
  // 7, 8 and 9 to records 15, 16 and 17.
  return grdata[static_cast<size_t>(hst_kind(kind) ? kFirstHistWindow + kind - kFirstHstKind
                                                   : kFirstMomRecord + kind - kFirstMomKind)];
}

// The panel shows window `w`.
bool shown(const graph_window* w) { return dpar_visible != 0 && w == active_wnd; }

void show_count(int ctrl, uint32_t v) { (void)ui::set_ctrl_val(dpar_panel, ctrl, static_cast<double>(v)); }

// The linear and the logarithmic lower limit are stored side by side, and log_y picks the one that
// bounds the scale. A caller that changes log_y has to store it before asking here.
uint32_t lower_in_force(const scale_par& s) { return s.log_y != 0 ? s.lbline.count() : s.bline.count(); }

// The slider's vertical range becomes the window graph's manual Y range.
void slider_range(int kind) {
  // The slider is updated first because its lower and upper bounds are read just below; in the
  // other order the graph would get the range from before the change.
  if (kind < kFirstMomKind)
    update_HST_Vslide(kind);
  else
    update_MOM_Vslide(kind);
  const ext_slide& sl = slider_of(kind);
  const graph_window& w = window_of(kind);
  (void)ui::set_axis_range(w.panel, w.graph_ctrl, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, sl.lower,
                           sl.upper);
}

// The Y axis of window kind `kind`'s graph mapped logarithmically or linearly. Set after the
// slider's range, since the graph maps logarithmically only over a positive range.
void set_y_mapping(int kind, bool log) {
  const graph_window& w = window_of(kind);
  // The current settings are read, changed in one field and written back, so the axis keeps its
  // other attributes. If the read fails the axis is left as it is, rather than being overwritten
  // with defaults.
  ui::AxisSettings a;
  if (ui::get_axis(w.panel, w.graph_ctrl, ui::kAxisLeftY, &a) != 0) return;
  a.log = log;
  (void)ui::set_axis(w.panel, w.graph_ctrl, ui::kAxisLeftY, a);
}

void set_slider_incr(ext_slide& sl, int64_t inc, bool when_changed) {
  const double v = static_cast<double>(inc);
  // With when_changed an equal increment skips the slider update; without it set_slide_values runs
  // even if the step is the same.
  if (when_changed && sl.increment == v) return;
  sl.increment = v;
  set_slide_values(&sl);
}

// A handle of 0 or below means there is no panel, so two unset handles that happen to be equal do
// not count as the full variant.
bool full_variant() { return dpar_panel > 0 && dpar_panel == dpar3_panel; }
// A window without a 3D display record is treated as style 0, the one drawn as curves, and so
// needs no colour map.
int style_of(const graph_window& w) { return w.style3d != nullptr ? w.style3d->style : 0; }

double read_value(int panel, int ctrl) {
  // Starting from 0 gives the callers a defined value when the control's read stores nothing.
  double v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

// The colour map and its bar follow the scale while the full variant shows a window drawn in
// colours (intensity image or surface).
void colours_follow(graph_window& w) {
  if (!full_variant() || style_of(w) == 0) return;
  // The map values come first, since the bar is drawn from them.
  set_style_attrs(&w);
  RefreshColorScale(&w);
}

// A count limited to lo .. hi - 2 (at least lo), in 64 bits so that a small maximum cannot wrap.
uint32_t below_maximum(double value, uint32_t lo, uint32_t maxcnt) {
  // With a maximum of 1 and lo 0 the subtraction gives -1, which the max lifts to 0; in 32
  // unsigned bits it would be 4294967295 and limit nothing. With a maximum of 100 an entry of 150
  // becomes 98.
  const int64_t top = std::max<int64_t>(static_cast<int64_t>(maxcnt) - 2, lo);
  return static_cast<uint32_t>(std::clamp<int64_t>(count_of(value), lo, top));
}

// The commit of a lower limit of a curve window: the linear one from 0 or the logarithmic one
// from 1, below the maximum. The limit in force asks for a redisplay; the other, on the surface
// style, for no completion.
void curve_lower_commit(int panel, int control, graph_window& w, bool log_limit, DparWork& work) {
  scale_par& s = *w.scale;
  const uint32_t v = below_maximum(read_value(panel, control), log_limit ? 1 : 0, s.maxcnt.count());
  (log_limit ? s.lbline : s.bline).set_count(v);
  // The limited value goes back to the control, so the panel shows what was stored and not what
  // was typed.
  PanelWriter(panel).value(control, static_cast<double>(v));
  set_y_incr(w.kind, s.log_y, s.maxcnt.count(), v, s.count_ceiling.count());
  if ((s.log_y != 0) == log_limit)
    dpar_redisplay = 1;
  else if (full_variant() && style_of(w) == 2)
    work.full = false;
  colours_follow(w);
}

// The commit of a count-scale control on a curve window (kinds 0 and 1).
void curve_commit(int panel, int control, graph_window& w, DparWork& work) {
  scale_par& s = *w.scale;
  const int kind = w.kind;
  const PanelWriter out(panel);
  switch (control) {
    case DPAR_SCALE:
      dpar_redisplay = 1;
      // The new mapping is stored before the increments are worked out, because lower_in_force and
      // the flags passed on both depend on it.
      s.log_y = static_cast<int32_t>(read_value(panel, control));
      set_y_incr(kind, s.log_y, s.maxcnt.count(), lower_in_force(s), s.count_ceiling.count());
      colours_follow(w);
      break;
    case DPAR_MAXCNT:
      // The result is 0 when the maximum is unchanged, so entering the same number again neither
      // redisplays nor switches automatic scaling off.
      dpar_redisplay = upgrade_max_count(count_of(read_value(panel, control)), 0, nullptr);
      if (dpar_redisplay == 1) {
        // Automatic scaling has two homes: the 3D display record while the full panel variant is
        // in use, the scale record otherwise. The DPAR_ASCALE case makes the same choice, and the
        // two have to stay in step.
        if (full_variant() && w.style3d != nullptr)
          w.style3d->ascale = 0;
        else
          s.auto_max = 0;
        out.value(DPAR_ASCALE, 0);
      }
      break;
    case DPAR_BLINE:
    case DPAR_LBLINE:
      curve_lower_commit(panel, control, w, control == DPAR_LBLINE, work);
      break;
    case DPAR_ASCALE: {
      const int v = static_cast<int>(read_value(panel, control));
      if (full_variant() && w.style3d != nullptr)
        w.style3d->ascale = v;
      else
        s.auto_max = static_cast<int16_t>(v);
      // Switching automatic scaling on needs a redisplay to find the new maximum; switching it off
      // keeps the current scale and asks for no completion.
      if (v != 0) {
        work.reason = -1;
        dpar_redisplay = 1;
      } else {
        work.full = false;
      }
      break;
    }
    default:
      break;
  }
}

// The commit of a count-scale control on a histogram or moment window (kinds 2 to 9).
void histogram_commit(int panel, int control, int kind, DparWork& work) {
  scale_par& s = scale_of(kind);
  const ext_slide& sl = slider_of(kind);
  // Count windows keep their limits as whole numbers through count() and set_count(), the others
  // as doubles through value() and set_value(). Each case below branches on this, and a record
  // must be read in the form it was written in.
  const bool counts = kind >= kFirstCountHst && kind <= kFirstMomKind;
  const PanelWriter out(panel);
  // The cases below update the slider, the graph and the plots themselves, so the full completion
  // is not asked for.
  work.full = false;
  // The increments of a count window, then the slider's range, when the limit is the one in force.
  const auto follow = [&](uint32_t lower) {
    if (counts) set_y_incr(kind, s.log_y + kIncrHistogram, s.maxcnt.count(), lower, s.count_ceiling.count());
    slider_range(kind);
  };
  switch (control) {
    case DPAR_SCALE:
      dpar_redisplay = 1;
      s.log_y = static_cast<int32_t>(read_value(panel, control));
      if (counts) {
        set_y_incr(kind, s.log_y + kIncrHistogram, s.maxcnt.count(), lower_in_force(s), s.count_ceiling.count());
        if (kind < kFirstMomKind)
          set_mt_yscale(kind);
        else
          set_m0_yscale(kind);
        // The maximum is taken from the record after the Y scale was set, so the control shows
        // whatever value is then in force.
        out.value(DPAR_MAXCNT, static_cast<double>(s.maxcnt.count()));
      }
      slider_range(kind);
      // This has to stay behind slider_range: the switch to a logarithmic axis needs the positive
      // range to be there already.
      set_y_mapping(kind, s.log_y != 0);
      break;
    case DPAR_MAXCNT:
      if (counts)
        upgrade_mt_max_count(kind, count_of(read_value(panel, control)));
      else
        upgrade_hst_max_count(kind, read_value(panel, control));
      // Unlike on a curve window, committing a maximum here ends automatic scaling even if the
      // number did not change.
      s.auto_max = 0;
      out.value(DPAR_ASCALE, 0);
      break;
    case DPAR_BLINE:
      if (counts) {
        // The limit stays between the slider's linear minimum and min_gap below the maximum, so
        // the two ends of the scale cannot meet.
        const uint32_t v = qd::limlu(count_of(read_value(panel, control)), count_of(sl.min_lin),
                                     count_of(s.maxcnt.count() - sl.min_gap));
        s.bline.set_count(v);
        out.value(control, static_cast<double>(v));
        // A limit for the mapping that is not in use is only stored; the slider and the graph take
        // it up when the mapping is switched.
        if (s.log_y == 0) follow(v);
      } else {
        s.bline.set_value(qd::limd(read_value(panel, control), sl.min_lin, s.maxcnt.value() - sl.min_gap));
        out.value(control, s.bline.value());
        if (s.log_y == 0) slider_range(kind);
      }
      break;
    case DPAR_LBLINE:
      if (counts) {
        // A logarithmic lower limit of a count window is at least 1.
        const uint32_t low = std::max<uint32_t>(count_of(sl.min_log), 1);
        // The outer max holds the limit at `low` even when the maximum is so small that maximum
        // minus gap falls below it. A logarithmic scale has no place for 0.
        const uint32_t v = std::max(
            qd::limlu(count_of(read_value(panel, control)), low, count_of(s.maxcnt.count() - sl.min_gap)), low);
        s.lbline.set_count(v);
        out.value(control, static_cast<double>(v));
        if (s.log_y != 0) follow(v);
      } else {
        // As in the count branch, the lower bound wins over the upper one, which keeps the limit
        // at min_log or above when the maximum comes close to it.
        const double v =
            std::max(qd::limd(read_value(panel, control), sl.min_log, s.maxcnt.value() - sl.min_gap), sl.min_log);
        s.lbline.set_value(v);
        out.value(control, v);
        if (s.log_y != 0) slider_range(kind);
      }
      break;
    case DPAR_ASCALE:
      s.auto_max = static_cast<int16_t>(read_value(panel, control));
      if (s.auto_max != 0) {
        if (kind < kFirstMomKind) {
          // The old plots go before the traces are drawn again, otherwise both would stand in the
          // graph. Switching automatic scaling off leaves the plots alone.
          delete_hst_plots(kind, 0, 0);
          display_hst_traces(kind);
        } else {
          delete_mom_plots(kind, 0, 0);
          display_mom_traces(kind);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

// The result says whether the control belongs to the count scale, not whether something changed:
// with no active window, or one of another kind, the event still counts as handled. False is left
// for foreign controls, with `work` untouched.
bool count_scale_commit(int panel, int control, DparWork& work) {
  if (control != DPAR_SCALE && control != DPAR_MAXCNT && control != DPAR_BLINE && control != DPAR_LBLINE &&
      control != DPAR_ASCALE)
    return false;
  graph_window* const w = active_wnd;
  if (w == nullptr) return true;
  if (w->kind <= k3dKind) {
    if (w->scale != nullptr) curve_commit(panel, control, *w, work);
  } else if (hst_kind(w->kind) || mom_kind(w->kind)) {
    histogram_commit(panel, control, w->kind, work);
  }
  return true;
}

// The fraction is cut off (7.9 gives 7) and values outside the range stop at its ends. The checks
// are needed because converting an out-of-range double to an unsigned integer is undefined in C++.
uint32_t count_of(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

// The step is a tenth of the range's decade, or half the decade when the range is well into it.
// 150 gives 10, 250 gives 50 (250 > 204.17), 7 gives 1. From 10000 upwards only powers of ten
// occur: 20000 gives 1000. The limit of 18 on p keeps the power within 64 bits.
int64_t calc_y_incr(int64_t range) {
  if (range <= 0) return 1;
  // p: the decade of the range, from its digits; f > 0.31 when the range passes 10^p x 10^0.31.
  int p = 0;
  while (p < 18 && range >= pow10i(p + 1)) ++p;
  constexpr double kTenTo031 = 2.0417379446695297;  // 10^0.31
  const bool five = p <= 3 && static_cast<double>(range) > static_cast<double>(pow10i(p)) * kTenTo031;
  const int64_t r = p >= 1 ? (five ? 5 : 1) * pow10i(p - 1) : 0;
  return r == 0 ? 1 : r;
}

// Each end of the scale gets a step fitting the room it has. With ceiling 65535, maximum 65000 and
// lower limit 30, the headroom of 535 gives the maximum a step of 50, and the 30 counts below give
// the lower limit 5. Signed 64-bit parameters let the differences go negative, which the tests
// then reject.
void set_y_incr(int kind, int flags, int64_t maximum, int64_t lower, int64_t ceiling) {
  const int64_t head = ceiling - maximum, range = maximum - lower;
  const int64_t inc_max = head > 0 && head < range ? calc_y_incr(head) : range > 0 ? calc_y_incr(range) : 1;
  const int64_t inc_low = lower > 0 && lower < range ? calc_y_incr(lower) : inc_max;
  if (dpar_visible != 0 && (flags & kIncrKeepPanel) == 0) {
    (void)ui::set_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrIncrValue, static_cast<double>(inc_max));
    (void)ui::set_ctrl_attr(dpar_panel, (flags & kIncrLog) != 0 ? DPAR_LBLINE : DPAR_BLINE, ui::kAttrIncrValue,
                            static_cast<double>(inc_low));
  }
  // One slider serves both limits, so it takes the finer step, 5 in the example above.
  const int64_t inc = std::min(inc_low, inc_max);
  if ((flags & kIncrHistogram) == 0) {
    // A curve window's step goes to the active graph's own slider, or to the 2D slider while that
    // display is active. With only the 3D display on, no slider is set.
    if (disp3d == 0 && dis2d_active == 0)
      set_slider_incr(grvslide[active_gr->wnd_no.index()], inc, true);
    else if (dis2d_active != 0)
      set_slider_incr(gr2d_vslide, inc, true);
  } else if (hst_kind(kind) || mom_kind(kind)) {
    set_slider_incr(slider_of(kind), inc, false);
  }
}

// A null `window` means the active graph. The result is 1 when the scale was set, 0 when there is
// no scale or the value is already in force; `force` carries the update through even for an equal
// value.
int upgrade_max_count(uint32_t value, int force, graph_window* window) {
  graph_window* const w = window != nullptr ? window : active_gr;
  if (w == nullptr || w->scale == nullptr) return 0;
  scale_par& s = *w->scale;
  if (value == s.maxcnt.count() && force == 0) return 0;
  // Only a call for the active graph can raise the ceiling, and only for 3D data or, with
  // ulong_2Ddisp set, for kind 0. Otherwise the ceiling wins: 70000 against 65535 becomes 65535.
  if (window == nullptr && (active_gr->kind == k3dKind || (active_gr->kind == 0 && ulong_2Ddisp != 0)) &&
      value > s.count_ceiling.count())
    s.count_ceiling.set_count(value);
  const uint32_t ceiling = s.count_ceiling.count();
  // The floor of 2 matters below: maxcnt - 2 is unsigned and would wrap for 0 or 1.
  const uint32_t maxcnt = qd::limlu(value, 2, std::max<uint32_t>(ceiling, 2));
  s.maxcnt.set_count(maxcnt);
  const bool on_panel = shown(w);
  if (on_panel) show_count(DPAR_MAXCNT, maxcnt);
  // A lower limit is only ever pulled down by the new maximum: with a maximum of 100, a limit of
  // 150 becomes 98 and one of 20 stays.
  const uint32_t bline = std::min(s.bline.count(), maxcnt - 2);
  if (bline != s.bline.count()) {
    s.bline.set_count(bline);
    if (on_panel) show_count(DPAR_BLINE, bline);
  }
  // The logarithmic limit has to stay at 1 or above, so at the smallest maximum of 2 the scale
  // runs from 1 to 2.
  const uint32_t lbline = std::max<uint32_t>(std::min(s.lbline.count(), maxcnt - 2), 1);
  if (lbline != s.lbline.count()) {
    s.lbline.set_count(lbline);
    if (on_panel) show_count(DPAR_LBLINE, lbline);
  }
  // The increments are derived from the limits, so they follow once both have been corrected.
  if (w == active_wnd) set_y_incr(active_wnd->kind, s.log_y, maxcnt, lower_in_force(s), ceiling);
  if (w->kind == k3dKind && w->style3d != nullptr) {
    const int style = w->style3d->style;
    if (style == 0) {
      update_3dtrace(w, T3D_GEOMETRY, 0);
    } else {
      // The colour map is spread over the count scale and is stale after a new maximum. If the
      // panel shows this window its controls and bar are renewed too; otherwise only the map is
      // worked out, since the panel belongs to another window.
      if (on_panel) {
        set_style_attrs(w);
        RefreshColorScale(w);
      } else {
        init_intense_color_variables(w);
      }
      if (style == 2 && w == active_wnd) {
        (void)plat::ogl::set_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrZMax, static_cast<double>(maxcnt));
        (void)plat::ogl::set_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrZMin,
                                       static_cast<double>(lower_in_force(s)));
      }
    }
  }
  return 1;
}

// The version for real-valued limits; kinds outside the histogram and moment windows are ignored.
// The maximum is held inside the slider's full range, and both lower limits are then moved to at
// least min_gap below it.
void upgrade_hst_max_count(int kind, double value) {
  if (!hst_kind(kind) && !mom_kind(kind)) return;
  ext_slide& sl = slider_of(kind);
  scale_par& s = scale_of(kind);
  const double maxcnt = qd::limd(value, sl.full_min + sl.min_gap, sl.full_max);
  s.maxcnt.set_value(maxcnt);
  s.bline.set_value(qd::limd(s.bline.value(), sl.min_lin, maxcnt - sl.min_gap));
  s.lbline.set_value(std::max(qd::limd(s.lbline.value(), sl.min_log, maxcnt - sl.min_gap), sl.min_log));
  if (shown(&window_of(kind))) {
    (void)ui::set_ctrl_val(dpar_panel, DPAR_MAXCNT, maxcnt);
    (void)ui::set_ctrl_val(dpar_panel, DPAR_BLINE, s.bline.value());
    (void)ui::set_ctrl_val(dpar_panel, DPAR_LBLINE, s.lbline.value());
  }
  // This comes last, when the maximum and both lower limits are stored, and runs whether or not
  // the panel shows the window.
  slider_range(kind);
}

// The whole-number counterpart of upgrade_hst_max_count, for kinds 5 to 7. Here a value above the
// ceiling raises the ceiling and the slider's full range with it instead of being cut; a smaller
// value later does not lower them again.
void upgrade_mt_max_count(int kind, uint32_t value) {
  if (kind < kFirstCountHst || kind > kFirstMomKind) return;
  ext_slide& sl = slider_of(kind);
  scale_par& s = scale_of(kind);
  if (value > s.count_ceiling.count()) {
    sl.full_max = value;
    s.count_ceiling.set_count(count_of(sl.full_max));
  }
  // This must follow the raise above, because full_max is the upper bound; with the old one a
  // larger value would be cut back.
  const uint32_t maxcnt = qd::limlu(value, count_of(sl.min_gap + sl.full_min), count_of(sl.full_max));
  s.maxcnt.set_count(maxcnt);
  const uint32_t top = count_of(maxcnt - sl.min_gap);
  s.bline.set_count(qd::limlu(s.bline.count(), count_of(sl.min_lin), top));
  s.lbline.set_count(std::max<uint32_t>(qd::limlu(s.lbline.count(), count_of(sl.min_log), top), 1));
  if (shown(&window_of(kind))) {
    // The increments, the slider's included, are renewed only while the panel shows this window.
    set_y_incr(kind, s.log_y + kIncrHistogram, maxcnt, lower_in_force(s), s.count_ceiling.count());
    show_count(DPAR_MAXCNT, maxcnt);
    show_count(DPAR_BLINE, s.bline.count());
    show_count(DPAR_LBLINE, s.lbline.count());
  }
  if (kind < kFirstMomKind) {
    update_HST_Vslide(kind);
    set_mt_yscale(kind);
  } else {
    update_MOM_Vslide(kind);
    set_m0_yscale(kind);
  }
}

// Lets a caller pass a double for either sort of window: kinds 5 to 7 get it as a whole count, so
// 99.8 becomes 99, the others keep the fraction.
void upgrade_hst_max(int kind, double value) {
  if (kind < kFirstCountHst || kind > kFirstMomKind)
    upgrade_hst_max_count(kind, value);
  else
    upgrade_mt_max_count(kind, count_of(value));
}

void dim_scale_y_ctrls(int flag) {
  const int dim = flag != 0 ? 1 : 0;
  for (int c : {DPAR_MAXCNT, DPAR_BLINE, DPAR_LBLINE}) (void)ui::set_ctrl_attr(dpar_panel, c, ui::kAttrDimmed, dim);
}

void SetCtrlValPrecD(int panel, int control, double value) {
  const double a = std::fabs(value);
  int format = ui::kFormatFloating, precision;
  // Zero is kept out of the small-value test, so it is shown as a plain 0.0 and not in scientific
  // form.
  if (a >= 10000 || (a > 0 && a < 0.0001)) {
    format = ui::kFormatScientific;
    precision = 4;
  } else if (a == 0) {
    precision = 1;
  } else {
    precision = a >= 1000 ? 0 : a >= 100 ? 1 : a >= 10 ? 2 : a >= 0.1 ? 3 : a >= 0.01 ? 5 : 6;
  }
  (void)ui::set_ctrl_attr(panel, control, ui::kAttrFormat, format);
  (void)ui::set_ctrl_attr(panel, control, ui::kAttrPrecision, precision);
  (void)ui::set_ctrl_val(panel, control, value);
}

}  // namespace tpxm
