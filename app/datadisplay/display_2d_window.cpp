// The 2D display window: opening over its opener with the global zoom and cursor state saved,
// the set-up of its titles, axes and cursors, the redisplay of its curves, its control, panel
// and graph callbacks, and the return to the opener with that state restored.
#include "app/datadisplay/display_2d_window.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/data_panels.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/display_2d_entry.h"
#include "app/display/display_attributes.h"
#include "app/display/display_controls.h"
#include "app/display/graph_axes.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/datafiles/data_file_writer.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/panel_locking.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/extended_slider.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "uir/tpx_d2d.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Opens the 2D window over its opener, draws the curves and handles its controls until the return.
// manage_disp2d_panel keeps the opener's zoom and cursor state in `st`, loads the two panels on
// first use, copies the opener's graph record into the window's own and points the three global
// graph pointers at it before anything is drawn. From then on the callbacks work on the shared
// per-level arrays (cur2d, tab1, tab2, disp_attr), indexed by the current zoom level, and
// display_2d_traces redraws from them. return_to_opener points the globals back at the opener's
// record and, depending on the 3D mode and section, puts the saved state back.
static_assert(DIS2D_RETURN == kDataPanelReturn, "the Exit command returns through this control");

namespace {

constexpr char kPanelFile[] = "tpx_d2d.uir";
constexpr size_t k2d = 1, k3d = 2;            // grdata records of the 2D and 3D display windows
constexpr int kFitItem = DISPBAR_DISPLAY_FIT, kAspectItem = DISPBAR_DISPLAY_ASPECT;  // sizing items
constexpr int kDataPointCursor = 3;
constexpr double kShortTimeAxis = 2e-08;      // a last shown X below this: the X axis scales itself first

// Chosen in manage_disp2d_panel from the panel passed in. On return kOpenerMain leads to
// Meas2DReturn, the other two to Disp3DReturn.
enum Opener : int { kOpenerMain = 0, kOpenerSelf = 1, kOpener3d = 2 };

// The global zoom and cursor state as the window found it.
struct SavedView {
  // Set by manage_disp2d_panel itself, not by save_view, because the level has to be noted before
  // a section view sets zoomlevel to 0.
  int32_t level = 0;
  std::array<cursor_2d, kZoomLevels> cur{};
  std::array<std::array<double, 2>, kZoomLevels> lo{}, hi{};
  std::array<display_attributes, kZoomLevels> attr{};
  // Filled by save_view(true) alone; otherwise they keep the zeros of the fresh record, so
  // restore_view(true) needs a matching save_view(true).
  std::array<int32_t, kZoomLevels> first{}, last{};
};

// What has to survive between opening and return. The data-operation panel's size lives on into
// the next opening, while `saved` is cleared at each opening.
struct WindowState {
  int opener = kOpenerMain;
  int opener_panel = 0;
  int menu_bar = 0;
  SavedView saved;
  // The automatic-maximum flag of the opener's scale record, written back on a return without 3D
  // display.
  int16_t auto_max = 0;
  int t3par_was_visible = 0;
  int proc_height = 0, proc_width = 0;  // the data-operation panel's size at the last Return
};
WindowState st;

graph_window& g2d() { return grdata[k2d]; }
// The clamp lets the result index the per-level arrays whatever zoomlevel holds: -1 gives 0, and a
// value past the end gives the last level.
size_t lvl() { return static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1)); }
// A handle is 0 before loading and negative after a failed load, so a test for non-zero would not
// do.
bool loaded(int panel) { return panel > 0; }
bool visible(int panel) {
  int v = 0;
  return loaded(panel) && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// Copies every level, not just the current one. With `points` the first and last display points go
// along, as the section views need them.
void save_view(bool points) {
  st.saved.cur = cur2d;
  st.saved.lo = tab1;
  st.saved.hi = tab2;
  st.saved.attr = disp_attr;
  if (points) {
    st.saved.first = fd_point;
    st.saved.last = ld_point;
  }
}
// The level goes back together with the arrays, so callers must call lvl() after this, not before,
// to read the opener's ranges.
void restore_view(bool points) {
  zoomlevel = st.saved.level;
  cur2d = st.saved.cur;
  tab1 = st.saved.lo;
  tab2 = st.saved.hi;
  disp_attr = st.saved.attr;
  if (points) {
    fd_point = st.saved.first;
    ld_point = st.saved.last;
  }
}

// The three pointers move together here, so that the shared routines that calculate, draw and set
// attributes agree on one graph record.
void point_at(graph_window* w) { calc_gr = active_gr = active_wnd = w; }

bool fifo_histograms() { return fifo_mode != 0 && fifo_image_mode == 0; }

// The scale record of the 2D display's record for what it shows.
void choose_scale() {
  // The first match wins: a section opened from the 3D window uses the 3D record even where the
  // 32-bit conditions also hold. The choice is a pointer taken from the window's record, so it has
  // to be made again after update_grdata or a change of mode.
  graph_window& g = g2d();
  if (disp3d != 0 && st.opener == kOpener3d && section != 0)
    g.scale = g.scale3d;
  else if (D2_disp_mode == 1 || fifo_histograms() || evt_module != 0)
    g.scale = g.scale32;
  else
    g.scale = g.scale16;
}

void read_axis_ranges() {
  (void)ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisX, &x_min, &x_max);
  (void)ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisLeftY, &y_min, &y_max);
}

