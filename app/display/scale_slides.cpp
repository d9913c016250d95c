// The scale sliders of the curve windows.
#include "app/display/scale_slides.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

// Keeps the range sliders of the graph windows and the displayed range in step, in both
// directions. The update functions load limits, steps and positions from calc_gr, while the
// set_curr functions move only the positions, taken from active_gr. In the other direction the
// changed callbacks, updateyscale and updatexscale, write a slider's range into the count scale,
// the X range or the 3D trace and refresh the graph. Loading and writing back both split into a 2D
// and a 3D case. The init functions come first, as they attach controls and callbacks to the
// records.
std::array<ext_slide, WindowSlot::kCount> grvslide{}, grhslide{};
ext_slide mvslide{}, mhslide{}, gr3d_vslide{}, gr3d_hslide{};
int32_t update_ycnt = 0, update_xcnt = 0;

namespace {

constexpr int kGraphCtrl = 13;
constexpr int k3dPanelGraph = 11;
constexpr size_t k3dDisplayRecord = 2;
constexpr int kAspectItem = 4;             // the window's fixed-aspect sizing
constexpr int kMainDispPage = 31;          // the page shown, on the main panel
constexpr int kDparPageCtrl = 45;          // the same on the full display-parameter panel
constexpr int kTpar3Page = 6;              // what the 3D-trace panel refreshes for a new page
constexpr int kMaxStackSteps = 127;        // the curve stack shows at most 128 curves

// Limits zoomlevel to 0 .. kZoomLevels - 1, since the result indexes tab1, tab2 and disp_attr.
size_t level() { return static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1)); }
int ctrl_int(int panel, int ctrl, int a) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, a, &v);
  return v;
}
// Slot 0 is the main graph; slot 1 is the record kFirstGraphWindow and the later slots follow it.
int entry_of_slot(int slot) { return slot == 0 ? kMainGraph : slot + kFirstGraphWindow - 1; }
// The 2D case: no 3D display, or the 2D display window active.
bool two_d() { return disp3d == 0 || dis2d_active != 0; }
int style_of(const graph_window& w) { return window_display_style(w); }
// A 3D trace of one curve or one point has no distance between neighbours: a step of 1.
double y_gain(const graph_window& w) { return w.y_step != 0 ? w.y_step : 1.0; }
// updatexscale divides by this gain, so zero, infinity and NaN must not get through.
double x_gain(const graph_window& w) {
  const double g = w.x_step * w.x_mult;
  return g != 0 && std::isfinite(g) ? g : 1.0;
}
// Limits the value before the cast, as converting a double outside the int32_t range is undefined.
int32_t nearest(double v) { return static_cast<int32_t>(std::clamp(std::round(v), -2147483647.0, 2147483647.0)); }
bool aspect_checked(const graph_window& w) {
  int v = 0;
  return w.menu_bar > 0 && ui::get_menu_bar_attr(w.menu_bar, kAspectItem, ui::kMenuChecked, &v) == ui::kOk && v != 0;
}

// The slider record and the graph a 3D change of window `w` goes to: the main panel's pair for
// the OpenGL surface, the 3D display window's while it is shown, else the window's own.
struct Target {
  ext_slide* slider;
  int panel, graph;
};
Target target_of(graph_window& w, ext_slide* own, ext_slide* main_pair, ext_slide* display_pair) {
  // The OpenGL style is tested first, so it wins even while the 3D display window is shown.
  if (style_of(w) == 2) return {main_pair, w.panel, kGraphCtrl};
  if (dd3_visible != 0) return {display_pair, grdata[k3dDisplayRecord].panel, k3dPanelGraph};
  return {own, w.panel, kGraphCtrl};
}

void note_zoom_rectangle(graph_window& w) {
  if (w.trace3d == nullptr) return;
  zoom_rectangle& r = w.zoom_rect[static_cast<size_t>(std::clamp(w.zoom, 0, kZoomLevels - 1))];
  r.first_point = w.trace3d->first_point;
  r.first_row = w.trace3d->first_curve;
  r.last_point = w.trace3d->last_point;
  r.last_row = w.trace3d->last_curve;
}

// The redraw after a 3D slider change: never inside a 3D draw, which is told to start over.
void redraw_3d(graph_window& w, const Target& t) {
  if (measure_data3D_available == 0 || measure_in_progress != 0) return;
  w.trace3d_valid = 0;
  if (display_3D_in_progress != 0) {
    display_interrupted = 1;
    return;
  }
  if (dd3_visible != 0) display_3d_traces();
  else if (t.panel == w.panel) display_all_traces();
}

