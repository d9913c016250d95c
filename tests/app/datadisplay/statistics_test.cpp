// The trace and fit statistics: the numbers of one curve (maximum, total, half-maximum width,
// mean), the rows of both panels copied from their template rows and coloured per trace, the
// values they show, when the statistics are possible, the panels' callbacks and load failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/statistics.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// ---- the numbers of one curve ----

TEST(TraceStatisticsNumbers, CurvesOverTheirRange) {
  const struct {
    const char* name;
    std::vector<uint16_t> c;
    int first, last;
    uint32_t maximum;
    int max_pos;
    uint64_t total;
    bool edges;
    double width;  // points between the half-maximum crossings
  } kRows[] = {
      {"all_zero", {0, 0, 0, 0}, 0, 3, 0, -1, 0, false, 0},
      {"single_peak", {0, 0, 0, 0, 0, 10, 0, 0}, 4, 6, 10, 5, 10, true, 1.0},
      // the left flank leaves the range above half maximum
      {"left_flank_outside", {8, 9, 10, 2, 0}, 0, 4, 10, 2, 29, false, 0},
      {"right_flank_outside", {0, 2, 10, 9, 8}, 0, 4, 10, 2, 29, false, 0},
      // equal maxima: the first is the peak; its right flank ends at the dip between them
      {"equal_maxima", {0, 10, 4, 10, 0}, 0, 4, 10, 1, 24, true, 2.0 - 0.5 - 1.0 / 6},
      // crossings between points: (5 - 2) / (8 - 2) left, (5 - 4) / (10 - 4) right
      {"fractions", {2, 8, 10, 4}, 0, 3, 10, 2, 24, true, 3.0 - 0.5 - 1.0 / 6},
      // a point at exactly half maximum ends the flank there
      {"half_on_a_point", {0, 5, 10, 5, 0}, 0, 4, 10, 2, 20, true, 2.0},
      // the range is held inside the curve; an empty range gives nothing
      {"range_held", {0, 10, 0}, -5, 50, 10, 1, 10, true, 1.0},
      {"range_empty", {0, 10, 0}, 2, 1, 0, -1, 0, false, 0},
      {"range_beyond", {0, 10, 0}, 7, 9, 0, -1, 0, false, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    const TraceStatistics s = trace_statistics(std::span<const uint16_t>(r.c), r.first, r.last);
    EXPECT_EQ(s.maximum, r.maximum);
    EXPECT_EQ(s.max_pos, r.max_pos);
    EXPECT_EQ(s.total, r.total);
    EXPECT_EQ(s.edges, r.edges);
    EXPECT_NEAR(s.width_points(), r.width, 1e-12);
  }
}

TEST(TraceStatisticsNumbers, WeightedSumAndFractionsOfTheSinglePeak) {
  const std::vector<uint16_t> c = {0, 0, 0, 0, 0, 10, 0};
  const TraceStatistics s = trace_statistics(std::span<const uint16_t>(c), 4, 6);
  EXPECT_EQ(s.left, 4);
  EXPECT_EQ(s.right, 6);
  EXPECT_DOUBLE_EQ(s.f_left, 0.5);
  EXPECT_DOUBLE_EQ(s.f_right, 0.5);
  EXPECT_DOUBLE_EQ(s.weighted, 50.0);
}

// 4096 points of 1.1 million counts: the total and the weighted sum pass 2^32 and must not wrap.
TEST(TraceStatisticsNumbers, LargeThirtyTwoBitCurveDoesNotWrap) {
  std::vector<uint32_t> c(4096, 1100000);
  c[2000] = 2200000;
  const TraceStatistics s = trace_statistics(std::span<const uint32_t>(c), 0, 4095);
  EXPECT_EQ(s.total, 4096ull * 1100000 + 1100000);
  EXPECT_EQ(s.maximum, 2200000u);
  EXPECT_EQ(s.max_pos, 2000);
  EXPECT_DOUBLE_EQ(s.weighted, 1100000.0 * (4095.0 * 4096.0 / 2) + 2000.0 * 1100000);
  EXPECT_TRUE(s.edges);
  // Both neighbours lie exactly at half maximum: the crossings are on them.
  EXPECT_DOUBLE_EQ(s.width_points(), 2.0);
}

TEST(TraceStatisticsNumbers, UnitOfAnAxisName) {
  EXPECT_STREQ(unit_of_axis_name("Time [ns]"), "[ns]");
  EXPECT_STREQ(unit_of_axis_name("Delay [us] [x]"), "[us] [x]");
  EXPECT_STREQ(unit_of_axis_name("ADC1"), "");
  EXPECT_STREQ(unit_of_axis_name(""), "");
  EXPECT_STREQ(unit_of_axis_name(nullptr), "");
}

// ---- the panels ----

constexpr int kPoints = 16;

// The real STAT and FSTAT panels with the main graph (X 0..16 ns over 16 points, shown 0..15)
// as the active and calculation window, and curves of the test's own.
class StatisticsPanels : public shell_test::PanelTest {
 protected:
  void start_case() override {
    shell_test::PanelTest::start_case();
    graph_window& g = grdata[kMainGraph];
    g.panel = ui::new_panel(0, "Graph", 0, 0, 300, 400);
    g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
    (void)ui::set_ctrl_attr(g.panel, g.graph_ctrl, ui::kAttrPlotBgColor, 0x102030);
    g.points = kPoints;
    g.x_last = 16e-9;
    g.x_disp_first = 0;
    g.x_disp_last = 15e-9;
    g.x_mult = 1e9;
    std::strcpy(g.x_label.data(), "Time [ns]");
    active_gr = active_wnd = calc_gr = &g;
    first_disp_point = 0;
    last_disp_point = kPoints - 1;
    disp_attr[0].x_per_point = 1e-9;
    curves.assign(kTracesPerKind, std::vector<uint16_t>(kPoints, 0));
    for (int t = 0; t < kTracesPerKind; ++t) traces[static_cast<size_t>(t)].data16 = curves[static_cast<size_t>(t)].data();
  }
  void activate(int slot, int colour) {
    trace_2d& t = traces[static_cast<size_t>(slot)];
    t.active = 1;
    t.colour = colour;
  }
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  static double value(int panel, int ctrl) {
    double v = -1;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  static std::string text(int panel, int ctrl) {
    std::string v;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  std::vector<std::vector<uint16_t>> curves;
};

TEST_F(StatisticsPanels, RowsAreCopiesOfTheTemplateOneRowHeightApart) {
  activate(1, 0xFF0000);
  activate(4, 0x00FF00);
  activate(6, 0x0000FF);
  init_stat_panel(meas_panel);
  ASSERT_GT(stat_panel, 0);
  const int top = attr(stat_panel, STAT_FWHM, ui::kAttrTop);
  const int height = attr(stat_panel, STAT_FWHM, ui::kAttrHeight);
  // The first active trace takes the template row, the others copies lower down.
  EXPECT_EQ(statistics[1], (std::array<int, 5>{STAT_LABEL, STAT_FWHM, STAT_MAX, STAT_TOTAL, STAT_MEAN}));
  for (const auto& [slot, k] : {std::pair{4, 1}, std::pair{6, 2}}) {
    SCOPED_TRACE(slot);
    const auto& row = statistics[static_cast<size_t>(slot)];
    for (size_t i = 0; i < 5; ++i) {
      ASSERT_GT(row[i], 0);
      EXPECT_EQ(attr(stat_panel, row[i], ui::kAttrTop), top + k * height + (i == 0 ? 4 : 0));
      EXPECT_EQ(attr(stat_panel, row[i], ui::kAttrLeft),
                attr(stat_panel, statistics[1][i], ui::kAttrLeft));
      EXPECT_EQ(attr(stat_panel, row[i], ui::kAttrTextBgColor), traces[static_cast<size_t>(slot)].colour);
    }
    EXPECT_EQ(text(stat_panel, row[0]), "");
  }
  for (int slot : {0, 2, 3, 5, 7}) EXPECT_EQ(statistics[static_cast<size_t>(slot)], (std::array<int, 5>{}));
  EXPECT_EQ(attr(stat_panel, STAT_LABEL, ui::kAttrTextBgColor), 0xFF0000);
  EXPECT_EQ(trace, &traces[6]);  // the last row coloured
  // The background takes the graph's plot-area colour; the unit labels the axis unit.
  EXPECT_EQ(attr(stat_panel, STAT_BG, ui::kAttrFrameColor), 0x102030);
  EXPECT_EQ(text(stat_panel, STAT_UNIT_FWHM), "[ns]");
  EXPECT_EQ(text(stat_panel, STAT_UNIT_MEAN), "[ns]");

  // A rebuild with fewer traces discards the copies it no longer needs.
  const int old_copy = statistics[6][1];
  traces[4].active = 0;
  create_stat_controls();
  EXPECT_FALSE(ui::ctrl_exists(stat_panel, old_copy));
  EXPECT_EQ(statistics[4], (std::array<int, 5>{}));
  EXPECT_EQ(attr(stat_panel, statistics[6][1], ui::kAttrTop), top + height);
  EXPECT_TRUE(ui::ctrl_exists(stat_panel, STAT_FWHM));
}

TEST_F(StatisticsPanels, SectionModeHasOneRow) {
  activate(2, 0xFF0000);
  activate(3, 0x00FF00);
  section = 1;
  curves[2][5] = 10;
  curves[3][5] = 20;
  init_stat_panel(meas_panel);
  EXPECT_EQ(statistics[2][1], STAT_FWHM);
  EXPECT_EQ(statistics[3], (std::array<int, 5>{}));
  view_statistics();
  EXPECT_EQ(value(stat_panel, STAT_MAX), 10);
  EXPECT_EQ(traces[3].max_count, 0u);
}

TEST_F(StatisticsPanels, AxisNameWithoutUnitLeavesTheUnitLabelsEmpty) {
  std::strcpy(grdata[kMainGraph].x_label.data(), "ADC1");
  activate(0, 0xFF0000);
  init_stat_panel(meas_panel);
  EXPECT_EQ(text(stat_panel, STAT_UNIT_FWHM), "");
  EXPECT_EQ(text(stat_panel, STAT_UNIT_MEAN), "");
}

TEST_F(StatisticsPanels, ValuesOfEachRow) {
  activate(0, 0xFF0000);
  activate(1, 0x00FF00);
  curves[0][4] = 0;
  curves[0][5] = 10;
  curves[0][6] = 0;
  std::fill(curves[1].begin(), curves[1].end(), 7);  // no half-maximum crossing at all
  init_stat_panel(meas_panel);
  view_statistics();
  const auto& a = statistics[0];
  const auto& b = statistics[1];
  // Width 1 point of 1 ns, shown in ns; mean: 50 / 10 points of 1 ns each.
  EXPECT_DOUBLE_EQ(value(stat_panel, a[1]), 1.0);
  EXPECT_EQ(attr(stat_panel, a[1], ui::kAttrTextColor), 0x000000);
  EXPECT_EQ(value(stat_panel, a[2]), 10);
  EXPECT_EQ(value(stat_panel, a[3]), 10);
  EXPECT_DOUBLE_EQ(value(stat_panel, a[4]), 5.0);
  EXPECT_EQ(traces[0].max_count, 10u);
  // No FWHM: its text takes its background colour, the mean is 0, maximum and total stand.
  EXPECT_EQ(attr(stat_panel, b[1], ui::kAttrTextColor), attr(stat_panel, b[1], ui::kAttrTextBgColor));
  EXPECT_EQ(value(stat_panel, b[2]), 7);
  EXPECT_EQ(value(stat_panel, b[3]), 7 * kPoints);
  EXPECT_EQ(value(stat_panel, b[4]), 0);
}

TEST_F(StatisticsPanels, ZoomedRangeComesFromTheLevelsView) {
  activate(0, 0xFF0000);
  curves[0][2] = 100;  // outside the zoomed view
  curves[0][9] = 10;
  zoomlevel = 1;
  disp_attr[1].x_per_point = 1e-9;
  tab1[1] = {8e-9, 0};
  tab2[1] = {40e-9, 0};  // beyond the last shown X: held at point 15
  init_stat_panel(meas_panel);
  view_statistics();
  EXPECT_EQ(value(stat_panel, STAT_MAX), 10);
  EXPECT_EQ(value(stat_panel, STAT_TOTAL), 10);
  // A zero X increment keeps the shown point range.
  disp_attr[1].x_per_point = 0;
  view_statistics();
  EXPECT_EQ(value(stat_panel, STAT_MAX), 100);
}

TEST_F(StatisticsPanels, ThirtyTwoBitCurvesWhenTheDisplayShowsThem) {
  std::vector<uint32_t> c(kPoints, 0);
  c[3] = 300000;
  traces[0].data32 = c.data();
  activate(0, 0xFF0000);
  ulong_2Ddisp = 1;
  init_stat_panel(meas_panel);
  view_statistics();
  EXPECT_EQ(value(stat_panel, STAT_MAX), 300000);
  traces[0].data32 = nullptr;
}

TEST_F(StatisticsPanels, FitRowsShowTheResultsInTheirOrder) {
  HSTpar[kHstFcs].enable = 2;
  fcs_fit_result r1{{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5}, 0.25, 0, 0, 0};
  fcs_fit_result r2{{11, 12, 13, 14, 15, 16, 17}, 10, 0, 0, 0};
  const int fcs = 2 * kTracesPerKind;
  for (const auto& [slot, res, colour] : {std::tuple{1, &r1, 0xFF0000}, std::tuple{3, &r2, 0x00FF00}}) {
    trace_2d& t = traces[static_cast<size_t>(fcs + slot)];
    t.active = t.fit_on = 1;
    t.colour = colour;
    t.fit_result = res;
  }
  traces[fcs + 5].active = 1;  // no fit: no row
  grdata[kFirstHistWindow] = grdata[kMainGraph];
  init_fstat_panel();
  ASSERT_GT(fstat_panel, 0);
  EXPECT_EQ(fstat_ctrls[1], fstat_template);
  EXPECT_EQ(fstat_ctrls[5], (std::array<int, 9>{}));
  const int top = attr(fstat_panel, FSTAT_CHI2, ui::kAttrTop), height = attr(fstat_panel, FSTAT_CHI2, ui::kAttrHeight);
  EXPECT_EQ(attr(fstat_panel, fstat_ctrls[3][1], ui::kAttrTop), top + height);
  EXPECT_EQ(attr(fstat_panel, fstat_ctrls[3][0], ui::kAttrTop), top + height + 4);
  for (int c : fstat_ctrls[3]) EXPECT_EQ(attr(fstat_panel, c, ui::kAttrTextBgColor), 0x00FF00);
  EXPECT_EQ(attr(fstat_panel, FSTAT_BG, ui::kAttrFrameColor), 0x102030);
  view_fit_stat();
  const std::vector<double> want1 = {0.25, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
  const std::vector<double> want3 = {10, 11, 12, 13, 14, 15, 16, 17};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(value(fstat_panel, fstat_ctrls[1][i + 1]), want1[i]);
    EXPECT_DOUBLE_EQ(value(fstat_panel, fstat_ctrls[3][i + 1]), want3[i]);
  }
}

// Which statistics a mode allows, and what that does to the button and open panels.
TEST_F(StatisticsPanels, WhenStatisticsArePossible) {
  const struct {
    const char* name;
    int data, d3, fifo, image, moments, m0_flags, hst_enable, fit_on, active_decay;
    int want;
  } kRows[] = {
      {"histogram", 1, 0, 0, 0, 0, 0, 0, 0, 1, 1},
      {"histogram_no_trace", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"moments_m0_bit_clear", 1, 0, 0, 0, 1, 2, 0, 0, 1, 0},
      {"moments_m0_bit_set", 1, 0, 0, 0, 1, 1, 0, 0, 1, 1},
      {"fifo_decay_and_fit", 1, 0, 2, 0, 0, 0, 3, 1, 1, 3},
      {"fifo_decay_off", 1, 0, 2, 0, 0, 0, 2, 1, 1, 2},
      {"fifo_fit_off", 1, 0, 2, 0, 0, 0, 3, 0, 1, 1},
      {"fifo_image", 1, 0, 2, 1, 0, 0, 3, 1, 1, 0},
      {"3d_on", 1, 1, 2, 0, 0, 0, 3, 1, 1, 0},
      {"no_data", 0, 0, 0, 0, 0, 0, 3, 1, 1, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    measure_data_available = static_cast<int16_t>(r.data);
    disp3d = r.d3;
    fifo_mode = static_cast<int16_t>(r.fifo);
    fifo_image_mode = static_cast<int16_t>(r.image);
    moments_mode = static_cast<int16_t>(r.moments);
    MOMpar[0].flags = r.m0_flags;
    HSTpar[kHstFcs].enable = r.hst_enable;
    FITset.fit_on = r.fit_on;
    no_of_active_traces = r.active_decay;
    trace_2d& fcs = traces[2 * kTracesPerKind];
    fcs.active = fcs.fit_on = 1;
    // Both panels open before.
    init_stat_panel(meas_panel);
    init_fstat_panel();
    ASSERT_EQ(ui::display_panel(stat_panel), 0);
    ASSERT_EQ(ui::display_panel(fstat_panel), 0);
    display_statistics = display_fit_stat = 1;
    EXPECT_EQ(test_if_stat_possible(), r.want);
    EXPECT_EQ(display_statistics, r.want & 1);
    EXPECT_EQ(display_fit_stat, (r.want >> 1) & 1);
    int shown = -1;
    EXPECT_EQ(ui::get_panel_attr(stat_panel, ui::kAttrVisible, &shown), 0);
    EXPECT_EQ(shown, r.want & 1);
    EXPECT_EQ(ui::get_panel_attr(fstat_panel, ui::kAttrVisible, &shown), 0);
    EXPECT_EQ(shown, (r.want >> 1) & 1);
  }
}

TEST_F(StatisticsPanels, CloseButtonAndPanelEvents) {
  activate(0, 0xFF0000);
  init_stat_panel(meas_panel);
  ASSERT_EQ(ui::display_panel(stat_panel), 0);
  display_statistics = 1;
  ASSERT_GE(ui::operate_commit(stat_panel, STAT_CLOSE), 0);
  EXPECT_EQ(display_statistics, 0);
  int shown = -1;
  EXPECT_EQ(ui::get_panel_attr(stat_panel, ui::kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);
  // Focus lost to another program, then a click on the panel.
  ASSERT_EQ(ui::set_active_panel(0), 0);
  (void)StatCallback(stat_panel, 0, ui::kEventLostFocus, nullptr, 0, 0);
  EXPECT_EQ(app_lost_focus, 1);
  (void)StatCallback(stat_panel, 0, ui::kEventLeftClick, nullptr, 0, 0);
  EXPECT_EQ(app_lost_focus, 0);
}

TEST_F(StatisticsPanels, LoadFailuresAreReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  ReportRecorder rec;
  activate(0, 0xFF0000);
  init_stat_panel(meas_panel);
  init_fstat_panel();
  EXPECT_LE(stat_panel, 0);
  EXPECT_LE(fstat_panel, 0);
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"STAT"});
  EXPECT_EQ(rec.reports[1].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[1].args, std::vector<std::string>{"FSTAT"});
  view_statistics();  // nothing to show into
  view_fit_stat();
}

}  // namespace
}  // namespace tpxm_test
