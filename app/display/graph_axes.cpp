// Axes of the graph windows.
#include "app/display/graph_axes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/bar_display.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/measure/status_polling.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

// Sets the axes, grids, scales and X cursors of the graphs from the window records, and reads the
// cursors back as point numbers. The 2D entry takes its count range and colours from active_gr,
// then normally goes on to set_x_axis, which works on calc_gr; the 3D entry goes on to
// set_3d_axis, also on calc_gr. A caller must therefore point calc_gr at the wanted window first,
// as adjust_x_axis does around its own call. Axis edits start from the settings the graph already
// holds, so fields that are not mentioned survive. set_3d_axis stores the style in cur_disp_style,
// which then decides whether the OpenGL view is shown.
int32_t cur_disp_style = 0;
int32_t bars_relayout = 1;
int32_t cur_panel_setting_up = 0;

namespace {

constexpr int kGraphCtrl = 13;          // the graph of a window panel
constexpr int k2dPanelGraph = 2;        // the graph of the 2D display panel
constexpr int k3dPanelGraph = 11;       // the graph of the 3D display panel
constexpr int kUnsetGraphNumber = 1142; // a graph number the axes put back to 0
constexpr size_t k2dDisplayRecord = 1, k3dDisplayRecord = 2;
constexpr int kFildaRecord = 5;         // the FILDA histogram window (kind 4)
constexpr int kFildaKind = 4;
constexpr int kStatUnitCtrls[] = {10, 14};
constexpr int kCurPanelX1 = 4, kCurPanelX2 = 9;  // X fields of the cursor panel
constexpr int kCurPanelUnzoomAll = 25;
constexpr size_t kLongestXName = 39;    // the composed curve-stack X name

// Control calls whose failure leaves the look as it was; nothing here reports them.
void attr(int panel, int ctrl, int a, const ui::Value& v) { (void)ui::set_ctrl_attr(panel, ctrl, a, v); }

// Limits the zoom level to a valid index, because cur2d, disp_attr, tab1 and tab2 are indexed with
// it without any further check.
size_t level() { return static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1)); }

template <size_t N>
std::string text(const std::array<char, N>& a) {
  // strnlen stops at the array's size, so a label that fills its array without a terminating zero
  // is still read within bounds.
  return std::string(a.data(), strnlen(a.data(), N));
}

// The axis as the graph holds it, changed by `fn`, set back; nothing when the graph has none.
template <class F>
void edit_axis(int panel, int ctrl, int axis, F&& fn) {
  // Reading the axis first means that `fn` needs to touch only the fields it wants changed; if the
  // read fails, `fn` is not run and nothing is written.
  ui::AxisSettings a;
  if (ui::get_axis(panel, ctrl, axis, &a) != ui::kOk) return;
  fn(a);
  // A division count of -1 passes unchanged, and any other is forced into 1 to 100: 0 becomes 1
  // and 250 becomes 100. Callers can therefore pass raw step counts.
  a.divisions = a.divisions == -1 ? -1 : std::clamp(a.divisions, 1, 100);
  a.precision = std::clamp(a.precision, -1, 15);
  (void)ui::set_axis(panel, ctrl, axis, a);
}

// The OpenGL view on the measurement panel shown or hidden, with the slider pair standing in
// for the active window's.
void view_ogl(bool show) {
  // Without an OpenGL control the two measurement-panel sliders are left alone as well, so the
  // window's own sliders stay in use.
  if (OGLControlID <= 0) return;
  (void)plat::ogl::set_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrCtrlVisible, show ? 1.0 : 0.0);
  if (mvslide.panel > 0) view_slide(&mvslide, show ? 1 : 0);
  if (mhslide.panel > 0) view_slide(&mhslide, show ? 1 : 0);
}

// The test for a positive panel comes first because a display record without a panel would
// otherwise match a panel argument of 0.
bool on_2d_panel(int panel) { return panel > 0 && panel == grdata[k2dDisplayRecord].panel; }