// Calls the window's callback with the sizing event. The menu item number travels in the data
// pointer, which is not an address here.
void reapply_aspect(const graph_window& w) {
  (void)GRCallback(w.panel, 0, kEventApplySizing, reinterpret_cast<void*>(static_cast<intptr_t>(kAspectItem)), 0, 0);
}

void init_pair(ext_slide& r, int panel, int lower, int upper, int lower_box, int upper_box, int graph,
               int zplane, int orientation, int fill, void (*changed)()) {
  r.panel = panel;
  r.lower_slide = lower;
  r.upper_slide = upper;
  r.lower_box = lower_box;
  r.upper_box = upper_box;
  r.graph_ctrl = graph;
  r.zplane = zplane;
  r.direction = 1;
  r.direction2 = orientation;
  r.upper_fill_color = fill;
  r.lower_fill_color = ctrl_int(panel, upper, ui::kAttrFillColor);
  r.changed = changed;
}

void init_slides(std::array<ext_slide, WindowSlot::kCount>& slides, ext_slide& main_pair, const int (&ids)[4],
                 const int (&main_ids)[4], void (*changed)()) {
  for (int i = 0; i < WindowSlot::kCount; ++i) {
    ext_slide& r = slides[static_cast<size_t>(i)];
    r = ext_slide{};
    const int panel = grdata[static_cast<size_t>(entry_of_slot(i))].panel;
    init_pair(r, panel, ids[0], ids[1], ids[2], ids[3], kGraphCtrl, 3, 1, ctrl_int(panel, kGraphCtrl, ui::kAttrPlotBgColor),
              changed);
    initExtSlide(&r);
  }
  // The main panel's pair starts as a copy of slot 0 after its setup, then gets its own panel,
  // controls and colours, with -1 as its graph control.
  main_pair = slides[0];
  int back = 0;
  (void)ui::get_panel_attr(meas_panel, ui::kAttrBackColor, &back);
  init_pair(main_pair, meas_panel, main_ids[0], main_ids[1], main_ids[2], main_ids[3], -1, 0, -1, back, changed);
  initExtSlide(&main_pair);
}

}  // namespace

// The four ids are lower slide, upper slide, lower box and upper box, first for the graph windows
// and then for the main panel.
void init_yscale_slides() { init_slides(grvslide, mvslide, {8, 7, 10, 12}, {9, 8, 11, 13}, &updateyscale); }
void init_xscale_slides() { init_slides(grhslide, mhslide, {5, 6, 9, 11}, {6, 7, 10, 12}, &updatexscale); }

void update_yscale_slide(ext_slide* slider) {
  graph_window& w = *calc_gr;
  if (slider == nullptr || w.scale == nullptr) return;
  const scale_par& s = *w.scale;
  if (two_d()) {
    slider->full_max = s.count_ceiling.count();
    slider->min_gap = 2.0;
    slider->increment = 100.0;
    slider->precision = 0;
    slider->upper = s.maxcnt.count();
    // In the zoom tables index 1 is Y and index 0 is X; tab1 holds the lower ends and tab2 the
    // upper ones.
    tab2[level()][1] = slider->upper;
    if (s.log_y != 0) {
      slider->lower = s.lbline.count();
      slider->full_min = 1.0;
    } else {
      slider->lower = s.bline.count();
      slider->full_min = 0.0;
    }
    set_y_incr(w.kind, kIncrKeepPanel, s.maxcnt.count(), static_cast<int64_t>(slider->lower), s.count_ceiling.count());
    tab1[level()][1] = slider->lower;
    slider->max_span = slider->full_max - slider->full_min;
    slider->may_extend = ulong_2Ddisp;
  } else {
    // The OpenGL surface is operated from the main panel, so the caller's slider is replaced here.
    if (style_of(w) == 2) slider = &mvslide;
    const double g = y_gain(w);
    const trace3d* t = w.trace3d;
    slider->full_min = w.y_first;
    slider->full_max = w.y_last;
    slider->increment = slider->min_gap = g;
    // Both ends of the range are curves, so in style 0 the 128 curves span 127 steps.
    slider->max_span = style_of(w) == 0 ? kMaxStackSteps * g : w.y_last - w.y_first;
    // With y_first 0, a gain of 2, first_curve 3 and five curves, the slider runs from 6 to 6 + 4
    // x 2 = 14. Without a trace it stands on one curve at y_first.
    slider->lower = w.y_first + (t != nullptr ? t->first_curve : 0) * g;
    slider->upper = slider->lower + ((t != nullptr ? static_cast<double>(t->curve_count) : 1.0) - 1) * g;
    slider->precision = get_precision(g);
    slider->may_extend = 0;
  }
  slider->direction = (s.axis_rev & 2) != 0 ? -1 : 1;
  set_slide_values(slider);
}

