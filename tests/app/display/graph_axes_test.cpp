// The axes of the graph windows: the 2D count axis with its grids and the bar scales, the time
// axis, the 3D axes of the three display styles, the precision of number fields by magnitude,
// and the two X cursors of the main graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/display/bar_display.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Control number of the graph on the loaded panel. The fixture stores it in graph_ctrl, and axis()
// reads this control unless a test names another.
constexpr int kGraph = 13;
constexpr int kGraphPanel = 17;  // the window panel GRAPH of the panel file

// Loads the panel from the program's own tpx_meas.uir and binds it to the main graph, so the tests
// call the axis code directly and then read back what the user-interface layer holds. Program
// state starts fresh for each test through the FreshProgram member.
class GraphAxesTest : public testing::Test {
 protected:
  FreshProgram fresh;
  int panel = 0;
  void SetUp() override {
    ui::reset();
    // Without QD_TEST_SOURCE_DIR the panel folder is looked up from the current directory, so the
    // tests then have to be started in the source root or the panel load below fails.
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    create_program_parameter_sets();
    panel = ui::load_panel(0, "tpx_meas.uir", kGraphPanel);
    ASSERT_GT(panel, 0);
    // The handle is assigned before init_grdata and again after it, so the panel is the loaded one
    // both during the call and afterwards, whatever init_grdata leaves in that field.
    grdata[kMainGraph].panel = panel;
    init_grdata(kMainGraph);
    grdata[kMainGraph].panel = panel;
    grdata[kMainGraph].graph_ctrl = kGraph;
    // Done last, so calls recorded during set-up cannot satisfy a test that looks at
    // display_calls.log.
    reset_display_calls();
  }
  void TearDown() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  // Goes through active_gr on each call, so it yields whichever scale record the active window
  // points to at that moment.
  scale_par& scale() { return *active_gr->scale; }
  // A failed read is reported but does not end the test; the caller then compares against default
  // settings, so look at the first failure and not at those that follow it.
  ui::AxisSettings axis(int a, int ctrl = kGraph) const {
    ui::AxisSettings s;
    EXPECT_EQ(ui::get_axis(panel, ctrl, a, &s), 0);
    return s;
  }
  // The start value -1 keeps a failed read from passing as a real 0, which several attributes
  // checked here may hold.
  int attr(int ctrl, int a) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0) << "control " << ctrl;
    return v;
  }
  double dattr(int ctrl, int a) const {
    double v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0) << "control " << ctrl;
    return v;
  }
  // The array is zeroed first and at most 31 characters are copied, so the label stays terminated
  // even when the text is longer.
  static void set_label(std::array<char, 32>& l, const char* s) {
    l.fill(0);
    std::strncpy(l.data(), s, l.size() - 1);
  }
};