void place(int k, double x, double y) { (void)ui::move_graph_cursor(g2d().panel, g2d().graph_ctrl, k, x, y); }
void place_stored(int k) {
  const cursor_2d& c = cur2d[lvl()];
  if (k == 1) place(1, c.x1, c.y1);
  else if (k == 2) place(2, c.x2, c.y2);
  else place(kDataPointCursor, c.dp_x, c.dp_y);
}

// True if the graph reports a plot and a point index for the cursor. display_2d_traces uses it to
// find a data point cursor that sits on no curve.
bool attached(int cursor) {
  int plot = -1, index = -1;
  return ui::get_graph_cursor_index(g2d().panel, g2d().graph_ctrl, cursor, &plot, &index) == 0 && plot > 0 &&
         index >= 0;
}

// The sizing item checks of one menu bar copied into another.
void copy_sizing_checks(int from, int to) {
  // A handle of 0 or below means no menu bar. The copied checks matter beyond the menu:
  // init_disp2d_panel reads them from the window's bar to pick the sizing to apply.
  if (from <= 0 || to <= 0) return;
  for (int item : {kFitItem, kAspectItem}) {
    int checked = 0;
    if (ui::get_menu_bar_attr(from, item, ui::kMenuChecked, &checked) == 0)
      (void)ui::set_menu_bar_attr(to, item, ui::kMenuChecked, checked);
  }
}
bool checked(int bar, int item) {
  int v = 0;
  return bar > 0 && ui::get_menu_bar_attr(bar, item, ui::kMenuChecked, &v) == 0 && v != 0;
}

// Each attribute is copied by itself, so one that cannot be read leaves that side of the target
// unchanged and the rest still follow.
void copy_geometry(int from, int to) {
  for (int a : {ui::kAttrTop, ui::kAttrLeft, ui::kAttrHeight, ui::kAttrWidth}) {
    int v = 0;
    if (ui::get_panel_attr(from, a, &v) == 0) (void)ui::set_panel_attr(to, a, v);
  }
}

