// The OpenGL surface of a 3D trace in the OpenGL layer's model: the shown part of the
// accumulator with its gains and offsets, the attributes, the colour scheme and one redraw;
// a single curve or point padded in the plotted copy only; no 0 on a logarithmic scale; the
// direct image from the page buffer.
#include <gtest/gtest.h>

#include <vector>

#include "app/datadisplay/color_scale.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/ogl_view.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/shell/program_start.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace ogl = plat::ogl;

class OglPlotTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  void SetUp() override {
    ui::reset();
    ogl::reset();
    panel_ = ui::new_panel(0, "meas", 0, 0, 400, 300);
    const int ctrl = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    ctrl_ = ogl::convert_ctrl(panel_, ctrl);
    ASSERT_GT(ctrl_, 0);
    OGLControlID = ctrl_;
    // trace 0 of the main graph: 4 curves of 3 points, the accumulator row r = 10 r + p
    graph_window& g = grdata[kMainGraph];
    g.trace3d = &trace3d_records[0];
    g.style3d = &GRpar[0].style3d;
    g.style3d->hi_color = 0xABCDEF;
    g.style3d->interp = 1;
    g.colours = 2;
    g.x_step = 0.5;
    g.x_mult = 2;
    g.x_first = 3;
    g.y_step = 4;
    g.y_first = 1;
    active_gr = &g;
    ColorMap[0][0] = {0, 0, 0x000011};
    ColorMap[0][1] = {100, 0, 0x000022};
    trace3d& t = trace();
    t.points = 3;
    t.total_curves = 4;
    ASSERT_TRUE(size_accumulator(window_slot(0), 5 * 3));
    for (size_t i = 0; i < 12; ++i) zArr[0][i] = static_cast<uint32_t>(10 * (i / 3) + i % 3);
    show(1, 2, 0, 2);
  }
  void TearDown() override {
    ogl::reset();
    ui::reset();
  }
  static trace3d& trace() { return trace3d_records[0]; }
  static void show(uint32_t first_curve, uint32_t count, uint16_t first_point, uint16_t last_point) {
    trace().first_curve = first_curve;
    trace().curve_count = count;
    trace().last_curve = first_curve + count - 1;
    trace().first_point = first_point;
    trace().last_point = last_point;
  }
  const ogl::SurfacePlot& plot() const {
    const ogl::SurfacePlot* s = ogl::surface(panel_, ctrl_);
    EXPECT_NE(s, nullptr);
    static const ogl::SurfacePlot none;
    return s != nullptr ? *s : none;
  }
  int panel_ = 0, ctrl_ = 0;
};

TEST_F(OglPlotTest, SurfaceOfTheShownPartWithItsSettings) {
  display_ogl_plot(trace(), panel_, ctrl_);
  const ogl::SurfacePlot& s = plot();
  EXPECT_EQ(OGLPlotHandle, s.handle);
  EXPECT_EQ(s.columns, 3);
  EXPECT_EQ(s.rows, 2);
  EXPECT_EQ(s.z, (std::vector<uint32_t>{10, 11, 12, 20, 21, 22}));
  EXPECT_DOUBLE_EQ(s.x_gain, 0.5);
  EXPECT_DOUBLE_EQ(s.x_offset, 0.5 * 0 + 2 * 3);
  EXPECT_DOUBLE_EQ(s.y_gain, 4);
  EXPECT_DOUBLE_EQ(s.y_offset, 4 * 1 + 1);
  double a = 0;
  ASSERT_EQ(ogl::get_plot_attr(panel_, ctrl_, s.handle, 10481, &a), 0);
  EXPECT_EQ(a, -2);
  ASSERT_EQ(ogl::get_plot_attr(panel_, ctrl_, s.handle, 10490, &a), 0);
  EXPECT_EQ(a, 1);
  ASSERT_EQ(s.colors.map.size(), 2u);
  EXPECT_EQ(s.colors.map[1].color, 0x000022);
  EXPECT_EQ(s.colors.color_above, 0xABCDEF);
  EXPECT_TRUE(s.colors.interpolate_colors);
  EXPECT_EQ(ogl::refresh_count(panel_, ctrl_), 1);
  // a second drawing replaces the plot
  display_ogl_plot(trace(), panel_, ctrl_);
  EXPECT_EQ(plot().handle, OGLPlotHandle);
  EXPECT_EQ(ogl::refresh_count(panel_, ctrl_), 2);
}

TEST_F(OglPlotTest, SingleCurveOrPointIsPaddedInThePlotOnly) {
  const struct {
    const char* name;
    uint32_t first_curve, count;
    uint16_t first_point, last_point;
    int16_t log;
    std::vector<uint32_t> z;
    int columns, rows;
  } cases[] = {
      {"one_curve", 2, 1, 0, 2, 0, {20, 21, 22, 0, 0, 0}, 3, 2},
      {"one_point", 1, 2, 1, 1, 0, {11, 0, 21, 0}, 2, 2},
      {"log_scale_has_no_zero", 0, 2, 0, 1, 1, {1, 1, 10, 11}, 2, 2},
  };
  const std::vector<uint32_t> before = zArr[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.first_curve, c.count, c.first_point, c.last_point);
    trace().log_scale = c.log;
    display_ogl_plot(trace(), panel_, ctrl_);
    EXPECT_EQ(plot().z, c.z);
    EXPECT_EQ(plot().columns, c.columns);
    EXPECT_EQ(plot().rows, c.rows);
    EXPECT_EQ(zArr[0], before);  // the accumulator keeps its counts
  }
}

TEST_F(OglPlotTest, DirectImageComesFromThePageBuffer) {
  // a whole frame of 2 x 2 pixels of one channel each in the page buffer
  mod_active[0] = 1;
  block_length = 1;
  blocks_per_page = blocks_per_bank = total_block = 4;
  max_page = max_bank = max_frame = 1;
  can_use_binfo = 1;
  tpx_buf[0] = {7, 8, 9, 10};
  m_block_used[0].assign(5, 0);
  grdata[kMainGraph].direct_image = 1;
  show(0, 2, 0, 1);
  display_ogl_plot(trace(), panel_, ctrl_);
  EXPECT_EQ(plot().z, (std::vector<uint32_t>{7, 8, 9, 10}));
  // an image beyond the page buffer is not drawn
  tpx_buf[0].resize(3);
  const int shown = OGLPlotHandle;
  display_ogl_plot(trace(), panel_, ctrl_);
  EXPECT_EQ(OGLPlotHandle, shown);
}

}  // namespace
}  // namespace tpxm_test