TEST_F(GraphAxesTest, CountAxisTakesGridsScaleDivisionsAndRangeFromTheScaleRecord) {
  struct Row {
    const char* name;
    // In grid, 1 asks for major lines on both axes, 2 for X only, 4 for Y only; 8 and 16 together
    // give the minor lines of both axes. A disp_mode of 1 suppresses the X grid even when the bits
    // ask for it, as the row with grid 3 shows.
    int grid, log, disp_mode;
    uint32_t maxcnt, lbline, bline;
    bool x_grid, x_minor, y_grid, y_minor;
    int divisions;
  };
  // Divisions follow the span between the lower end and maxcnt: 15 - 10 = 5 gives 5, 60 - 10 = 50
  // gives -1, 510 - 10 = 500 gives 8 and 10 - 10 = 0 gives 1. On a log scale the lower end is
  // lbline, so that row starts at 10 although bline is 500.
  const Row kRows[] = {
      {"bit0_both_major", 1, 0, 0, 1000, 1, 0, true, false, true, false, 8},
      {"bit1_x_only", 2, 0, 0, 1000, 1, 0, true, false, false, false, 8},
      {"bit2_y_only", 4, 0, 0, 1000, 1, 0, false, false, true, false, 8},
      {"minor_grids", 8 | 16, 0, 0, 1000, 1, 0, false, true, false, true, 8},
      {"bar_display_no_x_grid", 3, 0, 1, 1000, 1, 0, false, false, true, false, 8},
      {"span_5", 0, 0, 0, 15, 1, 10, false, false, false, false, 5},
      {"span_50", 0, 0, 0, 60, 1, 10, false, false, false, false, -1},
      {"span_500", 0, 0, 0, 510, 1, 10, false, false, false, false, 8},
      {"log_from_lbline", 0, 1, 0, 1000, 10, 500, false, false, false, false, 8},
      {"empty_span_one_division", 0, 0, 0, 10, 1, 10, false, false, false, false, 1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The rows share one window without a reset in between, so each row sets the display mode and
    // all the scale fields it depends on.
    disp_mode = r.disp_mode;
    scale_par& s = scale();
    s.grid = r.grid;
    s.log_y = r.log;
    s.maxcnt.set_count(r.maxcnt);
    s.lbline.set_count(r.lbline);
    s.bline.set_count(r.bline);
    // The value 2 turns the Y axis round. The 3D test below uses 3 and expects X and Y both
    // reversed in the image style.
    s.axis_rev = 2;
    s.grid_color = 0x123456;
    s.back_color = 0x654321;
    set_2dgraph_attributes(0, panel);
    const ui::AxisSettings x = axis(ui::kAxisX), y = axis(ui::kAxisLeftY);
    EXPECT_EQ(x.grid, r.x_grid);
    EXPECT_EQ(x.minor_grid, r.x_minor);
    EXPECT_EQ(y.grid, r.y_grid);
    EXPECT_EQ(y.minor_grid, r.y_minor);
    EXPECT_EQ(y.log, r.log != 0);
    EXPECT_EQ(y.label, "Count");
    EXPECT_EQ(y.divisions, r.divisions);
    EXPECT_EQ(y.precision, 0);
    EXPECT_TRUE(y.reversed);
    double lo = 0, hi = 0;
    ASSERT_EQ(ui::get_axis_range(panel, kGraph, ui::kAxisLeftY, &lo, &hi), 0);
    // The range is compared only when it has a width. In the last row both ends are 10, and there
    // only the single division and the other axis settings are checked.
    if (r.maxcnt > (r.log != 0 ? r.lbline : r.bline)) {
      EXPECT_EQ(lo, r.log != 0 ? r.lbline : r.bline);
      EXPECT_EQ(hi, r.maxcnt);
    }
    EXPECT_EQ(attr(kGraph, ui::kAttrGridColor), 0x123456);
    EXPECT_EQ(attr(kGraph, ui::kAttrPlotBgColor), 0x654321);
    // Starting from -1 shows that the 0 expected for this number was really read and is not just
    // an untouched variable.
    double unset = -1;
    EXPECT_EQ(ui::get_graph_number(panel, kGraph, 1142, &unset), 0);
    EXPECT_EQ(unset, 0.0);
  }
}

TEST_F(GraphAxesTest, BarScalesFollowTheCountTypeAndTheLogScale) {
  disp_mode = 1;
  no_of_active_traces = 2;
  traces[0].active = traces[1].active = 1;
  // A value_type of -1 means that the type of the separate value field is not checked, since that
  // field is hidden on a linear scale.
  struct Row {
    const char* name;
    int16_t ulong;
    int log;
    uint32_t maxcnt, bottom;
    int bar_type, value_type;
    double bar_min, bar_max;
    bool value_shown, digital;
  };
  // On a log scale the bar becomes a double holding the power of ten: counts 10 to 1000 give 1 to
  // 3, and 1 to 100000 give 0 to 5. The count itself then appears in the value field instead of
  // the digital display. With 16-bit counts a maximum of 70000 keeps its low word, 70000 - 65536 =
  // 4464.
  const Row kRows[] = {
      {"linear_16", 0, 0, 1000, 10, ui::kTypeUnsigned16, -1, 10, 1000, false, true},
      {"linear_16_masked", 0, 0, 70000, 0, ui::kTypeUnsigned16, -1, 0, 70000 & 0xFFFF, false, true},
      {"linear_32", 1, 0, 70000, 0, ui::kTypeUnsigned32, -1, 0, 70000, false, true},
      {"log_16", 0, 1, 1000, 10, ui::kTypeDouble, ui::kTypeUnsigned16, 1, 3, true, false},
      {"log_32", 1, 1, 100000, 1, ui::kTypeDouble, ui::kTypeUnsigned32, 0, 5, true, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    ulong_2Ddisp = r.ulong;
    scale_par& s = scale();
    s.log_y = r.log;
    s.maxcnt.set_count(r.maxcnt);
    (r.log != 0 ? s.lbline : s.bline).set_count(r.bottom);
    (void)ui::set_ctrl_val(panel, kBarCtrl, 2.0);
    set_2dgraph_attributes(0, panel);
    for (size_t k = 0; k < 2; ++k) {
      const int bar = bar_ctrls[k], value = bar_value_ctrls[k];
      ASSERT_NE(bar, 0);
      EXPECT_EQ(attr(bar, ui::kAttrDataType), r.bar_type);
      EXPECT_DOUBLE_EQ(dattr(bar, ui::kAttrMinValue), r.bar_min);
      EXPECT_DOUBLE_EQ(dattr(bar, ui::kAttrMaxValue), r.bar_max);
      EXPECT_EQ(attr(bar, ui::kAttrShowDigitalDisplay) != 0, r.digital);
      EXPECT_EQ(attr(value, ui::kAttrVisible) != 0, r.value_shown);
      if (r.value_type > 0) {
        EXPECT_EQ(attr(value, ui::kAttrDataType), r.value_type);
      }
    }
    // The bar was set to 2 before the call, which lies inside both log ranges (1 to 3 and 0 to 5).
    // Limiting the value to the new range would therefore leave it at 2; only a deliberate restart
    // brings it to the minimum.
    if (r.log != 0) {
      double v = -1;
      (void)ui::get_ctrl_val(panel, kBarCtrl, &v);
      EXPECT_EQ(v, r.bar_min) << "the bar starts again at its lowest value";
    }
  }
}

// The bars are laid out once, then one is moved to 3 by hand, so a new layout during
// apply_trace_max would show up as a changed position. The bars_relayout flag has to read 1 again
// when the call is over.
TEST_F(GraphAxesTest, AutomaticMaximumKeepsTheBarsWhereTheyAre) {
  disp_mode = 1;
  no_of_active_traces = 1;
  traces[0].active = 1;
  set_2dgraph_attributes(0, panel);
  (void)ui::set_ctrl_attr(panel, kBarCtrl, ui::kAttrLeft, 3);
  apply_trace_max(5000);
  EXPECT_EQ(attr(kBarCtrl, ui::kAttrLeft), 3);
  EXPECT_EQ(bars_relayout, 1);
}

TEST_F(GraphAxesTest, NumberFieldPrecisionFollowsTheMagnitude) {
  const int p = ui::new_panel(0, "", 0, 0, 100, 100);
  const int c = ui::new_ctrl(p, ui::ControlType::kNumeric, "", 0, 0);
  (void)ui::set_ctrl_attr(p, c, ui::kAttrDataType, ui::kTypeDouble);
  struct Row {
    float v;
    int format, precision;
  };
  // The digits shrink as the value grows: 0.005 gets 5, 0.05 gets 4, 0.1 gets 3, 10 gets 2, 100
  // gets 1 and 1000 none. Zero has no magnitude and gets 1. Very small and very large values
  // switch to scientific, and -20000 shows that the sign does not hide the size.
  const Row kRows[] = {
      {12345.0f, ui::kFormatScientific, 3}, {0.00005f, ui::kFormatScientific, 3}, {-20000.0f, ui::kFormatScientific, 3},
      {0.0f, ui::kFormatFloating, 1},       {0.005f, ui::kFormatFloating, 5},    {0.05f, ui::kFormatFloating, 4},
      {0.1f, ui::kFormatFloating, 3},       {10.0f, ui::kFormatFloating, 2},     {100.0f, ui::kFormatFloating, 1},
      {999.9f, ui::kFormatFloating, 1},     {1000.0f, ui::kFormatFloating, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.v);
    SetCtrlValPrec(p, c, r.v);
    int f = 0, pr = 0;
    double v = 0;
    (void)ui::get_ctrl_attr(p, c, ui::kAttrFormat, &f);
    (void)ui::get_ctrl_attr(p, c, ui::kAttrPrecision, &pr);
    (void)ui::get_ctrl_val(p, c, &v);
    EXPECT_EQ(f, r.format);
    EXPECT_EQ(pr, r.precision);
    // The field holds a double while the row holds a float, so the value is cast back first; 0.1f
    // widened to double is not equal to 0.1.
    EXPECT_FLOAT_EQ(static_cast<float>(v), r.v);
  }
}

// The time axis after the mode's geometry: its divisions by the shown span, the range of a
// single point, and the unit of the statistics fields.
TEST_F(GraphAxesTest, TimeAxisDivisionsRangeAndStatisticsUnits) {
  ASSERT_NE(syst_params, nullptr);
  parameter_value v{};
  v.i = 256;
  ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, v), 0);
  // The geometry is read through calc_gr below, so it has to point to the window under test before
  // check_measure_mode runs.
  calc_gr = active_gr;
  // A statistics panel with its unit field.
  stat_panel = ui::new_panel(0, "Statistics", 0, 0, 100, 100);
  // Control numbers are handed out in order of creation. Nine placeholders take 1 to 9, so the
  // text field gets number 10, the one read for the unit below.
  for (int id = 1; id < 10; ++id) (void)ui::new_ctrl(stat_panel, ui::ControlType::kDecoration, "", 0, 0);
  ASSERT_EQ(ui::new_ctrl(stat_panel, ui::ControlType::kTextMessage, "", 0, 0), 10);
  struct Row {
    int first, last;
    int divisions;
  };
  // Short spans get one division per point step, 5 for 0..5 and 9 for 10..19; a span of 42 stops
  // at 10, and a single point still gets 1.
  const Row kRows[] = {{0, 42, 10}, {0, 5, 5}, {10, 19, 9}, {3, 3, 1}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.last - r.first);
    first_disp_point = r.first;
    last_disp_point = r.last;
    (void)check_measure_mode();
    const graph_window& w = *calc_gr;
    ASSERT_EQ(w.points, 256);
    // The shown limits come from x_first and x_step, so they are worked out only after
    // check_measure_mode has settled the geometry for this row.
    scale_x_min = w.x_first + r.first * w.x_step;
    scale_x_max = w.x_first + r.last * w.x_step;
    set_x_axis(panel, kGraph);
    const ui::AxisSettings x = axis(ui::kAxisX);
    EXPECT_EQ(x.divisions, r.divisions);
    EXPECT_EQ(x.label, "Time [ns]");
    EXPECT_EQ(x.exponent, w.x_exp);
    double lo = 0, hi = 0;
    ASSERT_EQ(ui::get_axis_range(panel, kGraph, ui::kAxisX, &lo, &hi), 0);
    // For a single point scale_x_min equals scale_x_max, which is no usable range, so the axis is
    // expected to start at x_disp_first and to be given a width of its own.
    if (r.first == r.last) {
      EXPECT_DOUBLE_EQ(lo, w.x_disp_first);
      EXPECT_DOUBLE_EQ(hi - lo, std::pow(10.0, w.x_exp)) << "one unit of the axis wide";
    } else {
      EXPECT_DOUBLE_EQ(lo, scale_x_min);
      EXPECT_DOUBLE_EQ(hi, scale_x_max);
    }
    std::string unit = "?";
    (void)ui::get_ctrl_val(stat_panel, 10, &unit);
    EXPECT_EQ(unit, "[ns]");
  }
  EXPECT_FALSE(display_calls.log.empty()) << "the cursors are fitted into the new range";
  EXPECT_EQ(display_calls.log.back(), "fit_cursors_to_view()");
}

