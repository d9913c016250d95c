// One curve of the curve stack in the user-interface model: the polygon closed along its
// slanted baseline with its colours, the points as a waveform for the point styles, the
// compression of a spike, the scales limited at the trace's counts, the slots of reversed and
// long stacks, and a failing plot.
#include <gtest/gtest.h>

#include <vector>

#include "app/display/curve_stack.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/trace3d.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kLine = 0x112233, kFill = 0x445566;

class CurveStackTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  void SetUp() override {
    ui::reset();
    panel_ = ui::new_panel(0, "stack", 0, 0, 400, 300);
    graph_ = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    ASSERT_GT(graph_, 0);
    // trace 1 (window W2): points 0..5 of curves 0..3, no compression, a linear scale to 1000
    window_.trace3d = &trace3d_records[1];
    trace3d& t = trace();
    t.first_point = 0;
    t.last_point = 5;
    t.first_curve = 0;
    t.last_curve = 3;
    t.compression = 1;
    t.x0 = 1.0;
    t.y0 = 100.0;
    t.x_offset = 6;
    t.y_offset = 3;
    t.x_step = 0.5;
    t.y_step = 10.0;
    t.y_scale = 2.0;
    t.min_count = 0;
    t.max_count = 1000;
    t.line_color = kLine;
    t.fill_color = kFill;
  }
  void TearDown() override { ui::reset(); }
  static trace3d& trace() { return trace3d_records[1]; }
  std::vector<ui::Plot> plots() const {
    std::vector<int> handles;
    (void)ui::get_graph_plots(panel_, graph_, &handles);
    std::vector<ui::Plot> out;
    for (int h : handles) {
      ui::Plot p;
      EXPECT_EQ(ui::get_plot(panel_, graph_, h, &p), 0);
      out.push_back(p);
    }
    return out;
  }
  int panel_ = 0, graph_ = 0;
  graph_window window_{};
};

TEST_F(CurveStackTest, PolygonClosedAlongTheBaselineAndPointsPerTraceStyle) {
  const struct {
    const char* name;
    int trace_style;
    size_t plots;
    int outline;
  } cases[] = {{"line", 0, 1, kLine}, {"points_and_line", 1, 2, kLine}, {"points", 2, 2, kFill}};
  const std::vector<uint32_t> data{0, 10, 20, 30, 2000, 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)ui::delete_graph_plot(panel_, graph_, -1);
    window_.zoom_attr[0].trace_style = c.trace_style;
    plot_3d_curve(2, panel_, graph_, window_, data);
    const std::vector<ui::Plot> p = plots();
    ASSERT_EQ(p.size(), c.plots);
    const ui::Plot& poly = p[0];
    EXPECT_EQ(poly.kind, ui::PlotKind::kPolygon);
    EXPECT_EQ(poly.color, c.outline);
    EXPECT_EQ(poly.fill_color, kFill);
    EXPECT_EQ(poly.x.type(), ui::SampleType::kFloat);
    EXPECT_EQ(poly.y.type(), ui::SampleType::kU32);
    // curve 2 starts 2 x 6 canvas pixels right and 2 x 3 up; 2000 is limited to 1000
    const float sx = static_cast<float>(1.0 + 2 * 6 * 10.0 / 602.0);
    const double sy = 100.0 + 2 * 3 * 65535.0 / 273.0;
    ASSERT_EQ(poly.y.size(), 6u + 2);
    EXPECT_FLOAT_EQ(static_cast<float>(poly.x[0]), sx);
    EXPECT_EQ(poly.y[0], static_cast<uint32_t>(sy));
    EXPECT_EQ(poly.y[2], static_cast<uint32_t>(sy + 10 + 2 * 10));
    EXPECT_EQ(poly.y[5], static_cast<uint32_t>(sy + 40 + 2 * 1000));
    EXPECT_FLOAT_EQ(static_cast<float>(poly.x[7]), sx + 2.5f);
    EXPECT_EQ(poly.y[7], static_cast<uint32_t>(sy + 50));  // back on the baseline
    EXPECT_GT(Plot3DHandle[1][2], 0);
    if (c.plots == 2) {
      EXPECT_EQ(p[1].kind, ui::PlotKind::kWaveform);
      EXPECT_EQ(p[1].y.size(), 6u);
      EXPECT_EQ(p[1].plot_style, c.trace_style);
      EXPECT_EQ(p[1].color, kLine);
    }
  }
}

TEST_F(CurveStackTest, CompressedSpikeKeepsItsFirstValueAndScalesLimit) {
  const struct {
    const char* name;
    int16_t compression, log;
    int32_t min_count;
    std::vector<uint32_t> data;
    std::vector<double> heights;  // above the baseline of each drawn point, less the slope
  } cases[] = {
      // groups of three: (10, 10, 10) mean 10; (10, 10, 100) mean 40, more than 10 % off 10
      {"compression_3_spike", 3, 0, 0, {10, 10, 10, 10, 10, 100}, {20, 20}},
      {"compression_3_smooth", 3, 0, 0, {10, 10, 10, 10, 11, 12}, {20, 22}},
      // linear: counts at or below min_count are drawn as 0
      {"linear_floor", 1, 0, 15, {15, 16, 0, 0, 0, 0}, {0, 32, 0, 0, 0, 0}},
      // logarithmic: below min_count it is min_count, heights in decades above it
      {"log", 1, 1, 10, {1, 100, 1000, 5000, 10, 10}, {0, 2, 4, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)ui::delete_graph_plot(panel_, graph_, -1);
    trace().compression = c.compression;
    trace().log_scale = c.log;
    trace().min_count = c.min_count;
    trace().y_step = 0;
    plot_3d_curve(0, panel_, graph_, window_, c.data);
    const std::vector<ui::Plot> p = plots();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].y.size(), c.heights.size() + 2);
    for (size_t i = 0; i < c.heights.size(); ++i)
      EXPECT_NEAR(p[0].y[i + 1] - p[0].y[0], c.heights[i], 1.0) << i;
  }
}

TEST_F(CurveStackTest, SlotsOfReversedAndLongStacks) {
  const struct {
    const char* name;
    int32_t yrev;
    uint32_t first, last;
    int32_t curve;
    size_t slot;
  } cases[] = {{"plain", 0, 0, 3, 1, 1}, {"reversed", 1, 0, 3, 1, 2}, {"above_128", 0, 200, 327, 205, 5}};
  const std::vector<uint32_t> data(6, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot3DHandle[1].fill(0);
    trace3d_yrev = c.yrev;
    trace().first_curve = c.first;
    trace().last_curve = c.last;
    plot_3d_curve(c.curve, panel_, graph_, window_, data);
    for (size_t s = 0; s < kCurvePlots; ++s) EXPECT_EQ(Plot3DHandle[1][s] > 0, s == c.slot) << s;
  }
}

TEST_F(CurveStackTest, FailedPlotClearsTheGraphAndReports) {
  ReportRecorder rec;
  const std::vector<uint32_t> data(6, 1);
  plot_3d_curve(0, panel_, graph_, window_, data);
  ASSERT_GT(Plot3DHandle[1][0], 0);
  ASSERT_EQ(ui::fail_next_plot(panel_, graph_, -12), 0);
  plot_3d_curve(1, panel_, graph_, window_, data);
  EXPECT_TRUE(plots().empty());
  EXPECT_EQ(Plot3DHandle[1][0], 0);
  EXPECT_EQ(Plot3DHandle[1][1], 0);
  EXPECT_EQ(rec.ids(), (std::vector<std::string>{"E_DISP_CURVE"}));
}

}  // namespace
}  // namespace tpxm_test