// Columns and rows of the 3D trace shown, at least two each; the offsets keep a single point
// or curve one cell wide.
struct Cells {
  int nx, ny;
  double x_off, y_off;
};
Cells cells_of(const trace3d& t) {
  Cells c{};
  // Both ends are included, so points 0 to 255 make 256 columns. The subtraction is done in signed
  // integers, so a reversed pair gives a small or negative number and falls into the two-cell
  // case.
  const int shown = static_cast<int>(t.last_point) - static_cast<int>(t.first_point) + 1;
  if (t.points < 2 || shown < 2) {
    c.nx = 2;
    // With two cells and this offset, the image range ends at first + 2 - 1 - 0.999, which is
    // 0.001 of a step past its start: very narrow, but not empty. The surface style passes an
    // offset of 0 instead and spans a full step.
    c.x_off = 0.999;
  } else {
    c.nx = shown;
  }
  if (t.curve_count < 2) {
    c.ny = 2;
    c.y_off = 0.999;
  } else {
    // The count is unsigned, so it is capped at 2^30 before the cast; the row arithmetic then
    // starts from a positive int.
    c.ny = static_cast<int>(std::min<uint32_t>(t.curve_count, 1u << 30));
  }
  return c;
}

}  // namespace

void set_2dgraph_attributes(int which, int panel) {
  graph_window* const w = active_gr;
  // A window without a scale record has no count range to show, so the whole call, including the
  // time axis, is skipped.
  if (w->scale == nullptr) return;
  const scale_par& s = *w->scale;
  const int ctrl = which == 0 ? kGraphCtrl : k2dPanelGraph;
  // Bars exist only on the window's own graph, so the 2D display panel keeps its grid and count
  // axis even in the bar display.
  const bool bars = which == 0 && disp_mode == 1;
  const bool log = s.log_y != 0;

  // The grid value is a set of bits. 1 turns on the main grid of both axes, 2 that of X alone and
  // 4 that of Y alone, while 8 and 16 add the minor grids of X and Y. The bar display suppresses
  // the main X grid.
  edit_axis(panel, ctrl, ui::kAxisX, [&](ui::AxisSettings& a) {
    a.grid = !bars && (s.grid & 3) != 0;
    a.minor_grid = (s.grid & 8) != 0;
  });
  attr(panel, ctrl, ui::kAttrGridColor, s.grid_color);
  attr(panel, ctrl, ui::kAttrPlotBgColor, s.back_color);

  double top = s.maxcnt.count();
  // The logarithmic and linear scales keep separate baselines, so switching between them does not
  // overwrite the other's lower limit.
  double bottom = log ? s.lbline.count() : s.bline.count();
  const double span = top - bottom;
  // The divisions follow the count span: a span of 5 gives 5 divisions, 0.4 gives 1, 50 passes -1,
  // and 65535 gives 8. The range itself is set after this edit, once the axis has its linear or
  // logarithmic mapping.
  edit_axis(panel, ctrl, ui::kAxisLeftY, [&](ui::AxisSettings& a) {
    a.grid = (s.grid & 5) != 0;
    a.minor_grid = (s.grid & 16) != 0;
    a.log = log;
    a.label = "Count";
    a.labels_visible = true;
    // A span below 1 still needs one division: the graph takes no fewer.
    a.divisions = span < 8 ? std::max(static_cast<int>(span), 1) : span < 100 ? -1 : 8;
    a.precision = 0;
    a.reversed = (s.axis_rev & 2) != 0;
    // The new mapping must hold the range the axis keeps until the range below is set.
    if (log && a.min <= 0) {
      a.min = 1;
      a.max = std::max(a.max, 10.0);
    }
  });
  (void)ui::set_axis_range(panel, ctrl, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, bottom, top);
  (void)ui::get_axis_range(panel, ctrl, ui::kAxisLeftY, &bottom, &top);
  (void)ui::set_graph_number(panel, ctrl, kUnsetGraphNumber, 0);

  if (which == 0) {
    // The window's graph and the OpenGL view take the same place, so the view and its sliders are
    // hidden before the graph is made visible.
    view_ogl(false);
    attr(panel, ctrl, ui::kAttrVisible, 1);
    if (bars && bars_relayout != 0) {
      show_vbars();
    } else {
      attr(panel, kGraphCtrl, ui::kAttrZPlane, 9);
      attr(panel, kBarCtrl, ui::kAttrZPlane, 10);
      attr(panel, kBarValueCtrl, ui::kAttrZPlane, 11);
      attr(panel, kBarCoverCtrl, ui::kAttrZPlane, 27);
      attr(panel, kBarStripCtrl, ui::kAttrZPlane, 28);
    }
  }
  // By now bottom and top hold the range read back from the graph, so the bars follow what the
  // axis really took. For a logarithmic scale the bars work in exponents: 1 to 10000 becomes 0 to
  // 4. A limit of zero or less has no logarithm and becomes 0.
  if (log) {
    bottom = bottom > 0 ? std::log10(bottom) : 0.0;
    top = top > 0 ? std::log10(top) : 0.0;
  }
  if (bars) {
    const int type = ulong_2Ddisp != 0 ? ui::kTypeUnsigned32 : ui::kTypeUnsigned16;
    for (size_t k = 0; k < bar_ctrls.size(); ++k) {
      const int bar = bar_ctrls[k], value = bar_value_ctrls[k];
      // An entry of 0 in bar_ctrls means that no bar exists at this position; later entries are
      // still visited.
      if (bar == 0) continue;
      // On a linear scale the bar holds the count itself, so its own digital display can show the
      // number and the separate value control is hidden.
      if (!log) {
        attr(panel, value, ui::kAttrVisible, 0);
        attr(panel, bar, ui::kAttrShowDigitalDisplay, 1);
        attr(panel, bar, ui::kAttrDataType, type);
        auto lo = static_cast<int64_t>(bottom), hi = static_cast<int64_t>(top);
        if (type == ui::kTypeUnsigned16) {
          lo &= 0xFFFF;
          hi &= 0xFFFF;
        }
        attr(panel, bar, ui::kAttrMinValue, static_cast<double>(lo));
        attr(panel, bar, ui::kAttrMaxValue, static_cast<double>(hi));
      } else {
        // On a logarithmic scale the bar holds an exponent as a double, and its digital display
        // would show 4 for a count of 10000. That display is switched off, and the value control,
        // which keeps the integer count type, is shown in its place.
        attr(panel, value, ui::kAttrVisible, 1);
        attr(panel, value, ui::kAttrDataType, type);
        attr(panel, bar, ui::kAttrDataType, ui::kTypeDouble);
        attr(panel, bar, ui::kAttrMinValue, bottom);
        attr(panel, bar, ui::kAttrMaxValue, top);
        attr(panel, bar, ui::kAttrShowDigitalDisplay, 0);
        // The bar is emptied only when the bars are laid out again. While a new automatic maximum
        // is applied, bars_relayout is 0 and the bar keeps its value.
        if (bars_relayout != 0) (void)ui::set_ctrl_val(panel, bar, 0.0);
      }
    }
  }
  // While a running measurement is being displayed, the time axis and its slider are left as they
  // are; only the count axis and the bars change.
  if (!(measure_in_progress != 0 && display_in_progress != 0)) set_x_axis(panel, ctrl);
}

