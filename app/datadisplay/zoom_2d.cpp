// The zoom levels and the sliders of the 2D display window: each level's view, display points
// and cursors pushed, popped and followed by the scale record and the cursors.
#include <algorithm>
#include <cmath>

#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/display_controls.h"
#include "app/display/graph_axes.h"
#include "app/display/trace_display.h"
#include "app/display/trace3d.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr size_t k2dDisplayRecord = 1;  // grdata record of the 2D display window's graph
constexpr int kTopZoomLevel = kZoomLevels - 1;
constexpr char kZoomRefused[] = "Deltas must be non-zero...";

graph_window& g2d() { return grdata[k2dDisplayRecord]; }
// The clamp keeps the index inside the per-level arrays even when zoomlevel has been left out of
// range.
size_t lvl() { return static_cast<size_t>(std::clamp(zoomlevel, 0, kTopZoomLevel)); }
bool channel_axis() { return g2d().x_exp == 0; }

// A display point from a slider value: the slider's step per point counted from its start.
int32_t point_of(double v) {
  // The negated test also turns away a NaN step. With the slider starting at 0 and a step of 0.5,
  // v = 10 gives point 20. The value is clamped before the cast because converting a double
  // outside the int32_t range is undefined.
  const double step = g2d().x_step;
  if (!(step > 0)) return 0;
  const double p = std::round((v - gr2d_hslide.full_min) / step);
  return static_cast<int32_t>(std::clamp(p, -2147483648.0, 2147483647.0));
}

void read_ranges() {
  (void)ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisX, &x_min, &x_max);
  (void)ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisLeftY, &y_min, &y_max);
}

// Cursor k (1 or 2) put at its stored place; refused, the stored place is the graph's.
void place_cursor(int k) {
  // The references point into the record of the current level, so the place read back from the
  // graph after a refused move is stored there. A k other than 1 or 2 selects the data point,
  // which limit_2d_cursor uses with k = 3.
  cursor_2d& c = cur2d[lvl()];
  double& x = k == 1 ? c.x1 : k == 2 ? c.x2 : c.dp_x;
  double& y = k == 1 ? c.y1 : k == 2 ? c.y2 : c.dp_y;
  if (ui::move_graph_cursor(g2d().panel, g2d().graph_ctrl, k, x, y) == 0) return;
  ui::GraphCursor gc;
  if (ui::get_graph_cursor(g2d().panel, g2d().graph_ctrl, k, &gc) != 0) return;
  x = gc.x;
  y = gc.y;
}

// The X slider from the level's X range, and the display points from the X slider.
void x_range_to_points() {
  // calc_gr is shared, so it points at the 2D graph just for the slider update and is put back
  // afterwards.
  graph_window* const calc = calc_gr;
  calc_gr = &g2d();
  update_xscale_slide(&gr2d_hslide);
  calc_gr = calc;
  // The points depend on the slider ends set above and must be taken after the update.
  first_disp_point = point_of(gr2d_hslide.lower);
  last_disp_point = point_of(gr2d_hslide.upper);
}

void refresh_statistics() {
  if (display_statistics != 0) view_statistics();
}

void focus_graph() { PanelWriter(g2d().panel).focus(g2d().graph_ctrl); }

// Zoom back (reset false) or reset.
void zoom_out(bool reset) {
  // This must run before zoomlevel changes, because lvl() would otherwise pick the entry of the
  // level being entered.
  get_display_attributes(&disp_attr[lvl()], active_wnd);
  const PanelWriter out(disp2d_panel);
  out.dim(D2D_ZOOM, false);
  if (reset)
    zoomlevel = 0;
  else if (zoomlevel > 0)
    --zoomlevel;
  if (zoomlevel == 0) out.dim({D2D_ZOOM_BACK, D2D_ZOOM_RESET}, true);
  const size_t n = lvl();
  // tab1 holds the lower ends and tab2 the upper ends of each level, with index 0 for X and 1 for
  // Y.
  scale_x_min = tab1[n][0];
  scale_x_max = tab2[n][0];
  // The Y slider has to carry the new level's range before update2dyscale runs, since that
  // function copies the slider back into tab1 and tab2 and would store the old level's range
  // there.
  gr2d_vslide.lower = tab1[n][1];
  gr2d_vslide.upper = tab2[n][1];
  set_curr_slide_values(&gr2d_vslide);
  x_range_to_points();
  update2dyscale();
  set_y_increment(disp2d_panel, 0, 0);
  place_cursor(1);
  place_cursor(2);
  refresh_statistics();
  // 2 records a step back or a reset, where zoom_2d_in stores 1.
  zoomed = 2;
  first_change = 1;
  focus_graph();
}

}  // namespace