// The 3D axes in the three styles, in a mode whose geometry the mode check keeps (a routed scan
// without a scanning module): the curve stack on its fixed canvas with its composed name, the
// image's ranges over the shown cells, and the OpenGL control's attributes.
TEST_F(GraphAxesTest, ThreeDimensionalAxesByStyle) {
  meas_mode = kModeScanSyncOut;
  graph_window& w = *active_gr;
  calc_gr = &w;
  // Attaches the 3D scale record to the window; the later writes through w.scale, such as axis_rev
  // and log_y, therefore land in that record.
  w.scale = w.scale3d;
  trace3d& t = *w.trace3d;
  // The ranges expected below follow from these numbers. Points 8 to 23 at 0.5 per point from 0
  // span 4.0 to 11.5. Curves 4 to 13 (ten from first_curve) at 1 per curve from 1 span 5.0 to
  // 14.0.
  t.total_curves = 64;
  t.points = 128;
  t.first_point = 8;
  t.last_point = 23;
  t.first_curve = 4;
  t.curve_count = 10;
  w.y_first = 1.0;
  w.y_last = 64.0;
  w.x_first = 0;
  w.x_step = 0.5;
  w.x_mult = 1.0;
  w.x_prec = 1;
  w.scale->axis_rev = 3;

  // The curve stack: "X- .., Y- .." up to 30 characters, else the short form, cut to 39.
  w.style3d->style = 0;
  struct Name {
    const char* y3d;
    const char* want_prefix;
    size_t want_size;
  };
  const Name kNames[] = {
      {"Rout.Chan. Y", "X- ", 0},           // "X- Time [ns], Y- Rout.Chan. Y": 29
      {"Rout.Chan. Y2", "X-", 28},          // 30 in the long form is still long: 31 -> short
      {"A label of thirty-one letters..", "X-", 39},
  };
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.y3d);
    set_label(w.y3d_label, n.y3d);
    set_3d_axis(panel, kGraph);
    const ui::AxisSettings x = axis(ui::kAxisX), y = axis(ui::kAxisLeftY);
    const std::string x3d = w.x3d_label.data();
    const std::string longer = "X- " + x3d + ", Y- " + n.y3d;
    // With "Time [ns]" as X label, the 31-letter name makes a long form of 3 + 9 + 5 + 31 = 48
    // characters, over the limit of 30. The short form has 2 + 9 + 4 + 31 = 46 and is cut to 39.
    const std::string want = longer.size() <= 30 ? longer : ("X-" + x3d + ", Y-" + n.y3d).substr(0, 39);
    EXPECT_EQ(x.label, want);
    EXPECT_EQ(x.label.rfind(n.want_prefix, 0), 0u);
    EXPECT_LE(x.label.size(), 39u);
    EXPECT_FALSE(x.labels_visible);
    EXPECT_EQ(x.divisions, 9);
    // Although axis_rev is 3, the curve stack turns only X round; the image style further down
    // turns both axes.
    EXPECT_TRUE(x.reversed);
    EXPECT_FALSE(y.reversed);
    EXPECT_EQ(y.label, "Z axis - Count");
    // The canvas stays 0 to 10 by 0 to 65535 whatever points and curves are shown, unlike the
    // image, whose ranges follow the cells.
    EXPECT_EQ(x.min, 0.0);
    EXPECT_EQ(x.max, 10.0);
    EXPECT_EQ(y.max, 65535.0);
    EXPECT_EQ(cur_disp_style, 0);
  }
  // The test does not set y_step itself. The expected value is (y_last - y_first) / (total_curves
  // - 1), that is (64 - 1) / (64 - 1).
  EXPECT_DOUBLE_EQ(w.y_step, 63.0 / 63.0);

  // The image over the shown cells; one point or one curve keeps a cell 0.001 wide.
  w.style3d->style = 1;
  struct Cells {
    uint16_t first_point, last_point;
    uint32_t curve_count;
    double x_lo, x_hi, y_lo, y_hi;
    int x_div, y_div;
  };
  // The minimum width is scaled by the step of the axis: 0.001 x 0.5 for one point on X, 0.001 x 1
  // for one curve on Y. Such an axis gets one division.
  const Cells kCells[] = {
      // 16 columns of a time axis: 10 divisions; 10 rows of an integer axis from 1: 9.
      {8, 23, 10, 4.0, 11.5, 5.0, 14.0, 10, 9},
      {8, 8, 10, 4.0, 4.0 + 0.001 * 0.5, 5.0, 14.0, 1, 9},
      {8, 23, 1, 4.0, 11.5, 5.0, 5.0 + 0.001, 10, 1},
  };
  for (const Cells& c : kCells) {
    SCOPED_TRACE(testing::Message() << c.first_point << ".." << c.last_point << " x" << c.curve_count);
    t.first_point = c.first_point;
    t.last_point = c.last_point;
    t.curve_count = c.curve_count;
    set_3d_axis(panel, kGraph);
    double lo = 0, hi = 0;
    ASSERT_EQ(ui::get_axis_range(panel, kGraph, ui::kAxisX, &lo, &hi), 0);
    // The tolerance is far below the narrowest expected width of 0.0005, so a range collapsed to a
    // single value would still fail.
    EXPECT_NEAR(lo, c.x_lo, 1e-9);
    EXPECT_NEAR(hi, c.x_hi, 1e-9);
    ASSERT_EQ(ui::get_axis_range(panel, kGraph, ui::kAxisLeftY, &lo, &hi), 0);
    EXPECT_NEAR(lo, c.y_lo, 1e-9);
    EXPECT_NEAR(hi, c.y_hi, 1e-9);
    const ui::AxisSettings x = axis(ui::kAxisX), y = axis(ui::kAxisLeftY);
    EXPECT_EQ(x.divisions, c.x_div);
    EXPECT_EQ(y.divisions, c.y_div);
    EXPECT_TRUE(x.reversed);
    EXPECT_TRUE(y.reversed);
  }

  // The OpenGL surface: its axes on the OpenGL control of the measurement panel.
  meas_panel = ui::new_panel(0, "Measurement", 0, 0, 400, 400);
  const int c = ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "", 0, 0);
  OGLControlID = plat::ogl::convert_ctrl(meas_panel, c);
  ASSERT_GT(OGLControlID, 0);
  w.style3d->style = 2;
  t.first_point = 8;
  t.last_point = 23;
  t.curve_count = 10;
  w.scale->log_y = 1;
  w.scale->lbline.set_count(3);
  w.scale->maxcnt.set_count(5000);
  set_3d_axis(panel, kGraph);
  const auto ogl = [&](int a) {
    double v = -1;
    EXPECT_EQ(plat::ogl::get_ctrl_attr(meas_panel, OGLControlID, a, &v), 0) << a;
    return v;
  };
  EXPECT_EQ(ogl(plat::ogl::kAttrXDivisions), 5);
  EXPECT_EQ(ogl(plat::ogl::kAttrYDivisions), 5);
  EXPECT_EQ(ogl(plat::ogl::kAttrXMin), 4.0);
  EXPECT_EQ(ogl(plat::ogl::kAttrXMax), 11.5);
  EXPECT_EQ(ogl(plat::ogl::kAttrYMin), 5.0);
  EXPECT_EQ(ogl(plat::ogl::kAttrYMax), 14.0);
  // Unlike the log bars of the 2D display, the Z limits stay plain counts, 3 from lbline and 5000
  // from maxcnt; the logarithm is left to the Z mapping.
  EXPECT_EQ(ogl(plat::ogl::kAttrZMax), 5000);
  EXPECT_EQ(ogl(plat::ogl::kAttrZMin), 3);
  EXPECT_EQ(ogl(plat::ogl::kAttrZMapping), plat::ogl::kZLog);
  EXPECT_EQ(ogl(plat::ogl::kAttrXReversed), 1);
  std::string z;
  EXPECT_EQ(plat::ogl::get_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrZName, &z), 0);
  EXPECT_EQ(z, "Count");
  EXPECT_EQ(cur_disp_style, 2);
}