void set_x_axis(int panel, int control) {
  graph_window* const w = calc_gr;
  // A result of 0 from the mode check ends the call before the slider or the axis is touched.
  if (check_measure_mode() == 0) return;
  const bool own_2d = on_2d_panel(panel);
  // This is the number of steps between the border points, not the number of points: points 0 to
  // 255 give 255. The value s replaces 0 by 1, so that a single point still has one division.
  const int shown = last_disp_point - first_disp_point;
  const int s = shown == 0 ? 1 : shown;
  ext_slide* const slider = own_2d ? &gr2d_hslide : &grhslide[w->wnd_no.index()];
  // The slider is refreshed before the axis is edited, because the edit reads slider->precision
  // when only part of the points is shown.
  update_xscale_slide(slider);
  edit_axis(panel, control, ui::kAxisX, [&](ui::AxisSettings& a) {
    a.labels_visible = true;
    a.label = text(w->x_label);
    a.exponent = w->x_exp;
    a.reversed = w->scale != nullptr && (w->scale->axis_rev & 1) != 0;
    // An axis that counts 1, 2, 3 and so on gets one division per step while it has fewer than 100
    // steps, so the marks fall on whole numbers. With 63 steps it has 63 divisions; with 255
    // steps, or with fractional values, it has 10.
    const bool integer_axis = s < 100 && w->x_prec == 0 && w->x_first == 1.0;
    a.divisions = integer_axis || s < 10 ? s : 10;
    a.precision = w->disp_points == s + 1 ? w->x_prec : slider->precision;
  });
  // In the 3D display the X range of the window's graph belongs to set_3d_axis, so it is set here
  // only for the 2D display panel. If a single point is shown, the range starts at that point and
  // is 10 to the power x_exp wide, because a zero width would be no range.
  if (disp3d == 0 || own_2d) {
    if (shown > 0)
      (void)ui::set_axis_range(panel, control, ui::kRangeManual, scale_x_min, scale_x_max, ui::kRangeUnchanged, 0, 0);
    else
      (void)ui::set_axis_range(panel, control, ui::kRangeManual, w->x_disp_first,
                               w->x_disp_first + std::pow(10.0, w->x_exp), ui::kRangeUnchanged, 0, 0);
  }
  // In FIFO mode the open FILDA window is brought up to date with the new axis, its slider before
  // its panel. A call for the 2D display panel leaves it alone.
  if (!own_2d && fifo_mode != 0 && grdata[kFildaRecord].open != 0) {
    update_HST_Hslide(kFildaKind);
    init_hst_panel(kFildaKind);
  }
  if (stat_panel > 0) {
    // The unit is the label's tail from the first bracket on: "Time [ns]" puts "[ns]" into both
    // statistics fields. A label without a bracket clears them, so that no old unit stays behind.
    const std::string label = text(w->x_label);
    const size_t bracket = label.find('[');
    const std::string unit = bracket == std::string::npos ? "" : label.substr(bracket);
    for (const int c : kStatUnitCtrls) (void)ui::set_ctrl_val(stat_panel, c, unit);
  }
  // Cursors are moved only when the axis belongs to the active window's own panel. The bar display
  // and a cursor panel that is still being filled both leave them in place.
  if (panel == active_gr->panel && cur_panel_setting_up == 0 && disp_mode != 1) fit_cursors_to_view();
}