void zoom_2d_in() {
  cursor_2d& c = cur2d[lvl()];
  // A refusal returns before any table, slider or level is touched.
  if (!zoom_allowed(c, dx_active != 0, dy_active != 0)) {
    (void)ui::message_popup("", kZoomRefused);
    focus_graph();
    return;
  }
  focus_graph();
  // The ranges are read from the graph so that tab1 and tab2 keep the view as shown, which
  // zoom_out later restores.
  read_ranges();
  const size_t l = lvl();
  get_display_attributes(&disp_attr[l], active_wnd);
  tab1[l] = {x_min, y_min};
  tab2[l] = {x_max, y_max};
  fd_point[l] = first_disp_point;
  ld_point[l] = last_disp_point;
  const double last_x = g2d().x_disp_last;
  const AxisView z = zoom_view(c, dx_active != 0, dy_active != 0, {x_min, x_max, y_min, y_max}, last_x);
  // c still refers to the level being left, also after zoomlevel moves on. Its two cursors end up
  // on opposite corners of the zoomed view, so they mark that area after zooming back.
  c.x1 = z.x_min;
  c.y1 = z.y_min;
  c.x2 = z.x_max;
  c.y2 = z.y_max;

  const PanelWriter out(disp2d_panel);
  out.dim({D2D_ZOOM_BACK, D2D_ZOOM_RESET}, false);
  // At the top level the index stays the same, and the new view then replaces the one saved just
  // above.
  zoomlevel = std::min(zoomlevel + 1, kTopZoomLevel);
  if (zoomlevel == kTopZoomLevel) out.dim(D2D_ZOOM, true);
  const size_t n = lvl();
  tab1[n][0] = scale_x_min = z.x_min;
  // An upper end that equals x_disp_last is widened to the axis end read from the graph: with
  // x_disp_last 255 and x_max 256, the level gets 256.
  tab2[n][0] = z.x_max == last_x ? x_max : z.x_max;
  scale_x_max = tab2[n][0];
  gr2d_vslide.lower = tab1[n][1] = z.y_min;
  gr2d_vslide.upper = tab2[n][1] = z.y_max;
  zoom_cursors(z, channel_axis(), &cur2d[n]);

  set_curr_slide_values(&gr2d_vslide);
  x_range_to_points();
  update2dyscale();
  // Stored after x_range_to_points, which has just derived both points for the new level.
  fd_point[n] = first_disp_point;
  ld_point[n] = last_disp_point;
  refresh_statistics();
  place_cursor(1);
  place_cursor(2);
  set_y_increment(disp2d_panel, 0, 0);
  zoomed = 1;
  first_change = 1;
}

void zoom_2d_back() { zoom_out(false); }
void zoom_2d_reset() { zoom_out(true); }

void update2dyscale() {
  graph_window* const w = active_wnd;
  if (w == nullptr || w->scale == nullptr) return;
  scale_par& s = *w->scale;
  const size_t l = lvl();
  tab2[l][1] = gr2d_vslide.upper;
  s.maxcnt.set_count(count_of(gr2d_vslide.upper));
  // The lower end goes to the baseline of the scale in use, logarithmic or linear; the other
  // baseline keeps its value.
  tab1[l][1] = gr2d_vslide.lower;
  (s.log_y != 0 ? s.lbline : s.bline).set_count(count_of(gr2d_vslide.lower));
  graph_window* const calc = calc_gr;
  calc_gr = &g2d();
  set_2dgraph_attributes(1, g2d().panel);
  calc_gr = calc;
  // A range set through the slider ends the automatic maximum, so later X changes no longer call
  // update_2d_auto_max.
  s.auto_max = 0;
  if (section == 0) {
    para_changed |= 2;
    update_3dtrace(w, T3D_ATTRIBUTES, 0);
  }
  get_display_attributes(&disp_attr[l], w);
  if (dpar_visible == 0)
    set_y_incr(w->kind, s.log_y, s.maxcnt.count(), s.log_y != 0 ? s.lbline.count() : s.bline.count(),
               s.count_ceiling.count());
  else
    init_dpar_panel();
  // The cursors are held inside the new range before their values and the deltas are shown.
  for (int k = 1; k <= 3; ++k) limit_2d_cursor(k);
  set_cursor_value(1, 1);
  set_data_point(1);
  set_cursor_value(2, 1);
  set_deltas();
}