// The file name with extension of a path.
std::string file_part(const std::string& path) {
  // Both separators count: "data\run/a.set" gives "a.set", and a path without a separator comes
  // back whole.
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The 2D display command of the opener's menu bar: dimmed while the window is open.
void dim_display_command(bool on) {
  // The existence test is needed because the bar belongs to the opener and need not hold this
  // command.
  if (st.menu_bar > 0 && ui::menu_item_exists(st.menu_bar, MEASBAR_DISPLAY_DISP2D))
    (void)ui::set_menu_bar_attr(st.menu_bar, MEASBAR_DISPLAY_DISP2D, ui::kMenuDimmed, on ? 1 : 0);
}

// Loads the window and its graph panel, attaches the menu bar and builds the sliders and the
// window record; the handle stays negative when the load failed.
void load_window(int menu_bar) {
  register_display_2d_callbacks();
  disp2d_panel = ui::load_panel(0, kPanelFile, DIS2D);
  if (disp2d_panel <= 0) {
    // Zero means "not loaded yet" to the caller, so a load result of 0 is turned into -1 to be
    // seen as a failure.
    if (disp2d_panel == 0) disp2d_panel = -1;
    return;
  }
  if (menu_bar > 0) (void)ui::set_panel_menu_bar(disp2d_panel, menu_bar);
  gr2d_panel = ui::load_panel(disp2d_panel, kPanelFile, GRAPH2D);
  (void)ui::display_panel(gr2d_panel);
  (void)ui::set_num_cursors(gr2d_panel, GRAPH2D_GRAPH, 3);
  // The record gets its panel, menu bar and sliders here once. update_grdata later leaves these
  // fields alone, so they stay the window's own. The graph panel must be loaded by now, since the
  // slider set-up reads colours from its controls.
  graph_window& g = g2d();
  g.panel = gr2d_panel;
  g.menu_bar = disp2d_bar;
  g.hslide = &gr2d_hslide;
  g.vslide = &gr2d_vslide;
  init_gr2d_vslide();
  init_gr2d_hslide();
  init_grdata(static_cast<int>(k2d));
}

// The axis ranges of the current level against the graph's (level 0 takes them, a higher level
// has its bounds corrected into them), the cursor pair held inside, the axes set to the level.
void level_ranges() {
  // Expects the graph's axis ranges to be set already: they are the reference for correcting the
  // stored level. display_2d_traces calls this before each redraw and then reads the resulting
  // ranges back.
  graph_window& g = g2d();
  double ax0 = 0, ax1 = 0, ay0 = 0, ay1 = 0;
  (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisX, &ax0, &ax1);
  (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisLeftY, &ay0, &ay1);
  const size_t l = lvl();
  // A bound outside the graph's range falls back to the matching end of it. With a graph from 0 to
  // 100, a stored 20 to 80 stays, while 120 to 150 becomes 0 to 100.
  const auto lower = [](double v, double lo, double hi) { return v < lo || v >= hi ? lo : v; };
  const auto upper = [](double v, double lo, double hi) { return v < lo || v >= hi ? hi : v; };
  if (l == 0) {
    tab1[0] = {ax0, ay0};
    tab2[0] = {ax1, ay1};
  } else {
    tab1[l] = {lower(tab1[l][0], ax0, ax1), lower(tab1[l][1], ay0, ay1)};
    tab2[l] = {upper(tab2[l][0], ax0, ax1), upper(tab2[l][1], ay0, ay1)};
  }
  cursor_2d& c = cur2d[l];
  // The upper limit is never below the lower one, as std::clamp requires; on an axis running
  // downwards both limits become its first end.
  c.x1 = std::clamp(c.x1, ax0, std::max(ax0, ax1));
  c.x2 = std::clamp(c.x2, ax0, std::max(ax0, ax1));
  c.y1 = std::clamp(c.y1, ay0, std::max(ay0, ay1));
  c.y2 = std::clamp(c.y2, ay0, std::max(ay0, ay1));
  (void)ui::set_axis_range(g.panel, g.graph_ctrl, ui::kRangeManual, tab1[l][0], tab2[l][0], ui::kRangeManual,
                           tab1[l][1], tab2[l][1]);
  // Only zoomed levels get their own division count. An X exponent of 0 marks a channel axis, and
  // the end is lowered to the last shown X so that empty space beyond the data does not count.
  if (l > 0) {
    const double hi = std::min(tab2[l][0], g.x_disp_last);
    const int n = x_divisions(g.x_exp == 0, tab1[l][0], hi, g.x_disp_first, disp_attr[l].x_per_point, g.x_disp_last,
                              tab2[l][0]);
    ui::AxisSettings a;
    if (ui::get_axis(g.panel, g.graph_ctrl, ui::kAxisX, &a) == 0) {
      a.divisions = std::clamp(n, 1, 100);
      (void)ui::set_axis(g.panel, g.graph_ctrl, ui::kAxisX, a);
    }
  }
}

// Cursor 1 (forced by `force`), the data point, cursor 2 and the distances shown.
void update_values(int force) {
  // `force` reaches cursor 1 alone; the data point and cursor 2 are set with 1 whatever it is. The
  // distances come last, after both cursors are up to date.
  set_cursor_value(1, force);
  set_data_point(1);
  set_cursor_value(2, 1);
  set_deltas();
}

// Undoes the opening in an order that matters: the graph pointers and the saved state go back
// first, and only then are ranges, sliders and traces worked out, since these use the current
// level and the active record.
void return_to_opener() {
  dis2d_active = 0;
  dim_display_command(false);
  graph_window* const w = &grdata[static_cast<size_t>(std::clamp(gr_idx, 0, kNoOfGraphWindows - 1))];
  if (disp3d == 0) {
    point_at(w);
    restore_view(false);
    // Taken after restore_view, so this is the opener's level and not the one the 2D window was
    // last zoomed to.
    const size_t l = lvl();
    scale_x_min = tab1[l][0];
    scale_x_max = tab2[l][0];
    if (w->vslide != nullptr) {
      w->vslide->lower = tab1[l][1];
      w->vslide->upper = tab2[l][1];
      set_curr_slide_values(w->vslide);
    }
    update_xscale_slide(w->hslide);
    // A step of 0 would divide by zero below, so the display points then stay as they are.
    if (w->hslide != nullptr && w->x_step > 0) {
      const auto point = [&](double v) {
        // Turns an axis position into a point number: with a full minimum of 0 and a step of 0.5,
        // a lower end of 10 gives point 20. The clamp comes before the cast because converting a
        // double outside the int32_t range is undefined.
        return static_cast<int32_t>(std::clamp(std::round((v - w->hslide->full_min) / w->x_step), -2147483648.0,
                                               2147483647.0));
      };
      first_disp_point = point(w->hslide->lower);
      last_disp_point = point(w->hslide->upper);
    }
    updateyscale();
    if (w->scale != nullptr) w->scale->auto_max = st.auto_max;
  } else {
    // With no section the 3D graph gets back the attributes of its own zoom level. point_at has to
    // come first, because mode 0 of set_display_attributes works on the active window.
    if (section == 0) {
      point_at(w);
      set_display_attributes(0, &w->zoom_attr[static_cast<size_t>(std::clamp(w->zoom, 0, kZoomLevels - 1))], 0);
      update_3dtrace(w, T3D_ATTRIBUTES, 0);
    } else {
      // Opening a section of kind 1 or 2 set the level to 0 and overwrote its attributes, so the
      // full state, display points included, is put back here.
      if (section == 1 || section == 2) restore_view(true);
      point_at(&grdata[k3d]);
    }
    scale_x_min = tab1[lvl()][0];
    scale_x_max = tab2[lvl()][0];
  }
  invalidate_traces(1, 1);
  done = 0;
  // Kept for the next opening, which gives the panel this size again.
  if (loaded(proc_panel)) {
    (void)ui::get_panel_attr(proc_panel, ui::kAttrHeight, &st.proc_height);
    (void)ui::get_panel_attr(proc_panel, ui::kAttrWidth, &st.proc_width);
  }
  if (section == 0) enable_spar_panel(1);
  if (st.opener == kOpenerMain)
    Meas2DReturn(0);
  else
    Disp3DReturn();
}

// Works as a toggle. The flag is cleared first and set again only on the way to showing the panel,
// so hiding it, or failing to create it, also stops display_2d_traces from refreshing the
// statistics.
void statistics_button() {
  display_statistics = 0;
  if (!loaded(stat_panel)) init_stat_panel(disp2d_panel);
  if (!loaded(stat_panel)) return;
  if (visible(stat_panel)) {
    (void)ui::hide_panel(stat_panel);
    return;
  }
  display_statistics = 1;
  view_statistics();
  (void)ui::display_panel(stat_panel);
}

int ctrl_int(int panel, int control) {
  int v = 0;
  (void)ui::get_ctrl_val(panel, control, &v);
  return v;
}
double ctrl_double(int panel, int control) {
  double v = 0;
  (void)ui::get_ctrl_val(panel, control, &v);
  return v;
}
// Without a loaded parameter set the change is dropped here; the callers still apply it to the
// cursor on the graph.
void set_display_param(int id, int value) {
  if (disp_params != nullptr) (void)set_parameter(disp_params, static_cast<int16_t>(id), parameter_value{.i = value});
}
// Moves the keyboard focus to the graph as well, so that the next arrow keys reach the cursor just
// chosen or edited.
void activate_cursor(int k) {
  (void)ui::set_active_graph_cursor(g2d().panel, g2d().graph_ctrl, k);
  PanelWriter(g2d().panel).focus(g2d().graph_ctrl);
}

// The controls of one cursor of the pair (k 1 or 2).
struct PairControls {
  // Control ids and parameter ids side by side, so one loop can serve both cursors. The table is
  // indexed by k - 1.
  int on, x, y, colour, style, on_par, colour_par, style_par;
};
constexpr PairControls kPair[2] = {
    {DIS2D_C1_ON, DIS2D_C1_X, DIS2D_C1_Y, DIS2D_C1_COLOR, DIS2D_C1_STYLE, DI_2DC1, DI_2DC1C, DI_2DC1S},
    {DIS2D_C2_ON, DIS2D_C2_X, DIS2D_C2_Y, DIS2D_C2_COLOR, DIS2D_C2_STYLE, DI_2DC2, DI_2DC2C, DI_2DC2S}};

// A typed X of cursor k: held in the X range and not beyond the last shown X, shown back and
// stored in axis units.
void typed_x(int panel, int k, double v) {
  // Works in shown units first and stores axis units. With a multiplier of 1e9, a view from 0 to
  // 5e-8 and a last shown X of 4e-8, a typed 60 is held at 50, then at 40; 40 is shown and 4e-8
  // stored.
  const PairControls& p = kPair[k - 1];
  // A factor of 0 would make the division below fail, so it counts as 1.
  const double m = xscale_multiplier != 0 ? xscale_multiplier : 1.0;
  const double lo = std::min(x_min, x_max) * m, hi = std::max(x_min, x_max) * m;
  v = std::min(std::clamp(v, lo, hi), g2d().x_disp_last * m);
  PanelWriter(panel).value(p.x, v);
  cursor_2d& c = cur2d[lvl()];
  double& x = k == 1 ? c.x1 : c.x2;
  // The second clamp catches a last shown X that lies below the view, and rounding from the
  // multiplication and division, so the stored X stays inside the view.
  x = std::clamp(v / m, std::min(x_min, x_max), std::max(x_min, x_max));
  place(k, x, k == 1 ? c.y1 : c.y2);
  change = 1;
}
// Counts need no unit factor. Unlike typed_x, this moves the cursor on the graph and leaves the
// stored Y alone; the update_values call at the end of the commit follows it.
void typed_y(int panel, int k, double v) {
  const PairControls& p = kPair[k - 1];
  v = std::clamp(v, std::min(y_min, y_max), std::max(y_min, y_max));
  PanelWriter(panel).value(p.y, v);
  cursor_2d& c = cur2d[lvl()];
  place(k, k == 1 ? c.x1 : c.x2, v);
}

// The cursor cases of the window's controls; false for a control that is none of them.
bool cursor_control(int panel, int control, int event) {
  // Returns true for a handled event, yet the control callback still runs update_values after a
  // handled commit, so the branches need not refresh the values themselves.
  for (int k = 1; k <= 2; ++k) {
    const PairControls& p = kPair[k - 1];
    const int other = k == 1 ? 2 : 1;
    // Colour changes show at once while the user is still choosing; the parameter is written on
    // the commit further down.
    if (control == p.colour && event == ui::kEventValueChanged) {
      const int colour = ctrl_int(panel, control);
      PanelWriter(panel).attr(p.on, ui::kAttrOnColor, colour);
      (void)ui::set_cursor_attr(g2d().panel, g2d().graph_ctrl, k, ui::kCursorAttrColor, colour);
      return true;
    }
    if (event != ui::kEventCommit) continue;
    if (control == p.on) {
      const int on = ctrl_int(panel, control);
      set_display_param(p.on_par, on);
      set_cursor_attributes(panel, k);
      // Switching a cursor off hands the keyboard to the other one, so the arrow keys do not go on
      // moving a hidden cursor.
      activate_cursor(on != 0 ? k : other);
    } else if (control == p.colour) {
      set_display_param(p.colour_par, ctrl_int(panel, control));
      activate_cursor(k);
    } else if (control == p.style) {
      set_display_param(p.style_par, ctrl_int(panel, control));
      set_cursor_attributes(panel, k);
      activate_cursor(k);
    } else if (control == p.x) {
      typed_x(panel, k, ctrl_double(panel, control));
    } else if (control == p.y) {
      typed_y(panel, k, ctrl_double(panel, control));
    } else {
      // Not a control of this pair, so the loop tries the second cursor before the data point is
      // checked.
      continue;
    }
    return true;
  }
  if (control == DIS2D_DP_X && event == ui::kEventCommit) {
    set_dp_x_value(ctrl_double(panel, control));
    return true;
  }
  return false;
}

void slide_controls(ext_slide* s, int upper_slide, int lower_slide, int upper_box, int lower_box, int zplane,
                    void (*changed)()) {
  *s = ext_slide{};
  // The record was just cleared, so each field set from here on is needed, and initExtSlide comes
  // last because it works from the filled record. Requires gr2d_panel to be loaded.
  s->panel = gr2d_panel;
  s->upper_slide = upper_slide;
  s->lower_slide = lower_slide;
  s->upper_box = upper_box;
  s->lower_box = lower_box;
  s->graph_ctrl = GRAPH2D_GRAPH;
  s->zplane = zplane;
  int colour = 0;
  // The fill colours are taken from the panel's own controls; if one cannot be read, the zero from
  // the cleared record remains.
  if (ui::get_ctrl_attr(gr2d_panel, GRAPH2D_GRAPH, ui::kAttrPlotBgColor, &colour) == 0) s->upper_fill_color = colour;
  if (ui::get_ctrl_attr(gr2d_panel, lower_slide, ui::kAttrFillColor, &colour) == 0) s->lower_fill_color = colour;
  s->direction = s->direction2 = 1;
  s->changed = changed;
  initExtSlide(s);
}

}  // namespace