void set_3dgraph_attributes(int which, graph_window* window) {
  if (window == nullptr) return;
  const int panel = window->panel;
  const int ctrl = which == 0 ? kGraphCtrl : k3dPanelGraph;
  if (which == 0) {
    attr(panel, kGraphCtrl, ui::kAttrZPlane, 9);
    attr(panel, kBarCtrl, ui::kAttrZPlane, 10);
    attr(panel, kBarValueCtrl, ui::kAttrZPlane, 11);
  }
  if (window->scale != nullptr) {
    attr(panel, ctrl, ui::kAttrGridColor, window->scale->grid_color);
    attr(panel, ctrl, ui::kAttrPlotBgColor, window->scale->back_color);
  }
  edit_axis(panel, ctrl, ui::kAxisX, [](ui::AxisSettings& a) { a.grid = false; });
  edit_axis(panel, ctrl, ui::kAxisLeftY, [](ui::AxisSettings& a) { a.grid = false; });
  // This call works on calc_gr, not on `window`, so the two must be the same record for the axes
  // to match the colours set above. It also sets the cur_disp_style tested below.
  set_3d_axis(panel, ctrl);
  // The view follows the style just set, so that it never shows the previous window's.
  if (window == active_gr) {
    if (cur_disp_style == 2) view_ogl(true);
    else if (which == 0) view_ogl(false);
  }
  (void)ui::set_graph_number(panel, ctrl, kUnsetGraphNumber, 0);
}

