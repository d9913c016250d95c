// The bar display of the main graph, the message over a graph, the fixed-aspect size and the
// page controls of the main panel.
#include "app/display/bar_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Only entry 0 gets a value from the initializer. The other seven start at 0, which the layout
// code reads as "no control yet".
std::array<int, 8> bar_ctrls{kBarCtrl}, bar_value_ctrls{kBarValueCtrl};
float area_aspect = 1.0f, data_aspect = 1.0f, screen_aspect = 1.0f;

namespace {

constexpr int kGraphCtrl = 13;
constexpr int kDparPageCtrl = 45;  // the page control of the full display-parameter panel
// Stacking places in the bar display (lower is in front).
constexpr int kBarZ = 10, kCoverZ = 27, kStripZ = 28, kGraphZ = 29;

// A failed control call leaves the look as it was; nothing here reports it.
void attr(int panel, int ctrl, int a, const ui::Value& v) { (void)ui::set_ctrl_attr(panel, ctrl, a, v); }
// The result starts at 0, so a read that writes nothing yields 0 and the layout goes on with that.
int attr_of(int panel, int ctrl, int a) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, a, &v);
  return v;
}
void place(int panel, int ctrl, int top, int left) {
  attr(panel, ctrl, ui::kAttrTop, top);
  attr(panel, ctrl, ui::kAttrLeft, left);
}
// Orders the layers below the bars: the cover in front of the strip, and the strip in front of the
// graph.
void stack_strips(int panel) {
  attr(panel, kBarCoverCtrl, ui::kAttrZPlane, kCoverZ);
  attr(panel, kBarStripCtrl, ui::kAttrZPlane, kStripZ);
  attr(panel, kGraphCtrl, ui::kAttrZPlane, kGraphZ);
}
// Clamped because the count sets how many bars are laid out and divides up the plot width.
int shown_traces() { return std::clamp<int>(no_of_active_traces, 0, kTracesPerKind); }

}  // namespace