void init_gr2d_vslide() {
  slide_controls(&gr2d_vslide, GRAPH2D_VSLIDE_HI, GRAPH2D_VSLIDE_LO, GRAPH2D_VVAL_HI, GRAPH2D_VVAL_LO, 3,
                 update2dyscale);
}
void init_gr2d_hslide() {
  slide_controls(&gr2d_hslide, GRAPH2D_HSLIDE_HI, GRAPH2D_HSLIDE_LO, GRAPH2D_HVAL_HI, GRAPH2D_HVAL_LO, 7,
                 update2dxscale);
}

// Returns the window's handle, a negative value when loading failed, or 0 when the panel could not
// be displayed. The opener stays on screen until the new window is up, so both failures leave it
// visible.
int manage_disp2d_panel(int panel, int menu_bar) {
  // Kept for the failure path after display_panel, which has to hand the graph pointers back
  // unchanged.
  graph_window* const opener_gr = active_gr;
  graph_window* const opener_wnd = active_wnd;
  graph_window* const opener_calc = calc_gr;
  first_change = 1;
  not_warned = 1;
  zoomed = 1;
  arrow_pressed = dpx_arrow_pressed = 0;
  st.saved = SavedView{};
  st.saved.level = zoomlevel;
  dis2d_active = 1;
  st.menu_bar = menu_bar;
  st.opener_panel = panel;
  st.opener = loaded(disp2d_panel) && panel == disp2d_panel ? kOpenerSelf
              : loaded(dd3_panel) && panel == dd3_panel  ? kOpener3d
                                                         : kOpenerMain;
  if (disp3d == 0) save_view(false);
  graph_window* const w = active_gr;
  // Runs on a 3D display until the window has been loaded. The scale pointer is switched briefly
  // so the attributes are read from the count scale, then set to the 3D record.
  if (disp3d != 0 && disp2d_panel == 0 && w != nullptr) {
    w->scale = evt_module != 0 ? w->scale32 : w->scale16;
    get_display_attributes(&disp_attr[lvl()], w);
    w->scale = w->scale3d;
  }
  st.auto_max = w != nullptr && w->scale != nullptr ? w->scale->auto_max : 0;
  // Must come before the section block below, which changes the level and its attributes; saving
  // later would keep the section's values instead of the opener's.
  if (section != 0) save_view(true);
  (void)check_measure_mode();
  if (section == 1 || section == 2) {
    // A section starts unzoomed at level 0, but with the attributes of the level the 3D graph is
    // currently zoomed to.
    zoomlevel = 0;
    if (w != nullptr) disp_attr[0] = w->zoom_attr[static_cast<size_t>(std::clamp(w->zoom, 0, kZoomLevels - 1))];
  }
  if (w != nullptr) {
    const double span = w->x_disp_last - w->x_disp_first;
    // N points have N - 1 steps between them: 4096 points from 0 to 4095 give 1. With a single
    // point the whole span is taken, which avoids a division by zero.
    disp_attr[lvl()].x_per_point = w->disp_points > 1 ? span / (w->disp_points - 1) : span;
  }

  d2d_visible = 0;
  // Later openings reuse the loaded panels, so the menu bar, sliders and record are set up once.
  if (disp2d_panel < 1) load_window(menu_bar);
  if (disp2d_panel < 0) {
    (void)error("LOAD_PANEL", "DIS2D");
    dis2d_active = 0;
    // The handle is reset to 0 so that the next opening tries to load again, while the caller
    // still gets the negative value.
    const int handle = disp2d_panel;
    disp2d_panel = 0;
    return handle;
  }
  copy_geometry(panel, disp2d_panel);
  (void)ui::set_panel_attr(disp2d_panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
  PanelWriter(disp2d_panel).show(DIS2D_GRAPH_AREA, false);
  show_dmes(g2d().panel, g2d().graph_ctrl, g2d().msg_ctrl, 0);
  view_slide(&gr2d_vslide, 1);
  view_slide(&gr2d_hslide, 1);
  const bool from_main = st.opener == kOpenerMain;
  // From the main window the active record gives the graph panel and menu bar to copy from;
  // otherwise the 3D window's record does.
  const int source_panel = from_main && w != nullptr ? w->panel : grdata[k3d].panel;
  const int source_bar = from_main && w != nullptr ? w->menu_bar : grdata[k3d].menu_bar;
  if (loaded(source_panel)) copy_geometry(source_panel, gr2d_panel);
  copy_sizing_checks(source_bar, disp2d_bar);

  d2d_visible = 1;
  // Copied while `w` still names the opener's record. The scale is chosen afterwards, because the
  // copy can replace the scale pointers.
  if (w != nullptr && w != &g2d()) update_grdata(&g2d(), w);
  point_at(&g2d());
  choose_scale();
  // Close to the 32-bit conditions of choose_scale but not the same: display mode 1 counts here
  // only while fifo_mode is 0.
  ulong_2Ddisp = section != 0 || fifo_histograms() || evt_module != 0 || (D2_disp_mode == 1 && fifo_mode == 0) ? 1 : 0;
  init_disp2d_panel(disp2d_panel);
  fd_point[lvl()] = first_disp_point;
  ld_point[lvl()] = last_disp_point;
  if (section != 0) initialize_disp2d_cursors();
  // The commit that opened the window acts no further; other events stay queued.
  int ev_panel = 0, ev_ctrl = 0;
  if (ui::peek_user_event(&ev_panel, &ev_ctrl) == 1 && ev_panel == panel)
    (void)ui::get_user_event(false, &ev_panel, &ev_ctrl);
  // Plots left from an earlier opening are removed and the curves marked invalid, so
  // display_2d_traces builds them afresh.
  delete_plots(&g2d(), 1, 0);
  invalidate_traces(1, 1);
  display_2d_traces();

  if (ui::display_panel(disp2d_panel) != 0) {
    (void)ui::discard_panel(disp2d_panel);
    // Both handles are cleared, as the graph panel is a child of the discarded one. The next
    // opening then loads everything again.
    disp2d_panel = gr2d_panel = 0;
    g2d().panel = 0;
    d2d_visible = 0;
    dis2d_active = 0;
    active_gr = opener_gr;
    active_wnd = opener_wnd;
    calc_gr = opener_calc;
    (void)error("DISP_PANEL", "DIS2D");
    return 0;
  }
  if (loaded(proc_panel)) {
    // The sizes are 0 until a first return has recorded them, and the panel then keeps its own
    // size.
    if (st.proc_height > 0 && st.proc_width > 0) (void)ui::set_panel_size(proc_panel, st.proc_height, st.proc_width);
    if (visible(proc_panel) && (D2_disp_mode == 1 || section != 0)) (void)ui::hide_panel(proc_panel);
  }
  (void)ui::hide_panel(panel);
  if (from_main) {
    meas_visible = 0;
    if (g2d().cursor_panel_on != 0 && loaded(cur_panel)) (void)ui::hide_panel(cur_panel);
    st.t3par_was_visible = tpar3_visible;
    if (tpar3_visible != 0 && loaded(t3par_panel)) (void)ui::hide_panel(t3par_panel);
  } else {
    dd3_visible = 0;
  }
  d2d_visible = 1;
  done = 0;
  enable_spar_panel(0);
  dim_display_command(true);
  (void)ui::process_system_events();
  // Pointers and scale are set once more because callbacks can run while the system events are
  // processed.
  point_at(&g2d());
  choose_scale();
  if (dpar_visible != 0) init_dpar_panel();
  return disp2d_panel;
}

// Needs the graph pointers on this window already, as set_display_attributes acts on the active
// one. It fixes the axes first and the cursors after them, since cursor positions are checked
// against the ranges read back from the graph.
void init_disp2d_panel(int panel) {
  graph_window& g = g2d();
  const size_t l = lvl();
  std::string title = module_type_txt[static_cast<size_t>(std::clamp<int>(g.module, 0, kModuleSlots - 1))].data();
  if (hardware == 0) title += "  Simulation";
  (void)ui::set_panel_attr(panel, ui::kAttrTitle, title);
  std::string gtitle = module_type_text != nullptr ? module_type_text : "";
  gtitle += "  2D  Display - " + file_part(setup_name);
  (void)ui::set_panel_attr(g.panel, ui::kAttrTitle, gtitle);
  show_dmes(g.panel, g.graph_ctrl, g.msg_ctrl, 0);

  // Turns axis units into shown ones: an exponent of -9 gives 1e9, so 5e-8 s is shown as 50. The
  // decimals then follow from the size of one point in shown units.
  xscale_multiplier = g.x_exp != 0 ? std::pow(10.0, -g.x_exp) : 1.0;
  d2precision = get_precision(xscale_multiplier * disp_attr[l].x_per_point);
  set_display_attributes(1, &disp_attr[l], 1);
  if (g.x_disp_last < kShortTimeAxis)
    (void)ui::set_axis_range(g.panel, g.graph_ctrl, ui::kRangeAuto, 0, 0, ui::kRangeUnchanged, 0, 0);
  (void)ui::set_axis_range(g.panel, g.graph_ctrl, ui::kRangeManual, scale_x_min, scale_x_max, ui::kRangeUnchanged, 0,
                           0);
  read_axis_ranges();
  set_cursor_attributes(panel, 1);
  set_cursor_attributes(panel, 2);
  set_y_increment(panel, y_min, y_max);
  set_dp_cursor_attributes(panel);
  read_axis_ranges();

  cursor_2d& c = cur2d[l];
  const auto outside = [](double v, double lo, double hi) { return v < std::min(lo, hi) || v > std::max(lo, hi); };
  const double dx = x_max - x_min, dy = y_max - y_min;
  // A cursor left outside the view gets a default place, each coordinate by itself. For X from 0
  // to 4000 the pair goes to 1000 and 3000, for Y from 0 to 1000 to 200 and 800, and the data
  // point goes to the middle. Coordinates inside are kept.
  if (outside(c.x1, x_min, x_max)) c.x1 = x_min + 0.25 * dx;
  if (outside(c.y1, y_min, y_max)) c.y1 = y_min + 0.2 * dy;
  if (outside(c.x2, x_min, x_max)) c.x2 = x_min + 0.75 * dx;
  if (outside(c.y2, y_min, y_max)) c.y2 = y_min + 0.8 * dy;
  if (outside(c.dp_x, x_min, x_max)) c.dp_x = x_min + dx / 2;
  if (outside(c.dp_y, y_min, y_max)) c.dp_y = y_min + dy / 2;
  place_stored(1);
  place_stored(2);

  const PanelWriter out(panel);
  // The data point is live only with measured data and its cursor in mode 2; otherwise its
  // controls are dimmed and it is not placed.
  const bool dp_on = measure_data_available != 0 && dp_cur != nullptr && dp_cur->mode == 2;
  out.dim({DIS2D_DP_X, DIS2D_DP_VALUE}, !dp_on);
  if (dp_on) place_stored(kDataPointCursor);

  if (loaded(proc_panel) && init_2dproc_panel() == 0 && visible(proc_panel)) (void)ui::hide_panel(proc_panel);
  graph_window* const calc = calc_gr;
  // calc_gr is switched for this one call so the slider is worked out from this window's record,
  // then given back to whatever the caller had set.
  calc_gr = &g;
  update_yscale_slide(&gr2d_vslide);
  calc_gr = calc;
  if (loaded(stat_panel) && section != 0) create_stat_controls();
  out.show(DIS2D_STAT, measure_data_available != 0);
  // If both sizing items are checked, the aspect item wins. The item id travels to GRCallback
  // inside the data pointer.
  const int item = checked(disp2d_bar, kAspectItem) ? kAspectItem : checked(disp2d_bar, kFitItem) ? kFitItem : 0;
  if (item != 0) (void)GRCallback(g.panel, 0, kEventApplySizing, reinterpret_cast<void*>(static_cast<intptr_t>(item)), 0, 0);
}

void display_2d_traces() {
  // Redraws only what is marked invalid, so a caller that changed data or scale has to call
  // invalidate_traces first.
  graph_window& g = g2d();
  if (!loaded(g.panel)) return;
  level_ranges();
  read_axis_ranges();
  // Without data the axes are still brought to the current level. A section can also be drawn from
  // 3D data alone.
  if (measure_data_available == 0 && (section == 0 || measure_data3D_available == 0)) return;
  place_stored(1);
  place_stored(2);
  (void)ui::set_graph_refresh(g.panel, g.graph_ctrl, false);
  const graph_window& g3 = grdata[k3d];
  // Decides which pair of 3D cursor coordinates fixes the section; a missing style record counts
  // as the stacked style.
  const bool stack = g3.style3d == nullptr || g3.style3d->style == 0;
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = traces[static_cast<size_t>(i)];
    // An inactive curve loses its plot and its valid mark, so it is drawn again when it is
    // switched back on.
    if (t.active == 0) {
      if (t.plot > 0) (void)ui::delete_graph_plot(g.panel, g.graph_ctrl, t.plot, ui::kDrawDelayed);
      t.plot = 0;
      t.valid = 0;
      continue;
    }
    if (t.valid == 0) {
      if (t.plot > 0) (void)ui::delete_graph_plot(g.panel, g.graph_ctrl, t.plot, ui::kDrawDelayed);
      t.plot = 0;
      // A section has no ready curve: its points are first gathered from the 3D data into the
      // trace's buffer. A negative buffer size is taken as 0, so the span stays empty.
      if (section != 0 && t.data32 != nullptr) {
        // the section through the 3D cursor: b the point (X), a the curve (Y)
        const double x = stack ? cur3d_state.stack_x : cur3d_state.image_x;
        const double y = stack ? cur3d_state.stack_y : cur3d_state.image_y;
        read_section(grdata[k3d], section,
                     std::span<uint32_t>(t.data32, static_cast<size_t>(std::max(t.buf_points, 0))),
                     std::span<uint16_t>(data3d), static_cast<int32_t>(y), static_cast<int32_t>(x));
      }
      display_2D_trace(i, &t, g.panel, g.graph_ctrl);
      t.valid = 1;
    }
    // A section fills the first trace only, so the remaining ones are not touched.
    if (section != 0) break;
  }
  if (display_statistics != 0) view_statistics();
  // Comes after the loop because the new maximum follows the curves now shown, and while refresh
  // is still off. Nothing between the two set_graph_refresh calls may return early, or the graph
  // would stay frozen.
  if (g.scale != nullptr && g.scale->auto_max != 0) update_2d_auto_max();
  (void)ui::set_graph_refresh(g.panel, g.graph_ctrl, true);
  place_stored(1);
  place_stored(2);
  place_stored(kDataPointCursor);
  // If the stored place did not attach the data point to a curve, it is put at the top of the view
  // at the same X and then moved to the stored place again.
  if (!attached(kDataPointCursor)) {
    place(kDataPointCursor, cur2d[lvl()].dp_x, y_max);
    place_stored(kDataPointCursor);
  }
  update_values(1);
}

