// A small display-parameter panel that carries the count-scale and colour controls under the
// panel's ids, made the panel in use and shown; and the scale records of a graph window.
#pragma once

#include <gtest/gtest.h>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/program_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ogl/ogl.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm_test {

// The program as after load (the windows, scale records, sliders, maps, panels) with the UI
// model and the recorded calls cleared, before and after each test; reset_all() starts a row of
// a table afresh.
class ScaleTest : public ::testing::Test {
 protected:
  ScaleTest() { clear_platform(); }
  ~ScaleTest() override { clear_platform(); }
  static void reset_all() {
    clear_platform();
    tpxm::program_state_reset();
  }

 private:
  static void clear_platform() {
    plat::ui::reset();
    plat::ogl::reset();
    reset_display_calls();
  }
  FreshProgram fresh_;
};

// Colour controls: entry 0's at the bottom (top 230), entry 1's at the top (top 30).
inline constexpr int kColour0Top = 230, kColour1Top = 30, kColourLeft = 300;

inline int make_dpar_test_panel() {
  namespace ui = plat::ui;
  using namespace tpxm;
  const int p = ui::new_panel(0, "Display Parameters", 50, 50, 290, 520);
  const auto add = [&](int want, ui::ControlType type, const char* label, int top, int left) {
    EXPECT_EQ(ui::new_ctrl(p, type, label, top, left), want) << label;
  };
  add(DPAR_SCALE, ui::ControlType::kCheckBox, "Log", 10, 10);
  add(DPAR_MAXCNT, ui::ControlType::kNumeric, "Max Count", 40, 10);
  add(DPAR_BLINE, ui::ControlType::kNumeric, "Lower limit", 80, 10);
  add(DPAR_LBLINE, ui::ControlType::kNumeric, "Lower limit log", 120, 10);
  add(DPAR_ASCALE, ui::ControlType::kCheckBox, "Auto", 160, 10);
  add(DPAR_COL_NO, ui::ControlType::kNumeric, "Colours", 200, 10);
  for (int i = 0; i < 11; ++i)
    add(DPAR_COLOR0 + i, ui::ControlType::kNumeric, "", i == 0 ? kColour0Top : i == 1 ? kColour1Top : 130,
        kColourLeft + (i > 1 ? 60 : 0));
  for (int i = 0; i < 11; ++i) {
    (void)ui::set_ctrl_attr(p, DPAR_COLOR0 + i, ui::kAttrWidth, 40);
    (void)ui::set_ctrl_attr(p, DPAR_COLOR0 + i, ui::kAttrHeight, 16);
  }
  add(DPAR_HICOL, ui::ControlType::kNumeric, "Above", 10, 300);
  add(DPAR_INTCOL, ui::ControlType::kCheckBox, "Interpolate colours", 240, 10);
  add(DPAR_INTPIX, ui::ControlType::kCheckBox, "Interpolate pixels", 260, 10);
  add(DPAR_COLSCALE, ui::ControlType::kGraph, "", 20, 380);
  (void)ui::set_ctrl_attr(p, DPAR_COLSCALE, ui::kAttrWidth, 120);
  (void)ui::set_ctrl_attr(p, DPAR_COLSCALE, ui::kAttrHeight, 240);
  // The bar's two columns fill the graph's width.
  (void)ui::set_axis_range(p, DPAR_COLSCALE, ui::kRangeManual, -0.5, 1.5, ui::kRangeUnchanged, 0, 0);
  (void)ui::display_panel(p);
  dpar_panel = dpar3_panel = p;
  dpar_visible = 1;
  return p;
}

// Points window `w` at the records of GRpar element `i`: the 3D display's scale in force.
inline void give_records(tpxm::graph_window& w, int i) {
  using namespace tpxm;
  graph_par& g = GRpar[static_cast<size_t>(i)];
  w.scale16 = &g.disp1;
  w.scale3d = &g.disp2;
  w.scale32 = &g.disp3;
  w.scale = w.kind == 1 ? w.scale3d : w.scale16;
  w.style3d = &g.style3d;
}

}  // namespace tpxm_test