void set_3d_axis(int panel, int control) {
  graph_window* const w = calc_gr;
  // The style is stored before the early return, so cur_disp_style is right even for a window that
  // has no trace or scale yet.
  cur_disp_style = window_display_style(*w);
  (void)check_measure_mode();
  if (w->trace3d == nullptr || w->scale == nullptr) return;
  const trace3d& t = *w->trace3d;
  const scale_par& sc = *w->scale;
  // The Y distance between neighbouring curves: 8 curves from 0 to 7 are 7 intervals, so the step
  // is 1. With fewer than two curves there is no interval to divide by, and 1.0 is used.
  w->y_step = t.total_curves < 2 ? 1.0 : (w->y_last - w->y_first) / (t.total_curves - 1);
  const bool x_rev = (sc.axis_rev & 1) != 0, y_rev = (sc.axis_rev & 2) != 0;

  // The curve stack uses a fixed frame of 0 to 10 by 0 to 65535 with hidden number labels. The
  // vertical axis is named for the counts, so the names of both X and Y have to share the
  // horizontal label.
  if (cur_disp_style == 0) {
    const std::string x = text(w->x3d_label), y = text(w->y3d_label);
    std::string name = "X- " + x + ", Y- " + y;
    // The separators add 8 characters to the two labels. Above 30 characters the blanks after the
    // dashes are dropped, which saves 2, and whatever still exceeds 39 is cut off at the end.
    if (name.size() > 30) name = "X-" + x + ", Y-" + y;
    if (name.size() > kLongestXName) name.resize(kLongestXName);
    edit_axis(panel, control, ui::kAxisX, [&](ui::AxisSettings& a) {
      a.label = name;
      a.labels_visible = false;
      a.precision = -1;
      a.exponent = 0;
      a.divisions = 9;
      a.reversed = x_rev;
      a.min = 0.0;
      a.max = 10.0;
      a.autoscale = false;
    });
    edit_axis(panel, control, ui::kAxisLeftY, [&](ui::AxisSettings& a) {
      a.labels_visible = false;
      a.log = false;
      a.reversed = false;
      a.label = sc.log_y != 0 ? "Z axis - Log (Count)" : "Z axis - Count";
      a.min = 0.0;
      a.max = 65535.0;
      a.autoscale = false;
    });
    (void)ui::set_axis_range(panel, control, ui::kRangeManual, 0.0, 10.0, ui::kRangeManual, 0.0, 65535.0);
    return;
  }

  const Cells c = cells_of(t);
  // Converts the shown columns to axis values: point i lies at i * x_step + x_mult * x_first. With
  // a step of 0.05, a first value of 0 and 256 columns from point 0, the range is 0 to 12.75. The
  // offset shortens the upper end.
  const auto x_range = [&](double off, double* lo, double* hi) {
    *lo = w->x_step * t.first_point + w->x_mult * w->x_first;
    *hi = (t.first_point + c.nx - 1 - off) * w->x_step + w->x_mult * w->x_first;
  };
  const auto y_range = [&](double off, double* lo, double* hi) {
    *lo = w->y_step * t.first_curve + w->y_first;
    *hi = (t.first_curve + c.ny - 1 - off) * w->y_step + w->y_first;
  };

  if (cur_disp_style == 1) {
    double x0, x1, y0, y1;
    x_range(c.x_off, &x0, &x1);
    y_range(c.y_off, &y0, &y1);
    edit_axis(panel, control, ui::kAxisX, [&](ui::AxisSettings& a) {
      a.reversed = x_rev;
      a.labels_visible = true;
      a.label = text(w->x_label);
      a.precision = w->x_prec;
      // The same whole-number rule as on the time axis, but nx counts columns and not steps, so 64
      // columns need 63 divisions.
      const bool integer_axis = c.nx < 100 && w->x_prec == 0 && w->x_first == 1.0;
      a.divisions = integer_axis || c.nx < 11 ? c.nx - 1 : 10;
      a.exponent = 0;
    });
    edit_axis(panel, control, ui::kAxisLeftY, [&](ui::AxisSettings& a) {
      a.reversed = y_rev;
      a.log = false;
      a.label = text(w->z3d_label);
      a.labels_visible = true;
      const bool integer_axis = t.curve_count < 100 && w->y_prec == 0 && w->y_first == 1.0;
      a.divisions = std::max(integer_axis || c.ny < 9 ? c.ny - 1 : 8, 1);
      a.precision = w->y_prec;
    });
    (void)ui::set_axis_range(panel, control, ui::kRangeManual, x0, x1, ui::kRangeManual, y0, y1);
    // The range is repeated on graph 2 of a second panel: the measurement panel when the window's
    // own panel was set, otherwise the 3D display panel. The existence check skips panels that
    // have no such control.
    const int other = panel == w->panel ? meas_panel : dd3_panel;
    if (other > 0 && ui::ctrl_exists(other, k2dPanelGraph))
      (void)ui::set_axis_range(other, k2dPanelGraph, ui::kRangeManual, x0, x1, ui::kRangeManual, y0, y1);
    return;
  }

  namespace ogl = plat::ogl;
  if (OGLControlID <= 0) return;
  // When a redisplay is due, the old surface is removed before the axes change. The handle must
  // become 0 with it, since the refresh at the end tests that handle.
  if (OGLPlotHandle != 0 && redisplay != 0) {
    (void)ogl::delete_plot(meas_panel, OGLControlID, OGLPlotHandle);
    OGLPlotHandle = 0;
  }
  const auto set = [&](int a, double v) { (void)ogl::set_ctrl_attr(meas_panel, OGLControlID, a, v); };
  const auto name = [&](int a, const std::string& v) { (void)ogl::set_ctrl_attr(meas_panel, OGLControlID, a, v); };
  double x0, x1, y0, y1;
  // The offset of 0 gives the surface a full step even for a single point or curve, unlike the
  // narrow image range.
  x_range(0.0, &x0, &x1);
  y_range(0.0, &y0, &y1);
  name(ogl::kAttrZName, "Count");
  name(ogl::kAttrXName, text(w->x3d_label));
  name(ogl::kAttrYName, text(w->y3d_label));
  set(ogl::kAttrXPrecision, w->x_prec);
  set(ogl::kAttrYReversed, y_rev ? 1 : 0);
  set(ogl::kAttrXReversed, x_rev ? 1 : 0);
  set(ogl::kAttrXDivisions, std::min(c.nx - 1, 5));
  set(ogl::kAttrYDivisions, std::min(c.ny - 1, 5));
  set(ogl::kAttrYPrecision, w->y_prec);
  set(ogl::kAttrXRangeMode, -4);
  set(ogl::kAttrXMin, x0);
  set(ogl::kAttrXMax, x1);
  set(ogl::kAttrYRangeMode, -4);
  set(ogl::kAttrYMin, y0);
  set(ogl::kAttrYMax, y1);
  set(ogl::kAttrZMax, sc.maxcnt.count());
  if (sc.log_y != 0) {
    set(ogl::kAttrZMapping, ogl::kZLog);
    set(ogl::kAttrZMin, sc.lbline.count());
  } else {
    set(ogl::kAttrZMapping, ogl::kZLinear);
    set(ogl::kAttrZMin, sc.bline.count());
  }
  // The view is redrawn here only if a plot was kept and no 3D display is running. The previous
  // mouse shape is saved and put back, so a busy pointer set by a caller survives.
  if (OGLPlotHandle != 0 && display_3D_in_progress == 0) {
    const int cursor = ui::get_mouse_cursor();
    ui::set_mouse_cursor(ui::kMouseBusy);
    (void)ogl::refresh(meas_panel, OGLControlID);
    ui::set_mouse_cursor(cursor);
  }
}