void update2dxscale() {
  const ext_slide& hs = gr2d_hslide;
  const graph_window& g = g2d();
  const double step = g.x_step;
  // Without a positive step the display points keep their previous values.
  if (step > 0) {
    if (section == 1 || section == 2) {
      // In sections 1 and 2 the slider counts from 1 and fractions are cut, not rounded: with a
      // step of 2, a lower end of 5 gives point 2 and an upper end of 8 gives point 3.
      first_disp_point = static_cast<int32_t>(std::clamp(std::trunc((hs.lower - 1.0) / step), -2147483648.0, 2147483647.0));
      last_disp_point = static_cast<int32_t>(std::clamp(std::trunc((hs.upper - 1.0) / step), -2147483648.0, 2147483647.0));
    } else {
      first_disp_point = point_of(hs.lower);
      last_disp_point = point_of(hs.upper);
    }
  }
  const size_t l = lvl();
  const double unit = step * g.x_mult;
  // The slider ends are divided by step times multiplier to get axis values: step 2 and multiplier
  // 5 turn 100 into 10. A zero or non-finite product leaves the stored range alone.
  if (unit != 0 && std::isfinite(unit)) {
    tab1[l][0] = scale_x_min = hs.lower / unit;
    tab2[l][0] = scale_x_max = hs.upper / unit;
  }
  set_x_axis(g.panel, g.graph_ctrl);
  get_display_attributes(&disp_attr[l], active_wnd);
  refresh_statistics();
  // The search for the maximum covers first_disp_point to last_disp_point, so it has to follow
  // their update.
  if (active_wnd != nullptr && active_wnd->scale != nullptr && active_wnd->scale->auto_max != 0) update_2d_auto_max();
  for (int k = 1; k <= 3; ++k) limit_2d_cursor(k);
  set_cursor_value(1, 1);
  set_data_point(1);
  set_cursor_value(2, 1);
  set_deltas();
}

void limit_2d_cursor(int k) {
  if (k < 1 || k > 3) return;
  cursor_2d& c = cur2d[lvl()];
  double& x = k == 1 ? c.x1 : k == 2 ? c.x2 : c.dp_x;
  double& y = k == 1 ? c.y1 : k == 2 ? c.y2 : c.dp_y;
  // Cursor places are stored without the multiplier while the slider includes it; a zero
  // multiplier counts as 1 to keep the division below valid.
  const double m = g2d().x_mult != 0 ? g2d().x_mult : 1.0;
  const double xs = x * m;
  // std::clamp needs a lower bound not above the upper one, which std::max ensures when the slider
  // ends are reversed.
  const double held = std::clamp(xs, gr2d_hslide.lower, std::max(gr2d_hslide.lower, gr2d_hslide.upper));
  // The data point is rewritten just when the limit moved it, so multiplying and dividing cannot
  // shift it by a rounding error.
  if (k != 3 || held != xs) x = held / m;
  y = std::clamp(y, gr2d_vslide.lower, std::max(gr2d_vslide.lower, gr2d_vslide.upper));
  place_cursor(k);
}

void update_2d_auto_max() {
  graph_window* const w = active_wnd;
  if (w == nullptr || w->scale == nullptr) return;
  const uint32_t m = find_trace_max(nullptr, first_disp_point, last_disp_point);
  if (m == w->scale->maxcnt.count()) return;
  (void)upgrade_max_count(m, 0, nullptr);
  graph_window* const calc = calc_gr;
  calc_gr = &g2d();
  // The full slider range is recalculated when the new maximum exceeds it; otherwise setting the
  // current ends is enough.
  if (w->scale->maxcnt.count() > gr2d_vslide.full_max) update_yscale_slide(&gr2d_vslide);
  set_curr_yscale_slide(&gr2d_vslide);
  set_2dgraph_attributes(1, g2d().panel);
  calc_gr = calc;
  get_display_attributes(&disp_attr[lvl()], w);
}

}  // namespace tpxm