// Works in a fixed order: remove the curves, measure the plot area, fit the cover strips, place
// bar 0, then derive the other bars from bar 0's position. Bars are reused between calls, so a
// repeated call mainly moves them.
void show_vbars() {
  const int panel = active_gr->panel;
  // The plot handles are forgotten here because the call after the loop deletes every plot of the
  // graph.
  for (int i = 0; i < kTracesPerKind; ++i) {
    traces[static_cast<size_t>(i)].valid = 0;
    traces[static_cast<size_t>(i)].plot = 0;
  }
  (void)ui::delete_graph_plot(panel, kGraphCtrl, -1);

  ui::Rect area;
  (void)ui::get_plot_area(panel, kGraphCtrl, &area);
  const int gh = attr_of(panel, kGraphCtrl, ui::kAttrHeight);
  const int gt = attr_of(panel, kGraphCtrl, ui::kAttrTop);
  // The cover fills what lies below the plot area, less 3 pixels. With a graph 300 high and a plot
  // area at top 10 with height 250, it is 37 high and starts 263 below the graph's top.
  const int cover_h = gh - (area.top + area.height) - 3;
  attr(panel, kBarCoverCtrl, ui::kAttrHeight, std::max(cover_h, 0));
  const int cover_top = gt + gh - cover_h;
  place(panel, kBarCoverCtrl, cover_top, area.left + 20);
  place(panel, kBarStripCtrl, cover_top + 4, area.left - 20);
  stack_strips(panel);
  ui::AxisSettings x;
  if (ui::get_axis(panel, kGraphCtrl, ui::kAxisX, &x) == ui::kOk) {
    x.grid = false;
    (void)ui::set_axis(panel, kGraphCtrl, ui::kAxisX, x);
  }

  // The spacing is fixed at an eighth of the width, however many bars are shown. With width 400
  // and 5 traces, d is 50, shift 100 and left0 110, so the bars start at 110, 160, 210, 260 and
  // 310.
  const int d = area.width / 8;
  const int n = shown_traces();
  const int shift = n < 3 ? 0 : d * ((n - 1) / 2);
  const int left0 = area.width / 2 - shift + 10;
  const int top0 = area.top + gt + 1;

  place(panel, kBarCtrl, top0, left0);
  attr(panel, kBarCtrl, ui::kAttrHeight, area.height);
  // Read only after bar 0 has been moved and resized, so that the value display is placed from the
  // bar's new geometry.
  const int v_left = attr_of(panel, kBarCtrl, ui::kAttrDigDispLeft);
  const int v_top = attr_of(panel, kBarCtrl, ui::kAttrDigDispTop);
  place(panel, kBarValueCtrl, v_top, v_left);
  bar_ctrls[0] = kBarCtrl;
  bar_value_ctrls[0] = kBarValueCtrl;
  attr(panel, kBarCtrl, ui::kAttrVisible, n != 0 ? 1 : 0);
  attr(panel, kBarValueCtrl, ui::kAttrVisible, n != 0 ? 1 : 0);
  attr(panel, kBarCtrl, ui::kAttrZPlane, kBarZ);
  attr(panel, kBarValueCtrl, ui::kAttrZPlane, kBarZ + 1);

  for (size_t k = 1; k < bar_ctrls.size(); ++k) {
    const int ki = static_cast<int>(k);
    int& bar = bar_ctrls[k];
    int& value = bar_value_ctrls[k];
    if (ki < n) {
      const int left = left0 + ki * d;
      // A copy is made only when none is recorded or the recorded one is gone from the panel. A
      // negative result is stored as 0, so a failed copy is tried again at the next layout.
      if (bar == 0 || !ui::ctrl_exists(panel, bar))
        bar = std::max(ui::duplicate_ctrl(panel, kBarCtrl, panel, "", top0, left), 0);
      if (value == 0 || !ui::ctrl_exists(panel, value))
        value = std::max(ui::duplicate_ctrl(panel, kBarValueCtrl, panel, "", v_top, v_left + ki * d), 0);
      // A reused copy must be placed again too, since the graph size or the number of bars may
      // have changed. Bar 7 gets plane 24 and its value 25, still in front of the cover at 27.
      if (bar != 0) {
        place(panel, bar, top0, left);
        attr(panel, bar, ui::kAttrHeight, area.height);
        attr(panel, bar, ui::kAttrZPlane, kBarZ + 2 * ki);
      }
      if (value != 0) {
        place(panel, value, v_top, v_left + ki * d);
        attr(panel, value, ui::kAttrZPlane, kBarZ + 1 + 2 * ki);
      }
    } else {
      if (bar != 0) (void)ui::discard_ctrl(panel, bar);
      if (value != 0) (void)ui::discard_ctrl(panel, value);
      bar = value = 0;
    }
  }
  stack_strips(panel);

  // Bars are numbered by active traces, not by trace index: with only traces 0 and 3 active, bar 1
  // is labelled "Trace 4". The count advances even when a bar is missing, so later traces keep
  // their own bars.
  int k = 0;
  for (int i = 0; i < kTracesPerKind && k < n; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(i)];
    if (t.active == 0) continue;
    const int bar = bar_ctrls[static_cast<size_t>(k++)];
    if (bar == 0) continue;
    attr(panel, bar, ui::kAttrLabelText, "Trace " + std::to_string(i + 1));
    attr(panel, bar, ui::kAttrFillColor, t.colour);
  }
}

// Finds the bar by counting the active traces before this one, which must match the numbering used
// in show_vbars.
void set_slide_color(int trace) {
  if (trace < 0 || trace >= kTracesPerKind) return;
  const trace_2d& t = traces[static_cast<size_t>(trace)];
  if (t.active == 0) return;
  size_t k = 0;
  for (int i = 0; i < trace; ++i)
    if (traces[static_cast<size_t>(i)].active != 0) ++k;
  if (k < bar_ctrls.size() && bar_ctrls[k] != 0) attr(active_gr->panel, bar_ctrls[k], ui::kAttrFillColor, t.colour);
}