// Limits, steps and direction stay as update_yscale_slide left them.
void set_curr_yscale_slide(ext_slide* slider) {
  graph_window& w = *active_gr;
  if (slider == nullptr || w.scale == nullptr) return;
  const scale_par& s = *w.scale;
  if (two_d()) {
    slider->upper = s.maxcnt.count();
    slider->lower = s.log_y != 0 ? s.lbline.count() : s.bline.count();
    tab2[level()][1] = slider->upper;
    tab1[level()][1] = slider->lower;
  } else {
    if (style_of(w) == 2) slider = &mvslide;
    const double g = y_gain(w);
    const trace3d* t = w.trace3d;
    slider->lower = w.y_first + (t != nullptr ? t->first_curve : 0) * g;
    slider->upper = slider->lower + ((t != nullptr ? static_cast<double>(t->curve_count) : 1.0) - 1) * g;
  }
  set_curr_slide_values(slider);
}

void update_xscale_slide(ext_slide* slider) {
  graph_window& w = *calc_gr;
  if (slider == nullptr) return;
  if (!two_d() && style_of(w) == 2) slider = &mhslide;
  // Positions are points times x_mult, so the slider works in axis units; updatexscale divides the
  // factor out again.
  slider->full_min = w.x_first * w.x_mult;
  slider->full_max = w.x_last * w.x_mult;
  if (two_d()) {
    slider->lower = scale_x_min * w.x_mult;
    slider->upper = scale_x_max * w.x_mult;
  } else {
    slider->lower = w.x_disp_first * w.x_mult;
    slider->upper = w.x_disp_last * w.x_mult;
  }
  const double g = x_gain(w);
  slider->min_gap = slider->increment = g;
  slider->precision = get_precision(g);
  slider->max_span = slider->full_max - slider->full_min;
  slider->direction = w.scale != nullptr && (w.scale->axis_rev & 1) != 0 ? -1 : 1;
  set_slide_values(slider);
}

void set_curr_xscale_slide(ext_slide* slider) {
  graph_window& w = *active_gr;
  if (slider == nullptr) return;
  if (two_d()) {
    slider->lower = scale_x_min * w.x_mult;
    slider->upper = scale_x_max * w.x_mult;
  } else {
    if (style_of(w) == 2) slider = &mhslide;
    const double g = x_gain(w);
    const trace3d* t = w.trace3d;
    // In 3D the ends come from the trace's points, not from x_disp_first and x_disp_last as in
    // update_xscale_slide. With x_first 0, a gain of 0.5 and points 10 to 50, the slider stands at
    // 5 and 25.
    slider->lower = w.x_first * w.x_mult + (t != nullptr ? t->first_point : 0) * g;
    slider->upper = w.x_first * w.x_mult + (t != nullptr ? t->last_point : 0) * g;
  }
  set_curr_slide_values(slider);
}

void updateyscale() {
  graph_window& w = *active_gr;
  if (w.scale == nullptr) return;
  scale_par& s = *w.scale;
  ext_slide& own = grvslide[w.wnd_no.index()];
  if (two_d()) {
    if (own.may_extend != 0 && own.full_max > s.count_ceiling.count()) s.count_ceiling.set_count(count_of(own.full_max));
    s.maxcnt.set_count(count_of(own.upper));
    tab2[level()][1] = own.upper;
    tab1[level()][1] = own.lower;
    (s.log_y != 0 ? s.lbline : s.bline).set_count(count_of(own.lower));
    set_2dgraph_attributes(0, w.panel);
    // A range set on the slider ends the automatic maximum.
    s.auto_max = 0;
    get_display_attributes(&disp_attr[level()], &w);
    if (dpar_visible != 0)
      init_dpar_panel();
    else
      set_y_incr(w.kind, s.log_y, s.maxcnt.count(), s.log_y != 0 ? s.lbline.count() : s.bline.count(),
                 s.count_ceiling.count());
    return;
  }
  if (w.trace3d == nullptr) return;
  trace3d& t = *w.trace3d;
  // Counts the runs still open, so a call made from inside this one changes the trace but leaves
  // the redraw to the outer one.
  ++update_ycnt;
  const uint32_t old_first = t.first_curve, old_count = t.curve_count;
  const int32_t old_page = w.disp_page;
  const Target tg = target_of(w, &own, &mvslide, &gr3d_vslide);
  const double g = y_gain(w);
  // The reverse of update_yscale_slide: positions 6 and 14 with full_min 0 and a gain of 2 give f
  // = 3 and n = 7 - 3 + 1 = 5. Rounding absorbs small errors of the division.
  const int32_t f = nearest((tg.slider->lower - tg.slider->full_min) / g);
  const int32_t n = nearest((tg.slider->upper - tg.slider->full_min) / g) - f + 1;
  // The first curve is passed counted from 1, so f = 3 goes in as 4; the count needs no shift.
  if (static_cast<int64_t>(f) != old_first) update_3dtrace(&w, T3D_FIRST_CURVE, f + 1);
  if (static_cast<int64_t>(n) != old_count) update_3dtrace(&w, T3D_CURVE_COUNT, n);
  // The slider is set again from the trace, so it shows the range that was stored and not the one
  // asked for.
  set_curr_yscale_slide(tg.slider);
  if (w.disp_page != old_page) {
    (void)ui::set_ctrl_val(meas_panel, kMainDispPage, w.disp_page);
    if (dpar_visible != 0 && dpar_panel > 0 && dpar_panel == dpar3_panel)
      (void)ui::set_ctrl_val(dpar_panel, kDparPageCtrl, w.disp_page);
    if (tpar3_visible != 0) update_tpar3(kTpar3Page, 0);
  }
  if (t.first_curve != old_first || t.curve_count != old_count) {
    calc_gr = &w;
    set_3d_axis(tg.panel, tg.graph);
    if (dd3_visible != 0) {
      para_changed |= 2;
      note_zoom_rectangle(w);
    }
    if (update_ycnt < 2) {
      redraw_3d(w, tg);
      // The sizing is applied again only when the number of curves changed; moving the same number
      // of curves up or down leaves it alone.
      if (aspect_checked(w) && t.x_source == 2 && t.curve_count != old_count) reapply_aspect(w);
    }
  }
  // Held at 0 or above, because scale_slides_reset may clear the counter while a run is open.
  update_ycnt = std::max(update_ycnt - 1, 0);
}

