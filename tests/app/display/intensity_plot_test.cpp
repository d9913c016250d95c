// The intensity image of a 3D trace in the UI model: the shown part of the accumulator with its
// gains, offsets and colours; a single curve or point padded in the plotted copy only; the
// direct image from the page buffer, past the first mapped input on EVT modules; an image
// beyond the page buffer leaving the shown one; a refused plot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/datadisplay/color_scale.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "app/shell/program_start.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

class IntensityPlotTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  void SetUp() override {
    ui::reset();
    panel_ = ui::new_panel(0, "w", 0, 0, 400, 300);
    graph_ = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    ASSERT_GT(graph_, 0);
    // trace 0 of the main graph: 4 curves of 3 points, accumulator row r holds 10 r + p
    graph_window& g = window();
    g.trace3d = &trace3d_records[0];
    g.style3d = &GRpar[0].style3d;
    g.style3d->hi_color = 0xABCDEF;
    g.style3d->interp = 2;
    g.colours = 4;
    g.x_step = 0.5;
    g.x_mult = 2;
    g.x_first = 3;
    g.y_step = 4;
    g.y_first = 1;
    // entries 2 and 3 equal: the later takes the earlier one's colour
    ColorMap[0][0] = {0.9f, 0, 0x000011};
    ColorMap[0][1] = {100, 0, 0x000022};
    ColorMap[0][2] = {20.5f, 0, 0x000033};
    ColorMap[0][3] = {20.7f, 0, 0x000044};
    trace3d& t = trace();
    t.points = 3;
    t.total_curves = 4;
    ASSERT_TRUE(size_accumulator(window_slot(0), 5 * 3));
    for (size_t i = 0; i < 12; ++i) zArr[0][i] = static_cast<uint32_t>(10 * (i / 3) + i % 3);
    show(1, 2, 0, 2);
  }
  void TearDown() override { ui::reset(); }
  static trace3d& trace() { return trace3d_records[0]; }
  static graph_window& window() { return grdata[kMainGraph]; }
  static void show(uint32_t first_curve, uint32_t count, uint16_t first_point, uint16_t last_point) {
    trace().first_curve = first_curve;
    trace().curve_count = count;
    trace().last_curve = first_curve + count - 1;
    trace().first_point = first_point;
    trace().last_point = last_point;
  }
  void draw() { display_intensity_plot(&window(), panel_, graph_); }
  std::vector<int> plots() const {
    std::vector<int> h;
    (void)ui::get_graph_plots(panel_, graph_, &h);
    return h;
  }
  ui::Plot image() const {
    ui::Plot p;
    EXPECT_EQ(ui::get_plot(panel_, graph_, intensityPlotHandle[0], &p), 0);
    return p;
  }
  int panel_ = 0, graph_ = 0;
};