void SetCtrlValPrec(int panel, int control, float value) {
  const float a = std::fabs(value);
  // Fixed notation is kept from 0.0001 up to just below 10000. Zero is excluded from the lower
  // test, so it appears as 0.0 and not in scientific form.
  if (a >= 10000.0f || (a > 0.0f && a < 0.0001f)) {
    attr(panel, control, ui::kAttrFormat, ui::kFormatScientific);
    attr(panel, control, ui::kAttrPrecision, 3);
  } else {
    // The number of decimals falls as the value grows, which keeps about three or four significant
    // digits: 0.00123 takes 5 decimals, 0.5 takes 3, 12.34 takes 2 and 1234 takes none.
    int prec = 5;
    if (a == 0.0f) prec = 1;
    else if (a >= 1000.0f) prec = 0;
    else if (a >= 100.0f) prec = 1;
    else if (a >= 10.0f) prec = 2;
    else if (a >= 0.1f) prec = 3;
    else if (a >= 0.01f) prec = 4;
    attr(panel, control, ui::kAttrFormat, ui::kFormatFloating);
    attr(panel, control, ui::kAttrPrecision, prec);
  }
  (void)ui::set_ctrl_val(panel, control, static_cast<double>(value));
}

void set_x_cursors(double x1, double x2) {
  const graph_window& g = grdata[kMainGraph];
  cursor_2d& c = cur2d[level()];
  // Cursor numbers 1 and 2 in the order of their X: the lower gets x1.
  const bool first_lower = c.x1 <= c.x2;
  // Both ends are paired with their cursor, record fields and panel field before anything moves,
  // so the first move cannot change which cursor counts as the lower. If cursor 2 lies to the
  // left, x1 goes to c.x2 and to the second X field.
  const struct {
    int number;
    double* x;
    double* y;
    double value;
    int field;
  } ends[] = {
      {first_lower ? 1 : 2, first_lower ? &c.x1 : &c.x2, first_lower ? &c.y1 : &c.y2, x1, first_lower ? kCurPanelX1 : kCurPanelX2},
      {first_lower ? 2 : 1, first_lower ? &c.x2 : &c.x1, first_lower ? &c.y2 : &c.y1, x2, first_lower ? kCurPanelX2 : kCurPanelX1},
  };
  for (size_t i = 0; i < 2; ++i) {
    const auto& e = ends[i];
    if (e.value < 0) continue;
    *e.x = e.value;
    // If the graph refuses the position, the record takes the place where the graph really holds
    // the cursor, so that record and display stay in step.
    if (ui::move_graph_cursor(g.panel, kGraphCtrl, e.number, *e.x, *e.y) != ui::kOk) {
      ui::GraphCursor gc;
      if (ui::get_graph_cursor(g.panel, kGraphCtrl, e.number, &gc) == ui::kOk) {
        *e.x = gc.x;
        *e.y = gc.y;
      }
    }
    int shown = 0;
    // The cursor panel's field is written only while that panel is visible, and in displayed
    // units: the axis value times active_gr's x_mult.
    if (cur_panel > 0 && ui::get_panel_attr(cur_panel, ui::kAttrVisible, &shown) == ui::kOk && shown != 0) {
      ui::GraphCursor mode_of;
      const int graph_cursor = static_cast<int>(i) + 1;
      if (ui::get_graph_cursor(g.panel, kGraphCtrl, graph_cursor, &mode_of) == ui::kOk &&
          (mode_of.mode == 0 || mode_of.mode == 1))
        (void)ui::set_ctrl_val(cur_panel, e.field, active_gr->x_mult * *e.x);
    }
  }
}