// Copies field by field and not as a whole record, because the panel, graph control, menu bar and
// sliders must remain those of the target.
void update_grdata(graph_window* dst, const graph_window* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  graph_window& d = *dst;
  const graph_window& s = *src;
  d.module = s.module;
  d.bank = s.bank;
  d.x_first = s.x_first;
  d.x_last = s.x_last;
  d.x_disp_first = s.x_disp_first;
  d.x_disp_last = s.x_disp_last;
  d.y_first = s.y_first;
  d.y_last = s.y_last;
  d.x_step = s.x_step;
  d.y_step = s.y_step;
  d.x_mult = s.x_mult;
  d.ps_per_point = s.ps_per_point;
  d.time_per_chan = s.time_per_chan;
  d.x_exp = s.x_exp;
  d.x_prec = s.x_prec;
  d.points = s.points;
  d.y_prec = s.y_prec;
  d.disp_points = s.disp_points;
  d.x_label = s.x_label;
  d.x3d_label = s.x3d_label;
  d.y3d_label = s.y3d_label;
  d.z3d_label = s.z3d_label;
  // The scale, style and trace pointers are shared with the source only while more than one 3D
  // trace is active; otherwise the target goes on using its own records.
  if (no_of_active_3dtraces > 1) {
    d.scale = s.scale;
    d.scale32 = s.scale32;
    d.scale16 = s.scale16;
    d.scale3d = s.scale3d;
    d.style3d = s.style3d;
    d.trace3d = s.trace3d;
  }
  copy_sizing_checks(s.menu_bar, d.menu_bar);
  d.x_unit_one = s.x_unit_one;
  d.cursor_prec = s.cursor_prec;
  d.zoom = s.zoom;
  d.disp3d_index = s.disp3d_index;
  d.x_unit = s.x_unit;
  d.half_px_x = s.half_px_x;
  d.half_px_y = s.half_px_y;
  d.cursor_incr = s.cursor_incr;
  d.cursor_pos = s.cursor_pos;
  d.zoom_rect = s.zoom_rect;
  d.zoom_attr = s.zoom_attr;
  d.gcursors = s.gcursors;
  d.icursors = s.icursors;
}

