// The scale sliders: their fill from a window's count scale or 3D trace, and a slider change
// applied back to the count range, the shown points or the shown curves with its redraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/display_axes.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

class ScaleSlidesTest : public testing::Test {
 protected:
  FreshProgram fresh;
  int panel = 0;
  void SetUp() override {
    ui::reset();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    create_program_parameter_sets();
    // The main panel's slider pair at its ids: X pointers 6 and 7, Y pointers 8 and 9, the
    // value boxes 10 to 13.
    meas_panel = ui::new_panel(0, "Measurement", 0, 0, 700, 1000);
    for (int id = 1; id <= 5; ++id) (void)ui::new_ctrl(meas_panel, ui::ControlType::kDecoration, "", 0, 0);
    for (int id = 6; id <= 9; ++id) {
      ASSERT_EQ(ui::new_ctrl(meas_panel, ui::ControlType::kSlide, "", 100, 100), id);
      if (id <= 7) (void)ui::set_ctrl_attr(meas_panel, id, ui::kAttrSlideStyle, ui::kSlideHorizontal);
    }
    for (int id = 10; id <= 13; ++id) ASSERT_EQ(ui::new_ctrl(meas_panel, ui::ControlType::kNumeric, "", 0, 0), id);
    panel = ui::load_panel(meas_panel, "tpx_meas.uir", 17);  // GRAPH
    ASSERT_GT(panel, 0);
    grdata[kMainGraph].panel = panel;
    init_grdata(kMainGraph);
    grdata[kMainGraph].panel = panel;
    grdata[kMainGraph].graph_ctrl = 13;
    active_gr = calc_gr = &grdata[kMainGraph];
    init_yscale_slides();
    init_xscale_slides();
    reset_display_calls();
  }
  void TearDown() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  graph_window& w() { return grdata[kMainGraph]; }
  scale_par& scale() { return *w().scale; }
  static int redraws() {
    return static_cast<int>(std::ranges::count(display_calls.log, std::string("display_all_traces()")));
  }
  // W shows a 3D trace of `curves` curves of `points` points in style `style`, curves
  // first .. first + count - 1 and points 0 .. points - 1 shown.
  void three_d(int style, uint32_t curves, uint32_t first, uint32_t count, uint16_t points = 64) {
    meas_mode = kModeScanSyncOut;  // a routed scan without a scanning module: 3D data, geometry kept
    disp3d = 1;
    w().scale = w().scale3d;
    w().style3d->style = style;
    w().y_first = 0;
    w().y_last = curves - 1.0;
    w().y_step = 1.0;
    w().x_first = 0;
    w().x_last = points - 1.0;
    w().x_step = 1.0;
    w().x_mult = 1.0;
    w().x_disp_first = 0;
    w().x_disp_last = points - 1.0;
    trace3d& t = *w().trace3d;
    t.total_curves = curves;
    t.first_curve = first;
    t.curve_count = count;
    t.last_curve = first + count - 1;
    t.points = points;
    t.first_point = 0;
    t.last_point = static_cast<uint16_t>(points - 1);
    measure_data3D_available = 1;
  }
};

TEST_F(ScaleSlidesTest, SlidersAreCreatedOnTheirPanelsWithTheirCallbacks) {
  EXPECT_EQ(grvslide[0].panel, panel);
  EXPECT_EQ(grvslide[0].lower_slide, 8);
  EXPECT_EQ(grvslide[0].upper_slide, 7);
  EXPECT_EQ(grhslide[0].lower_slide, 5);
  EXPECT_EQ(grhslide[0].upper_box, 11);
  EXPECT_EQ(grvslide[0].changed, &updateyscale);
  EXPECT_EQ(grhslide[0].changed, &updatexscale);
  EXPECT_EQ(mvslide.panel, meas_panel);
  EXPECT_EQ(mvslide.lower_slide, 9);
  EXPECT_EQ(mvslide.upper_box, 13);
  EXPECT_EQ(mvslide.graph_ctrl, -1);
  EXPECT_EQ(mvslide.direction2, -1);
  EXPECT_EQ(mhslide.lower_slide, 6);
  EXPECT_EQ(mhslide.upper_box, 12);
  EXPECT_TRUE(ui::ctrl_callback_chained(meas_panel, 9, kExtSlideType));
  EXPECT_TRUE(ui::ctrl_callback_chained(panel, 8, kExtSlideType));
}