void get_x_cursors(int32_t* first, int32_t* last) {
  const graph_window& g = grdata[kMainGraph];
  // One point, or none, leaves no distance to divide by: a step of 1.
  const double step = g.points > 1 ? g.x_last / (g.points - 1) : 1.0;
  const uint32_t length = MOMpar[0].gate_length;
  // The block size minus one, used as a bit mask, which needs length / 256 to be a power of two. A
  // gate length of 4096 gives blocks of 16 points and a mask of 15; up to 256 the mask is 0 and
  // nothing is aligned.
  const int32_t m = length > 256 ? static_cast<int32_t>(length / 256) - 1 : 0;
  const cursor_2d& c = cur2d[level()];
  const double lo = std::min(c.x1, c.x2), hi = std::max(c.x1, c.x2);
  const auto point = [&](double x) {
    // Clamping before the cast keeps a far-off cursor within the int32 range, where the conversion
    // is defined.
    return static_cast<int32_t>(std::clamp(std::round(x / step), -2147483647.0, 2147483647.0));
  };
  const int32_t p0 = point(lo), q0 = point(hi);
  // The lower border goes down to its block's start and the upper one up to its block's end. With
  // a mask of 15, 100 becomes 96 and 200 becomes 207. The added 1 lets a cursor on a block's last
  // point, such as 95, move on to 96 instead of taking in the whole block before it.
  const int32_t p = (p0 + (m != 0 ? 1 : 0)) & ~m;
  const int32_t q = q0 | m;
  if (first != nullptr) *first = p;
  if (last != nullptr) *last = q;
  // Only a cursor that was shifted is moved on the graph; the -1.0 tells set_x_cursors to leave
  // the other one alone.
  if (p != p0) set_x_cursors(p * step, -1.0);
  if (q != q0) set_x_cursors(-1.0, q * step);
}