void updatexscale() {
  graph_window& w = *active_gr;
  ext_slide& own = grhslide[w.wnd_no.index()];
  const double g = x_gain(w);
  if (two_d()) {
    // Point indices counted from the start of the full range: lower 5, full_min 0 and a gain of
    // 0.5 give point 10.
    first_disp_point = nearest((own.lower - own.full_min) / g);
    last_disp_point = nearest((own.upper - own.full_min) / g);
    if (w.x_mult != 0) {
      scale_x_min = own.lower / w.x_mult;
      scale_x_max = own.upper / w.x_mult;
    }
    tab1[level()][0] = scale_x_min;
    tab2[level()][0] = scale_x_max;
    set_x_axis(w.panel, kGraphCtrl);
    get_display_attributes(&disp_attr[level()], &w);
    if (display_statistics != 0) view_statistics();
    // With the automatic maximum on, the count scale follows the highest count among the points
    // now shown.
    if (w.scale != nullptr && w.scale->auto_max != 0) {
      const uint32_t m = find_trace_max(nullptr, first_disp_point, last_disp_point);
      if (m != w.scale->maxcnt.count()) apply_trace_max(m);
    }
    return;
  }
  if (w.trace3d == nullptr) return;
  trace3d& t = *w.trace3d;
  ++update_xcnt;
  const uint16_t old_first = t.first_point, old_last = t.last_point;
  const Target tg = target_of(w, &own, &mhslide, &gr3d_hslide);
  const int32_t p = nearest((tg.slider->lower - tg.slider->full_min) / g);
  const int32_t q = nearest((tg.slider->upper - tg.slider->full_min) / g);
  if (p != old_first) update_3dtrace(&w, T3D_FIRST_POINT, p + 1);
  if (q != old_last) update_3dtrace(&w, T3D_LAST_POINT, q + 1);
  if (t.first_point != old_first || t.last_point != old_last) {
    calc_gr = &w;
    set_3d_axis(tg.panel, tg.graph);
    set_curr_xscale_slide(tg.slider);
    if (dd3_visible != 0) {
      note_zoom_rectangle(w);
      para_changed |= 2;
    }
    if (update_xcnt < 2) {
      redraw_3d(w, tg);
      // Compares the distance between the ends: going from 10 .. 50 to 20 .. 60 keeps 40, so the
      // sizing is left alone.
      if (aspect_checked(w) && t.x_source == 2 && t.last_point - t.first_point != old_last - old_first)
        reapply_aspect(w);
    }
  }
  update_xcnt = std::max(update_xcnt - 1, 0);
}

// Controls and callbacks are cleared with the rest, so the init functions have to attach them
// again.
void scale_slides_reset() {
  grvslide.fill(ext_slide{});
  grhslide.fill(ext_slide{});
  mvslide = mhslide = gr3d_vslide = gr3d_hslide = ext_slide{};
  update_ycnt = update_xcnt = 0;
}

}  // namespace tpxm