// Shows the message in black on yellow. When hiding, text and background first take the graph's
// plot background colour.
void show_dmes(int panel, int graph, int message, int show) {
  int text = 0, back = 0;
  if (show == 0) {
    (void)ui::get_ctrl_attr(panel, graph, ui::kAttrPlotBgColor, &back);
    text = back;
  } else {
    back = 0xFFFF00;
  }
  attr(panel, message, ui::kAttrTextColor, text);
  attr(panel, message, ui::kAttrTextBgColor, back);
  attr(panel, message, ui::kAttrVisible, show != 0 ? 1 : 0);
}

// Here a and b are the area's width and height, p and q those of its plot area, so a - p and b - q
// are the borders around the plot. Either output pointer may be null.
void calc_fixed_aspect_size(int* width, int* height, int a, int b, int p, int q, int both) {
  int w = a, h = b;
  int hs = 0, ws = 0;
  (void)ui::get_screen_size(&hs, &ws);
  // Without the ratios or the screen's width the area's own size is kept.
  if (data_aspect != 0.0f && screen_aspect != 0.0f && ws != 0) {
    const float f = 0.75f * static_cast<float>(a) / static_cast<float>(ws);
    // A pixel correction that grows with the area's share of the screen width and the screen
    // height's distance from 768. An area as wide as a 1024-high screen gives 3 + 12 - 6 = 9.
    const int s = static_cast<int>(std::lround(6.0f * f * f)) +
                  static_cast<int>(std::lround(12.0f * static_cast<float>(std::abs(hs - 768)) / 256.0f)) - 6;
    // Derives the width from the plot height. With a 400 x 300 area, a 360 x 260 plot, both ratios
    // 1 and s = 0, it gives 260 + 40 + 0 = 300.
    const auto led_by_width = [&] {
      return static_cast<int>(std::trunc((std::trunc(static_cast<float>(q) / data_aspect) + static_cast<float>(a - p) +
                                          static_cast<float>(a + q - p - b) + static_cast<float>(s)) *
                                         screen_aspect));
    };
    const auto led_by_height = [&] {
      return static_cast<int>(std::trunc((std::trunc(static_cast<float>(p) * data_aspect) + static_cast<float>(b - q) -
                                          static_cast<float>(s)) /
                                         screen_aspect));
    };
    // A wide area keeps its height and has its width fitted, a tall one the reverse. A result
    // larger than the area is cut back to it, and only then, if `both` is set, is the other
    // dimension recomputed.
    if (area_aspect <= 1.0f) {
      w = led_by_width();
      if (w > a) {
        w = a;
        if (both != 0) h = led_by_height();
      }
    } else {
      h = led_by_height();
      if (h > b) {
        h = b;
        if (both != 0) w = led_by_width();
      }
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

void dim_display_ctrls(int dim) {
  if (meas_panel > 0) (void)ui::set_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrDimmed, dim != 0 ? 1 : 0);
  if (dpar_visible != 0 && dpar_panel > 0 && dpar_panel == dpar3_panel)
    (void)ui::set_ctrl_attr(dpar_panel, kDparPageCtrl, ui::kAttrDimmed, dim != 0 ? 1 : 0);
  // This page control stays dimmed outside the 3D modes, even when the others are enabled again.
  if (meas_panel > 0)
    (void)ui::set_ctrl_attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrDimmed, dim != 0 || disp3d == 0 ? 1 : 0);
}

// Resets the records only and makes no panel calls.
void bar_display_reset() {
  bar_ctrls = {kBarCtrl};
  bar_value_ctrls = {kBarValueCtrl};
  area_aspect = data_aspect = screen_aspect = 1.0f;
}

}  // namespace tpxm