// A handled cursor commit falls through the switch to update_values like the buttons do, while
// live colour changes end early.
int Disp2DControlCallback(int panel, int control, int event, void*, int e1, int) {
  if (control == DIS2D_DP_X && event == ui::kEventKeyPress) {
    if (e1 == ui::kKeyUp) dp_x_arrow(1);
    else if (e1 == ui::kKeyDown) dp_x_arrow(0);
    return 0;
  }
  if (cursor_control(panel, control, event) && event != ui::kEventCommit) return 0;
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    // Leaves at once: after the return the graph pointers belong to the opener, so the value
    // update below must not run.
    case DIS2D_RETURN: return_to_opener(); return 0;
    case DIS2D_ZOOM: zoom_2d_in(); break;
    case DIS2D_ZOOM_BACK: zoom_2d_back(); break;
    case DIS2D_ZOOM_RESET: zoom_2d_reset(); break;
    case DIS2D_STAT: statistics_button(); break;
    case DIS2D_DATA_OPS: InitProc2DCallback(st.menu_bar, 0, nullptr, disp2d_panel); break;
    default: break;
  }
  // first_change is 1 after opening, so the first command forces cursor 1 to be shown again and
  // later ones do not.
  update_values(first_change);
  first_change = 0;
  return 0;
}