// Points outside the shown range widen the X axis back to the whole curve; points inside it
// leave the range as it is.
TEST_F(GraphAxesTest, AdjustingTheXAxisShowsTheWholeCurveForPointsOutsideTheView) {
  parameter_value v{};
  v.i = 256;
  ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, v), 0);
  calc_gr = active_gr;
  first_disp_point = 20;
  last_disp_point = 40;
  (void)check_measure_mode();
  const graph_window& w = *active_gr;
  ASSERT_EQ(w.points, 256);
  scale_x_min = w.x_first + 20 * w.x_step;
  scale_x_max = w.x_first + 40 * w.x_step;
  // Brings the slide in line with the 20..40 view before adjust_x_axis is tried.
  update_xscale_slide(w.hslide);
  adjust_x_axis(25, 35);
  EXPECT_EQ(first_disp_point, 20);
  EXPECT_EQ(last_disp_point, 40);
  // Point 10 lies left of the view. The view does not just stretch to 10..40 but returns to all
  // 256 points, 0 to 255.
  adjust_x_axis(10, 30);
  EXPECT_EQ(first_disp_point, 0);
  EXPECT_EQ(last_disp_point, 255);
  EXPECT_NEAR(scale_x_min, w.x_first, 1e-15);
  EXPECT_NEAR(scale_x_max, w.x_last, 1e-15);
  EXPECT_EQ(tab1[0][0], scale_x_min);
  EXPECT_EQ(tab2[0][0], scale_x_max);
  double lo = 0, hi = 0;
  ASSERT_EQ(ui::get_axis_range(panel, kGraph, ui::kAxisX, &lo, &hi), 0);
  EXPECT_NEAR(hi, w.x_last, 1e-15);
}