TEST_F(ScaleSlidesTest, TwoDimensionalFillTakesTheCountScale) {
  struct Row {
    const char* name;
    int log;
    int16_t ulong, axis_rev;
    double full_min, lower;
    int direction;
  };
  const Row kRows[] = {
      {"linear", 0, 0, 0, 0.0, 20.0, 1},
      {"log_from_one", 1, 0, 0, 1.0, 5.0, 1},
      {"reversed_extendable", 0, 1, 2, 0.0, 20.0, -1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    ulong_2Ddisp = r.ulong;
    scale_par& s = scale();
    s.log_y = r.log;
    s.maxcnt.set_count(900);
    s.lbline.set_count(5);
    s.bline.set_count(20);
    s.count_ceiling.set_count(65535);
    s.axis_rev = r.axis_rev;
    ext_slide& v = grvslide[0];
    update_yscale_slide(&v);
    EXPECT_EQ(v.full_min, r.full_min);
    EXPECT_EQ(v.full_max, 65535.0);
    EXPECT_EQ(v.lower, r.lower);
    EXPECT_EQ(v.upper, 900.0);
    EXPECT_EQ(v.max_span, 65535.0 - r.full_min);
    EXPECT_EQ(v.min_gap, 2.0);
    EXPECT_EQ(v.may_extend, r.ulong);
    EXPECT_EQ(v.direction, r.direction);
    EXPECT_EQ(tab1[0][1], r.lower);
    EXPECT_EQ(tab2[0][1], 900.0);
  }
}

TEST_F(ScaleSlidesTest, ThreeDimensionalFillTakesTheShownCurves) {
  three_d(0, 300, 10, 20);
  ext_slide& v = grvslide[0];
  update_yscale_slide(&v);
  EXPECT_EQ(v.full_min, 0.0);
  EXPECT_EQ(v.full_max, 299.0);
  EXPECT_EQ(v.lower, 10.0);
  EXPECT_EQ(v.upper, 29.0);
  EXPECT_EQ(v.max_span, 127.0) << "the curve stack shows at most 128 curves";
  EXPECT_EQ(v.may_extend, 0);
  // The intensity image may show all curves.
  w().style3d->style = 1;
  update_yscale_slide(&v);
  EXPECT_EQ(v.max_span, 299.0);
  // The OpenGL surface fills the main panel's pair, whatever record was passed.
  w().style3d->style = 2;
  const ext_slide before = v;
  update_yscale_slide(&v);
  EXPECT_EQ(v.lower, before.lower);
  EXPECT_EQ(mvslide.full_max, 299.0);
  EXPECT_EQ(mvslide.upper, 29.0);
  ext_slide& h = grhslide[0];
  scale().axis_rev = 1;
  update_xscale_slide(&h);
  EXPECT_EQ(mhslide.full_max, 63.0);
  EXPECT_EQ(mhslide.direction, -1);
}

TEST_F(ScaleSlidesTest, YSliderChangeSetsTheCountRange) {
  scale_par& s = scale();
  ext_slide& v = grvslide[0];
  // Logarithmic: the lower end goes to lbline only.
  s.log_y = 1;
  s.bline.set_count(7);
  s.auto_max = 1;
  s.count_ceiling.set_count(65535);
  update_yscale_slide(&v);
  v.lower = 3;
  v.upper = 400;
  updateyscale();
  EXPECT_EQ(s.lbline.count(), 3u);
  EXPECT_EQ(s.bline.count(), 7u);
  EXPECT_EQ(s.maxcnt.count(), 400u);
  EXPECT_EQ(s.auto_max, 0) << "a manual Y choice ends the automatic maximum";
  EXPECT_EQ(tab1[0][1], 3.0);
  EXPECT_EQ(tab2[0][1], 400.0);
  double lo = 0, hi = 0;
  (void)ui::get_axis_range(panel, 13, ui::kAxisLeftY, &lo, &hi);
  EXPECT_EQ(hi, 400.0);

  // A typed upper end above the range of a 32-bit display raises the ceiling.
  s.log_y = 0;
  ulong_2Ddisp = 1;
  update_yscale_slide(&v);
  v.full_max = 200000;
  v.upper = 150000;
  updateyscale();
  EXPECT_EQ(s.count_ceiling.count(), 200000u);
  EXPECT_EQ(s.maxcnt.count(), 150000u);
  // Counts beyond 32 bits saturate.
  v.full_max = 1e12;
  v.upper = 1e11;
  updateyscale();
  EXPECT_EQ(s.maxcnt.count(), 4294967295u);
  EXPECT_EQ(s.count_ceiling.count(), 4294967295u);
}

TEST_F(ScaleSlidesTest, YSliderInThreeDimensionsSnapsToWholeCurvesAndRedrawsOnce) {
  three_d(1, 50, 0, 10);
  ext_slide& v = grvslide[0];
  update_yscale_slide(&v);
  v.lower = 4.4;
  v.upper = 11.6;
  updateyscale();
  const trace3d& t = *w().trace3d;
  EXPECT_EQ(t.first_curve, 4u);
  EXPECT_EQ(t.curve_count, 9u);
  EXPECT_EQ(v.lower, 4.0) << "the pointers end on whole curves";
  EXPECT_EQ(v.upper, 12.0);
  EXPECT_EQ(redraws(), 1);
  EXPECT_EQ(w().trace3d_valid, 0);
  EXPECT_EQ(update_ycnt, 0);

  // Nested: the trace and the axis follow, the display is not redrawn.
  reset_display_calls();
  update_ycnt = 1;
  v.lower = 6;
  updateyscale();
  EXPECT_EQ(t.first_curve, 6u);
  EXPECT_EQ(redraws(), 0);
  EXPECT_EQ(update_ycnt, 1);
  update_ycnt = 0;

  // During a 3D draw the draw is told to start over, nothing is drawn inside it.
  reset_display_calls();
  display_3D_in_progress = 1;
  display_interrupted = 0;
  v.lower = 2;
  updateyscale();
  EXPECT_EQ(t.first_curve, 2u);
  EXPECT_EQ(redraws(), 0);
  EXPECT_EQ(display_interrupted, 1);
  display_3D_in_progress = 0;

  // While a measurement runs the tick redraws.
  reset_display_calls();
  measure_in_progress = 1;
  v.lower = 3;
  updateyscale();
  EXPECT_EQ(redraws(), 0);
  measure_in_progress = 0;
}

TEST_F(ScaleSlidesTest, RefusedCurveChangeRedrawsNothing) {
  three_d(1, 1, 0, 1);
  w().y_last = 0;
  w().y_step = 0;  // one curve: no distance between curves
  ext_slide& v = grvslide[0];
  update_yscale_slide(&v);
  v.lower = 0;
  v.upper = 3;  // asks for four curves of one
  updateyscale();
  EXPECT_EQ(w().trace3d->curve_count, 1u);
  EXPECT_EQ(w().trace3d->first_curve, 0u);
  EXPECT_EQ(redraws(), 0);
}

TEST_F(ScaleSlidesTest, XSliderChangeSetsThePointsShown) {
  three_d(1, 20, 0, 20, 100);
  ext_slide& h = grhslide[0];
  update_xscale_slide(&h);
  h.lower = 10.3;
  h.upper = 59.7;
  updatexscale();
  const trace3d& t = *w().trace3d;
  EXPECT_EQ(t.first_point, 10);
  EXPECT_EQ(t.last_point, 60);
  EXPECT_EQ(h.lower, 10.0);
  EXPECT_EQ(h.upper, 60.0);
  EXPECT_EQ(redraws(), 1);
  EXPECT_EQ(update_xcnt, 0);
}

TEST_F(ScaleSlidesTest, XSliderChangeInTwoDimensionsSetsTheVisibleRange) {
  parameter_value v{};
  v.i = 256;
  ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, v), 0);
  first_disp_point = 0;
  last_disp_point = 255;
  (void)check_measure_mode();
  const graph_window& g = w();
  ASSERT_GT(g.x_step, 0);
  ext_slide& h = grhslide[0];
  update_xscale_slide(&h);
  const double gain = g.x_step * g.x_mult;
  h.lower = h.full_min + 20 * gain;
  h.upper = h.full_min + 40.2 * gain;
  const double upper = h.upper;
  updatexscale();
  EXPECT_EQ(first_disp_point, 20);
  EXPECT_EQ(last_disp_point, 40);
  EXPECT_DOUBLE_EQ(scale_x_min, h.lower / g.x_mult);
  EXPECT_DOUBLE_EQ(tab1[0][0], scale_x_min);
  EXPECT_DOUBLE_EQ(tab2[0][0], upper / g.x_mult);
  double lo = 0, hi = 0;
  (void)ui::get_axis_range(panel, 13, ui::kAxisX, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, scale_x_min);

  // With the automatic maximum the count axis follows the highest count shown.
  std::vector<uint16_t> curve(256, 3);
  curve[30] = 777;
  curve[100] = 9000;  // outside the range
  traces[0].active = 1;
  traces[0].data16 = curve.data();
  scale().auto_max = 1;
  scale().maxcnt.set_count(100);
  scale().count_ceiling.set_count(65535);
  updatexscale();
  traces[0].data16 = nullptr;
  EXPECT_EQ(scale().maxcnt.count(), 777u);
}

}  // namespace
}  // namespace tpxm_test