int Panel2DCallback(int panel, int, int event, void*, int, int) {
  switch (event) {
    case ui::kEventGotFocus: restore_focus_panels(true); break;
    case ui::kEventClose: print_cleanup(panel); break;
    case ui::kEventPanelSize: {
      // Sizing mode 1 is the fit item's, 2 the aspect item's.
      const scale_par* sc = g2d().scale;
      // A new panel size applies the sizing held in the scale record, here not the menu checks;
      // any other mode leaves the graph alone.
      const int mode = sc != nullptr ? sc->size_style : 0;
      if (mode == 1 || mode == 2)
        (void)GRCallback(g2d().panel, 0, kEventApplySizing,
                         reinterpret_cast<void*>(static_cast<intptr_t>(mode == 1 ? kFitItem : kAspectItem)), 0, 0);
      break;
    }
    default: panel_common_events(panel, event, false); break;
  }
  return 0;
}

int graph(int panel, int control, int event, void*, int e1, int) {
  if (event == ui::kEventKeyPress) {
    // Shift is masked out so that Shift with an arrow key counts as the same move.
    const int key = e1 & ~ui::kKeyShift;
    if (key == ui::kKeyLeft || key == ui::kKeyRight) {
      int active = 0;
      (void)ui::get_active_graph_cursor(panel, control, &active);
      // Holds the number of the cursor being moved, not just a flag. The data point is left out,
      // as it has its own arrow handling in dp_x_arrow.
      if (active != kDataPointCursor) arrow_pressed = active;
    }
  } else if (event == ui::kEventCommit) {
    update_values(1);
  }
  return 0;
}

void update_2d_cursors(int panel) {
  // Any panel other than this window's graph panel means the active window. Either way the
  // positions come from the current level of cur2d.
  const bool own = loaded(gr2d_panel) && panel == gr2d_panel;
  const graph_window* const w = own ? &g2d() : active_gr;
  if (w == nullptr || !loaded(w->panel)) return;
  const cursor_2d& c = cur2d[lvl()];
  (void)ui::move_graph_cursor(w->panel, w->graph_ctrl, 1, c.x1, c.y1);
  (void)ui::move_graph_cursor(w->panel, w->graph_ctrl, 2, c.x2, c.y2);
  (void)ui::move_graph_cursor(w->panel, w->graph_ctrl, kDataPointCursor, c.dp_x, c.dp_y);
}

void register_display_2d_callbacks() {
  ui::register_callback("Disp2DControlCallback", Disp2DControlCallback);
  ui::register_callback("Panel2DCallback", Panel2DCallback);
  ui::register_callback("graph", graph);
}

// Forgets the saved view and the remembered panel size without writing anything back to the
// globals, so it is no substitute for return_to_opener.
void display_2d_window_reset() { st = WindowState{}; }

}  // namespace tpxm
