// Test fixture of the 2D display window: the main window (a bare panel) with graph window 1
// (the GRAPH panel of the panel file) as the active window, its menu bars, two active decay
// traces of the test's own data, measured data, and the real panels of the 2D display window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/measure/memory_config.h"
#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/data_panels.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_2d_window.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/statistics.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/doubles/graph_callback_double.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_d2d.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {

using namespace tpxm;
namespace ui = plat::ui;

inline bool shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}
inline bool has(const std::vector<std::string>& log, const std::string& call) {
  return std::ranges::find(log, call) != log.end();
}

class Display2dWindow : public shell_test::PanelTest {
 protected:
  void start_case() override {
    shell_test::PanelTest::start_case();
    reset_display_calls();
    graph_callback_calls.clear();
    register_program_callbacks();
    meas_panel = ui::new_panel(0, "Measurement", 30, 10, 728, 1024);
    ASSERT_EQ(ui::display_panel(meas_panel), 0);
    meas_visible = 1;
    meas_bar = ui::load_menu_bar(0, "tpx_meas.uir", MEASBAR);
    disp2d_bar = ui::load_menu_bar(0, "tpx_meas.uir", DISPBAR);
    graph_window& g = grdata[kMainGraph];
    g.panel = ui::load_panel(meas_panel, "tpx_meas.uir", GRAPH);
    ASSERT_GT(g.panel, 0);
    g.graph_ctrl = GRAPH_GRAPH;
    g.menu_bar = ui::load_menu_bar(0, "tpx_meas.uir", DISPBAR);
    ASSERT_EQ(ui::set_menu_bar_attr(g.menu_bar, DISPBAR_DISPLAY_ASPECT, ui::kMenuChecked, 1), 0);
    ASSERT_EQ(ui::set_panel_pos(g.panel, 140, 0), 0);
    g.scale16 = g.scale = &GRpar[0].disp1;
    g.scale32 = &GRpar[0].disp3;
    g.scale3d = &GRpar[0].disp2;
    g.style3d = &GRpar[0].style3d;
    g.vslide = &grvslide[0];
    g.hslide = &grhslide[0];
    GRpar[0].disp1.maxcnt.set_count(1000);
    GRpar[0].disp1.count_ceiling.set_count(65535);
    active_gr = active_wnd = calc_gr = &g;
    gr_idx = kMainGraph;
    // The whole curve shown: the mode check holds these to the curve's points.
    first_disp_point = 0;
    last_disp_point = 1 << 20;
    scale_x_min = -1;
    scale_x_max = 1e9;
    measure_data_available = 1;
    block_length = 4096;   // the curves' length, as the traces' own storage is sized from it
    ASSERT_EQ(init_trace_table(), 0);   // the decay traces' polygon storage, as at start
    curves.assign(2, std::vector<uint16_t>(4096, 0));
    for (int t = 0; t < 2; ++t) {
      trace_2d& tr = traces[static_cast<size_t>(t)];
      tr.active = 1;
      tr.colour = t == 0 ? 0xFF0000 : 0x0000FF;
      tr.data16 = curves[static_cast<size_t>(t)].data();
    }
    no_of_active_traces = 2;
    curves[0][10] = 500;
    curves[1][20] = 800;
  }
  // A zoom state of the graph window that differs from anything the 2D window computes.
  void graph_window_zoom_state() {
    zoomlevel = 1;
    for (int l = 0; l < kZoomLevels; ++l) {
      // Inside the X axis of the mode check (0 to 50 ns) and the graph's Y axis (0 to 10).
      const double d = 2e-9 * (l + 1);
      cur2d[static_cast<size_t>(l)] = {d, 1.0 + l, 3 * d, 8, 2 * d, 5};
      tab1[static_cast<size_t>(l)] = {d / 2, 0};
      tab2[static_cast<size_t>(l)] = {d * 4, 10};
      disp_attr[static_cast<size_t>(l)].maxcnt = 100 * (l + 1);
      disp_attr[static_cast<size_t>(l)].x_per_point = l + 1;
      fd_point[static_cast<size_t>(l)] = l;
      ld_point[static_cast<size_t>(l)] = 100 + l;
    }
  }
  static graph_window& g2d() { return grdata[1]; }
  int open() { return manage_disp2d_panel(meas_panel, meas_bar); }
  void press(int ctrl) { ASSERT_GE(ui::operate_commit(disp2d_panel, ctrl), 0); }
  static bool dimmed_item(int bar, int item) {
    int v = 0;
    EXPECT_EQ(ui::get_menu_bar_attr(bar, item, ui::kMenuDimmed, &v), 0);
    return v != 0;
  }
  static std::vector<int> plots() {
    std::vector<int> v;
    (void)ui::get_graph_plots(g2d().panel, g2d().graph_ctrl, &v);
    return v;
  }
  std::vector<std::vector<uint16_t>> curves;
};

}  // namespace tpxm_test
