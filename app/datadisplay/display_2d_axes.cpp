// The 2D display's rules over numbers for cursors, zoom levels, divisions and increments, and
// the transfer of a level's display attributes to the active window.
#include "app/datadisplay/display_2d_axes.h"

#include <algorithm>
#include <cmath>

#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_controls.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"

namespace tpxm {

namespace ui = plat::ui;

// set_display_attributes refreshes these four from the 2D graph's axes, in mode 1 only.
double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
int32_t x_mode = 0, y_mode = 0;
double xscale_multiplier = 1.0;
int32_t d2precision = 0;
ext_slide gr2d_hslide{};

namespace {

constexpr size_t k2dDisplayRecord = 1;  // grdata record of the 2D display window's graph
constexpr size_t k3dDisplayRecord = 2;  // grdata record of the 3D display window's graph
constexpr uint32_t k16BitTop = 65535;

}  // namespace

// A fraction of up to about 0.01 counts as rounding noise: 3.005 gives 3, 3.02 gives 4. Negative
// values lose their fraction towards zero, so -2.5 gives -2.
double round_up(double x) {
  double i = 0;
  const double f = std::modf(x, &i);
  return std::fabs(f) > 0.01 && (i > 0 || (i == 0 && f > 0)) ? i + 1 : i;
}

double snap_cursor_x(double x, double stored_x, bool channel_axis, bool arrow, const AxisView& view,
                     double last_x) {
  // An arrow step goes to the next whole channel in its direction: from 5, a move to 5.3 lands on
  // 6 and one to 4.7 on 4. Other moves take the nearest channel.
  if (channel_axis) x = arrow ? (x < stored_x ? std::floor(x) : std::ceil(x)) : std::round(x);
  x = std::min(x, view.x_max);
  x = std::min(x, last_x);
  // Applied last, so the view's lower edge wins even when last_x lies below it.
  return std::max(x, view.x_min);
}

double snap_cursor_y(double y, double stored_y, bool arrow, const AxisView& view) {
  y = arrow ? stored_y : y < stored_y ? std::floor(y) : std::ceil(y);
  // std::clamp needs ordered limits; with y_max below y_min both become y_min.
  return std::clamp(y, view.y_min, std::max(view.y_min, view.y_max));
}

double y_increment_for(double range) {
  if (!(range > 0)) return 1;  // NaN too: log10 is not taken
  // A range of 1000 gives 10 and 2500 gives 100; ranges up to 100 stay at 1.
  return std::pow(10.0, std::max(0.0, std::ceil(std::log10(range)) - 2));
}

bool zoom_allowed(const cursor_2d& c, bool dx_active, bool dy_active) {
  return !(dx_active && c.x1 == c.x2) && !(dy_active && c.y1 == c.y2);
}

AxisView zoom_view(const cursor_2d& c, bool dx_active, bool dy_active, const AxisView& view,
                   double last_x) {
  AxisView z = view;
  if (dx_active) {
    z.x_min = std::min(c.x1, c.x2);
    // The cursors may stand in either order. Without an active X zoom the old range is kept, but
    // cut at last_x.
    z.x_max = std::max(c.x1, c.x2);
  } else if (z.x_max > last_x) {
    z.x_max = last_x;
  }
  if (dy_active) {
    z.y_min = std::min(c.y1, c.y2);
    z.y_max = std::max(c.y1, c.y2);
  }
  return z;
}

void zoom_cursors(const AxisView& view, bool channel_axis, cursor_2d* c) {
  const double dx = view.x_max - view.x_min, dy = view.y_max - view.y_min;
  c->x1 = view.x_min + 0.25 * dx;
  c->x2 = view.x_min + 0.75 * dx;
  if (channel_axis) {
    // Rounding outwards keeps the cursors apart in a narrow view: 0 to 1 gives 0 and 1, which
    // zoom_allowed accepts.
    c->x1 = std::floor(c->x1);
    c->x2 = std::ceil(c->x2);
  }
  c->y1 = std::floor(view.y_min + 0.2 * dy);
  c->y2 = std::ceil(view.y_min + 0.8 * dy);
}

int x_divisions(bool channel_axis, double lo, double hi, double first_x, double x_incr, double last_x,
                double level_x_max) {
  if (channel_axis) {
    const double span = hi - lo;
    return span < 100 ? static_cast<int>(std::max(std::round(span), 0.0)) : 10;
  }
  // Points between the ends; an increment of 0 (one point shown) leaves a single division.
  const double n = x_incr > 0 ? std::round((hi - first_x) / x_incr) - std::round((lo - first_x) / x_incr) : 0;
  if (!(n != 0)) return 1;  // NaN too
  if (n >= 10) return 10;
  const int k = static_cast<int>(std::max(n, -1.0));
  // With ascending ends n is a whole number from 1 to 9 here, so the extra division reaches 10 at
  // most.
  return last_x < 2e-08 && last_x < level_x_max ? k + 1 : k;
}

// 40000 gives 65535; 200000 stays as it is unless record16 is set, which gives 65535 again.
uint32_t increment_limit(uint32_t maxcnt, bool record16) {
  return maxcnt < k16BitTop || record16 ? k16BitTop : maxcnt;
}

// Whatever the mode, the attributes go into the active window's scale; the mode picks the graph to
// be set: 0 the active one, 1 the 2D record, 2 the 3D record.
void set_display_attributes(int mode, display_attributes* rec, int refresh) {
  graph_window* const w = active_wnd;
  if (rec == nullptr || w == nullptr || w->scale == nullptr) return;
  scale_par& s = *w->scale;
  s.maxcnt.set_count(static_cast<uint32_t>(rec->maxcnt));
  s.lbline.set_count(static_cast<uint32_t>(rec->lbline));
  s.bline.set_count(static_cast<uint32_t>(rec->bline));
  s.log_y = rec->log_y;
  s.trace_style = rec->trace_style;
  s.point_style = rec->point_style;
  s.point_freq = rec->point_freq;
  if (w->style3d != nullptr) {
    w->style3d->offs_x = rec->offs_x;
    w->style3d->offs_y = rec->offs_y;
    w->style3d->incline = rec->incline;
  }
  const uint32_t maxcnt = s.maxcnt.count();
  // Derived from the maxcnt just stored, and needed by the increment set next.
  s.count_ceiling.set_count(increment_limit(maxcnt, w->scale == w->scale16));
  set_y_incr(w->kind, s.log_y, maxcnt, s.log_y != 0 ? s.lbline.count() : s.bline.count(), s.count_ceiling.count());

  // calc_gr points to the graph being set only during these calls and is put back before the panel
  // is refilled.
  graph_window* const calc = calc_gr;
  if (mode == 0) {
    calc_gr = w;
    if (disp3d != 0 && dis2d_active == 0)
      set_3dgraph_attributes(0, w);
    else
      set_2dgraph_attributes(0, w->panel);
  } else if (mode == 1) {
    graph_window& g = grdata[k2dDisplayRecord];
    calc_gr = &g;
    set_2dgraph_attributes(1, g.panel);
    (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisX, &x_min, &x_max);
    (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisLeftY, &y_min, &y_max);
  } else if (mode == 2) {
    calc_gr = &grdata[k3dDisplayRecord];
    set_3dgraph_attributes(1, calc_gr);
  }
  calc_gr = calc;
  if (dpar_panel > 0 && refresh != 0) init_dpar_panel();
}

// Resets this file's own variables only; window records and calc_gr stay untouched.
void display_2d_axes_reset() {
  x_min = x_max = y_min = y_max = 0;
  x_mode = y_mode = 0;
  xscale_multiplier = 1.0;
  d2precision = 0;
  gr2d_hslide = ext_slide{};
}

}  // namespace tpxm