void adjust_x_axis(int32_t first, int32_t last) {
  graph_window* const w = active_gr;
  // The cursor panel's own callback undoes the zoom. It runs first because level() is evaluated
  // afterwards and must see the zoom level that the callback leaves.
  if (zoomlevel > 0 && cur_panel > 0) (void)ui::call_ctrl_callback(cur_panel, kCurPanelUnzoomAll, ui::kEventCommit, 0, 0);
  ext_slide* const h = w->hslide != nullptr ? w->hslide : &grhslide[w->wnd_no.index()];
  // One border outside the shown range is enough to open the whole axis. The range is never
  // narrowed here, so a call with visible points goes straight to the refresh below.
  if (first < first_disp_point || last > last_disp_point) {
    h->lower = h->full_min;
    h->upper = h->full_max;
    // The slider works in displayed units, and this is the distance between two points in them. A
    // gain of 0.05 turns 12.75 above full_min into point 255; a gain of zero or less gives point 0
    // instead of a division by zero.
    const double gain = w->x_step * w->x_mult;
    const auto point = [&](double v) {
      return gain > 0 ? static_cast<int32_t>(std::clamp(std::round((v - h->full_min) / gain), -2147483647.0, 2147483647.0))
                      : 0;
    };
    first_disp_point = point(h->lower);
    last_disp_point = point(h->upper);
    // scale_x_min and scale_x_max are kept without the display factor, so it is divided out again;
    // a zero factor leaves the old limits standing.
    if (w->x_mult != 0) {
      scale_x_min = h->lower / w->x_mult;
      scale_x_max = h->upper / w->x_mult;
    }
    // The first entry of this zoom level's tables takes the new limits too, so they agree with
    // scale_x_min and scale_x_max.
    tab1[level()][0] = scale_x_min;
    tab2[level()][0] = scale_x_max;
    // set_x_axis reads calc_gr, so the active window is put there for the call and the earlier one
    // restored afterwards; code in the middle of a calculation for another window is not
    // disturbed.
    graph_window* const calc = calc_gr;
    calc_gr = w;
    set_curr_xscale_slide(h);
    set_x_axis(w->panel, kGraphCtrl);
    calc_gr = calc;
  }
  get_display_attributes(&disp_attr[level()], w);
  if (display_statistics != 0) view_statistics();
  // With automatic scaling, the maximum is searched over all active decay traces within the points
  // now shown. It is applied only if it differs, which avoids a needless change of scale.
  if (w->scale != nullptr && w->scale->auto_max != 0) {
    const uint32_t m = find_trace_max(nullptr, first_disp_point, last_disp_point);
    if (m != w->scale->maxcnt.count()) apply_trace_max(m);
  }
}

void graph_axes_reset() {
  cur_disp_style = 0;
  bars_relayout = 1;
  cur_panel_setting_up = 0;
}

}  // namespace tpxm