TEST_F(GraphAxesTest, XCursorsGoLowerFirstAndSnapToMomentBlocks) {
  graph_window& g = grdata[kMainGraph];
  cursor_2d& c = cur2d[0];
  // Which cursor is the lower one is decided by position, not by number: the first argument goes
  // to x2 here because 10 is below 50.
  c.x1 = 50;
  c.x2 = 10;  // cursor 2 is the lower one
  set_x_cursors(20, 80);
  EXPECT_EQ(c.x2, 20);
  EXPECT_EQ(c.x1, 80);
  // A lower position of -1 leaves that cursor where it is, so x2 keeps its 20 and only the upper
  // one moves.
  set_x_cursors(-1, 90);
  EXPECT_EQ(c.x2, 20);
  EXPECT_EQ(c.x1, 90);

  struct Row {
    uint32_t length;
    double lo, hi;
    int32_t first, last;
  };
  // With blocks of 16, the lower cursor goes to a block start and the upper one to a block end: 17
  // drops to 16, 15 rises to 16 and not down to 0, and 40 goes to 47 and not back to 31.
  const Row kRows[] = {
      {4096, 17, 40, 16, 47},   // blocks of 16: a block start and a block end
      {4096, 15, 47, 16, 47},
      {256, 17, 40, 17, 40},    // no blocks
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.length);
    g.points = 101;
    g.x_last = 100;  // one unit per point
    MOMpar[0].gate_length = r.length;
    c.x1 = r.lo;
    c.x2 = r.hi;
    int32_t first = -1, last = -1;
    get_x_cursors(&first, &last);
    EXPECT_EQ(first, r.first);
    EXPECT_EQ(last, r.last);
    // The snapped positions are written back into the cursor record as well as returned, so the
    // drawn cursors and the evaluated range agree.
    EXPECT_EQ(c.x1, r.first) << "the lower cursor sits on its point";
    EXPECT_EQ(c.x2, r.last);
    get_x_cursors(nullptr, nullptr);  // either result may be left out
  }
  // One point: a step of one, no division by zero.
  g.points = 1;
  MOMpar[0].gate_length = 0;
  // With a step of one and no blocks, positions are rounded to the nearest point: 3.4 becomes 3
  // and 7.6 becomes 8.
  c.x1 = 3.4;
  c.x2 = 7.6;
  int32_t first = -1, last = -1;
  get_x_cursors(&first, &last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 8);
}

}  // namespace
}  // namespace tpxm_test