TEST_F(IntensityPlotTest, ImageOfTheShownPartWithItsSettings) {
  draw();
  ASSERT_GT(intensityPlotHandle[0], 0);
  const ui::Plot p = image();
  EXPECT_EQ(p.kind, ui::PlotKind::kScaledIntensity);
  EXPECT_EQ(p.z.type(), ui::SampleType::kU32);
  EXPECT_EQ(p.z.doubles(), (std::vector<double>{10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(p.columns, 3);
  EXPECT_EQ(p.rows, 2);
  EXPECT_DOUBLE_EQ(p.dx, 0.5);
  EXPECT_DOUBLE_EQ(p.x0, 0.5 * 0 + 2 * 3);
  EXPECT_DOUBLE_EQ(p.dy, 4);
  EXPECT_DOUBLE_EQ(p.y0, 4 * 1 + 1);
  // entry 0, entries 2 and 3, entry 1; whole values; equal values merged in colour
  ASSERT_EQ(p.colors.map.size(), 4u);
  const std::vector<double> values = {p.colors.map[0].value, p.colors.map[1].value, p.colors.map[2].value,
                                      p.colors.map[3].value};
  EXPECT_EQ(values, (std::vector<double>{0, 20, 20, 100}));
  EXPECT_EQ(p.colors.map[1].color, 0x000033);
  EXPECT_EQ(p.colors.map[2].color, 0x000033);
  EXPECT_EQ(p.colors.map[3].color, 0x000022);
  EXPECT_EQ(p.colors.color_above, 0xABCDEF);
  EXPECT_FALSE(p.colors.interpolate_colors);
  EXPECT_TRUE(p.colors.interpolate_pixels);
  // a second drawing replaces the image; two colours hold entries 0 and 1
  const int first = intensityPlotHandle[0];
  window().colours = 2;
  window().style3d->interp = 1;
  draw();
  EXPECT_EQ(plots(), std::vector<int>{intensityPlotHandle[0]});
  EXPECT_NE(intensityPlotHandle[0], first);
  const ui::Plot q = image();
  ASSERT_EQ(q.colors.map.size(), 2u);
  EXPECT_EQ(q.colors.map[0].color, 0x000011);
  EXPECT_EQ(q.colors.map[1].color, 0x000022);
  EXPECT_TRUE(q.colors.interpolate_colors);
  EXPECT_FALSE(q.colors.interpolate_pixels);
}

TEST_F(IntensityPlotTest, SingleCurveOrPointIsPaddedInThePlotOnly) {
  const struct {
    const char* name;
    uint32_t first_curve, count;
    uint16_t first_point, last_point;
    std::vector<double> z;
    int columns, rows;
  } cases[] = {
      {"one_curve", 2, 1, 0, 2, {20, 21, 22, 0, 0, 0}, 3, 2},
      {"one_point", 1, 2, 1, 1, {11, 0, 21, 0}, 2, 2},
      {"one_curve_one_point", 3, 1, 2, 2, {32, 0, 0, 0}, 2, 2},
  };
  const std::vector<uint32_t> before = zArr[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.first_curve, c.count, c.first_point, c.last_point);
    draw();
    const ui::Plot p = image();
    EXPECT_EQ(p.z.doubles(), c.z);
    EXPECT_EQ(p.columns, c.columns);
    EXPECT_EQ(p.rows, c.rows);
    EXPECT_EQ(zArr[0], before);  // the accumulator keeps its counts
  }
}

TEST_F(IntensityPlotTest, DirectImageComesFromThePageBuffer) {
  // pages of 4 one-channel blocks; a frame of 2 x 2 pixels on page 2 of bank 0
  mod_active[0] = 1;
  block_length = 1;
  blocks_per_page = 4;
  max_page = 2;
  blocks_per_bank = total_block = 8;
  max_bank = max_frame = 1;
  can_use_binfo = 1;
  tpx_buf[0] = {1, 2, 3, 4, 7, 8, 9, 10};
  m_block_used[0].assign(9, 0);
  window().direct_image = 1;
  window().disp_page = 2;
  show(0, 2, 0, 1);
  draw();
  EXPECT_EQ(image().z.type(), ui::SampleType::kU16);
  EXPECT_EQ(image().z.doubles(), (std::vector<double>{7, 8, 9, 10}));
  // an image beyond the page buffer is not drawn and the shown one stays
  tpx_buf[0].resize(7);
  const int shown = intensityPlotHandle[0];
  draw();
  EXPECT_EQ(intensityPlotHandle[0], shown);
  EXPECT_EQ(plots(), std::vector<int>{shown});
}

TEST_F(IntensityPlotTest, DirectImageOfAnEvtModuleStartsAtTheFirstMappedInput) {
  // two frames of 2 x 2 pixels in one page, counts of two words; input 0 has no frame, input 1
  // is frame channel 1
  mod_active[0] = 1;
  evt_module = 1;
  block_length = 1;
  max_frame = 2;
  max_curve = 4;
  max_ncx = 2;
  blocks_per_page = blocks_per_bank = total_block = 8;
  max_page = max_bank = 1;
  can_use_binfo = 1;
  tpx_buf[0].assign(16, 0);
  for (uint16_t b = 0; b < 8; ++b) tpx_buf[0][size_t{2} * b] = static_cast<uint16_t>(100 + b);
  m_block_used[0].assign(9, 0);
  evt_inp_frame.fill(-1);
  evt_inp_frame[1] = 1;
  trace().win_a = {0, 1};
  trace().win_b = {0, 0};
  window().direct_image = 1;
  show(0, 2, 0, 1);
  draw();
  EXPECT_EQ(image().z.doubles(), (std::vector<double>{104, 105, 106, 107}));
}

TEST_F(IntensityPlotTest, RefusedPlotClearsTheGraphAndReports) {
  ReportRecorder reports;
  draw();
  ASSERT_FALSE(plots().empty());
  ASSERT_EQ(ui::fail_next_plot(panel_, graph_, -12), 0);
  draw();
  EXPECT_EQ(reports.ids(), std::vector<std::string>{"E_DISP_CURVE"});
  EXPECT_TRUE(plots().empty());
  EXPECT_EQ(intensityPlotHandle[0], 0);
}

}  // namespace
}  // namespace tpxm_test
