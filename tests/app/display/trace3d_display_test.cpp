// Drawing a 3D trace over a small simulated module: the curves filled into the accumulator and
// drawn as a stack (reversed Y too), nothing for a trace without combinations, the simulated
// page generated once per run of the spot, the automatic maximum, the image and surface styles,
// a failing plot and an update that arrives while the curves are filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/display/trace3d_display.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_par_ids.h"
#include "tests/app/measure/pattern_module_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace ogl = plat::ogl;

constexpr int32_t kPoints = 8;    // points of a block
constexpr int32_t kPerPage = 4;   // blocks of a page, one curve each
constexpr int32_t kPages = 2;

class Trace3dDisplayTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  void SetUp() override {
    ui::reset();
    ogl::reset();
    panel_ = ui::new_panel(0, "w", 0, 0, 400, 300);
    graph_ = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    ASSERT_GT(graph_, 0);
    // too small for labels: the stack's plots are its curves
    ASSERT_EQ(ui::set_plot_area(panel_, graph_, ui::Rect{0, 0, 100, 100}), 0);
    hardware = 0;
    data_from_file = 0;
    mod_active[0] = 1;
    block_length = kPoints;
    blocks_per_page = old_blocks_per_page = kPerPage;
    max_curve = kPerPage;
    max_page = kPages;
    max_bank = 1;
    blocks_per_bank = kPerPage * kPages;
    total_block = blocks_per_bank;
    page_length = kPoints * kPerPage;
    can_use_binfo = 1;
    max_ncx = 1;
    tpx_buf[0].assign(static_cast<size_t>(total_block * kPoints), 0);
    m_block_used[0].assign(static_cast<size_t>(total_block) + 1, 0);
    m_curve3D_generated[0].assign(static_cast<size_t>(total_block), 1);
    // the page's data count as generated: the fill reads what the blocks hold
    data3D_generated[0][0] = 1;
    for (int32_t b = 0; b < kPerPage; ++b)
      for (int32_t p = 0; p < kPoints; ++p) tpx_buf[0][static_cast<size_t>(b * kPoints + p)] = count(b, p);

    graph_window& g = grdata[kMainGraph];
    g.trace3d = &trace3d_records[0];
    g.style3d = &GRpar[0].style3d;
    g.scale = &GRpar[0].disp2;
    g.scale->maxcnt.set_count(1000);
    g.colours = 2;
    g.x_step = 1;
    g.y_step = 1;
    g.kind = 0;
    active_gr = &g;
    trace3d& t = trace();
    t.x_source = 0;
    t.first_page = 1;
    t.total_curves = t.curve_count = kPerPage;
    t.first_curve = 0;
    t.last_curve = kPerPage - 1;
    t.points = kPoints;
    t.adc_res = kPoints;
    t.first_point = 0;
    t.last_point = kPoints - 1;
    t.combos = 1;
    t.compression = 1;
    t.max_count = 1000;
    t.y_scale = 1;
    ASSERT_TRUE(size_accumulator(window_slot(0), kPerPage * kPoints));
  }
  void TearDown() override {
    ogl::reset();
    ui::reset();
  }
  static uint16_t count(int32_t block, int32_t p) { return static_cast<uint16_t>(100 * (block + 1) + p); }
  static trace3d& trace() { return trace3d_records[0]; }
  static graph_window& window() { return grdata[kMainGraph]; }
  void draw() { display_3D_trace(panel_, graph_, &window()); }
  std::vector<int> plots() const {
    std::vector<int> h;
    (void)ui::get_graph_plots(panel_, graph_, &h);
    return h;
  }
  // Row r of the accumulator.
  static std::vector<uint32_t> row(int32_t r) {
    const auto at = zArr[0].begin() + r * kPoints;
    return {at, at + kPoints};
  }
  static std::vector<uint32_t> block(int32_t b) {
    std::vector<uint32_t> out;
    for (int32_t p = 0; p < kPoints; ++p) out.push_back(count(b, p));
    return out;
  }
  int panel_ = 0, graph_ = 0;
};

TEST_F(Trace3dDisplayTest, StackFillsEachRowAndDrawsOneCurveEach) {
  const struct {
    const char* name;
    int16_t axis_rev;
    std::vector<int32_t> block_of_row;
  } cases[] = {{"straight", 0, {0, 1, 2, 3}}, {"reversed", 2, {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(zArr[0].begin(), zArr[0].end(), 0u);
    (void)ui::delete_graph_plot(panel_, graph_, -1);
    Plot3DHandle[0].fill(0);
    window().scale->axis_rev = c.axis_rev;
    draw();
    for (int32_t r = 0; r < kPerPage; ++r) EXPECT_EQ(row(r), block(c.block_of_row[static_cast<size_t>(r)])) << r;
    EXPECT_EQ(plots().size(), size_t{kPerPage});
    for (int32_t s = 0; s < kPerPage; ++s) EXPECT_GT(Plot3DHandle[0][static_cast<size_t>(s)], 0) << s;
    EXPECT_EQ(display_interrupted, 0);
  }
  // a second drawing replaces the stack
  draw();
  EXPECT_EQ(plots().size(), size_t{kPerPage});
}

TEST_F(Trace3dDisplayTest, LabelsOnALargeEnoughPlotArea) {
  trace().x_step = 1;
  trace().y_offset = 10;
  trace().x_offset = 5;
  graph_window& g = window();
  g.x_first = 0;
  g.x_last = 14;
  g.points = kPoints;
  g.x_mult = 1;
  g.y_first = 1;
  g.y_last = 4;
  std::snprintf(g.x_label.data(), g.x_label.size(), "Time [ns]");
  std::snprintf(g.z3d_label.data(), g.z3d_label.size(), "Curve");
  g.scale->back_color = 0x010203;
  const struct {
    const char* name;
    int width, height;
    int16_t axis_rev;
    int16_t log;
    std::vector<std::string> texts;
  } cases[] = {
      {"too_small", 199, 200, 0, 0, {}},
      {"linear", 200, 200, 0, 0, {"0", "Time [ns]", "14", "1", "Curve", "4", "0", "1000"}},
      {"reversed", 200, 200, 2, 0, {"0", "Time [ns]", "14", "4", "Curve", "1", "0", "1000"}},
      {"log", 200, 200, 0, 1, {"0", "Time [ns]", "14", "1", "Curve", "4", "lg0", "lg1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)ui::delete_graph_plot(panel_, graph_, -1);
    Plot3DHandle[0].fill(0);
    ASSERT_EQ(ui::set_plot_area(panel_, graph_, ui::Rect{0, 0, c.height, c.width}), 0);
    g.scale->axis_rev = c.axis_rev;
    trace().log_scale = c.log;
    draw();
    std::vector<std::string> texts;
    size_t lines = 0;
    for (int h : plots()) {
      ui::Plot p;
      ASSERT_EQ(ui::get_plot(panel_, graph_, h, &p), 0);
      if (!p.text.empty()) {
        texts.push_back(p.text);
        EXPECT_EQ(p.font, "QDMetaFont1");
        EXPECT_EQ(p.text_bg_color, 0x010203);
      } else if (p.kind == ui::PlotKind::kLine) {
        ++lines;
      }
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(lines, c.texts.empty() ? 0u : 1u);
  }
}

TEST_F(Trace3dDisplayTest, NoCombinationsDrawsNothingAndKeepsThePlots) {
  draw();
  const std::vector<int> before = plots();
  const std::vector<uint32_t> acc = zArr[0];
  trace().combos = 0;
  tpx_buf[0][0] = 7;
  draw();
  EXPECT_EQ(plots(), before);
  EXPECT_EQ(zArr[0], acc);
}

TEST_F(Trace3dDisplayTest, SimulatedPageIsGeneratedWhileItsFlagIsClear) {
  const struct {
    const char* name;
    int32_t flag, measuring;
    int32_t incr_after;
    bool regenerated;
    int32_t flag_after;
  } cases[] = {
      {"generated_idle", 1, 0, 5, false, 1},
      {"not_generated_idle", 0, 0, 6, true, 0},
      {"measuring", 1, 1, 6, true, 1},  // a run clears the flag first and sets it after
      {"spot_wraps", 0, 0, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xy_incr = c.incr_after == 0 ? 127 : 5;
    data3D_generated[0][0] = c.flag;
    measure_in_progress = c.measuring;
    act_page = 0;
    tpx_buf[0][3] = 0;  // a count the generator never writes
    draw();
    EXPECT_EQ(xy_incr, c.incr_after);
    EXPECT_EQ(tpx_buf[0][3] != 0, c.regenerated);
    EXPECT_EQ(data3D_generated[0][0], c.flag_after);
    measure_in_progress = 0;
  }
}

TEST_F(Trace3dDisplayTest, AutomaticMaximumTakesTheHighestShownCount) {
  GRpar[0].style3d.ascale = 1;
  trace().first_point = 1;
  trace().last_point = 5;
  tpx_buf[0][2 * kPoints + 6] = 60000;  // outside the shown points
  tpx_buf[0][1 * kPoints + 4] = 3000;
  draw();
  EXPECT_EQ(window().scale->count_ceiling.count(), 65535u);
  EXPECT_EQ(window().scale->maxcnt.count(), 3000u);
  EXPECT_EQ(window().zoom_attr[0].maxcnt, 3000);
}

TEST_F(Trace3dDisplayTest, SurfaceOfTheFilledRows) {
  GRpar[0].style3d.style = 2;
  const int ctrl = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
  meas_panel = panel_;
  OGLControlID = ogl::convert_ctrl(panel_, ctrl);
  ASSERT_GT(OGLControlID, 0);
  draw();
  const ogl::SurfacePlot* s = ogl::surface(panel_, OGLControlID);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->columns, kPoints);
  EXPECT_EQ(s->rows, kPerPage);
  EXPECT_EQ(s->z[static_cast<size_t>(kPoints + 2)], count(1, 2));
  EXPECT_TRUE(plots().empty());
}

TEST_F(Trace3dDisplayTest, DirectImageFromThePageBuffer) {
  GRpar[0].style3d.style = 1;
  window().direct_image = 1;
  // one count per pixel: 4 columns by 2 rows from block 0
  trace().last_point = 3;
  trace().curve_count = 2;
  trace().last_curve = 1;
  draw();
  const int h = intensityPlotHandle[0];
  ASSERT_GT(h, 0);
  ui::Plot p;
  ASSERT_EQ(ui::get_plot(panel_, graph_, h, &p), 0);
  EXPECT_EQ(plots().size(), 1u);
  // an image that would reach beyond the copy is not drawn
  (void)ui::delete_graph_plot(panel_, graph_, -1);
  intensityPlotHandle[0] = 0;
  trace().last_point = kPoints - 1;
  trace().curve_count = static_cast<uint32_t>(total_block) + 1;
  draw();
  EXPECT_TRUE(plots().empty());
  EXPECT_EQ(intensityPlotHandle[0], 0);
}

TEST_F(Trace3dDisplayTest, FailingPlotClearsTheGraphAndReports) {
  ReportRecorder reports;
  draw();
  ASSERT_EQ(ui::fail_next_plot(panel_, graph_, -12), 0);
  draw();
  EXPECT_EQ(reports.ids(), std::vector<std::string>{"E_DISP_CURVE"});
  EXPECT_TRUE(plots().empty());
  for (int h : Plot3DHandle[0]) EXPECT_EQ(h, 0);
}

TEST_F(Trace3dDisplayTest, UpdateDuringTheFillStopsTheDrawing) {
  draw();
  ASSERT_FALSE(plots().empty());
  redisplay = 0;
  display_3D_in_progress = 1;
  ui::post_deferred_call([](void*) { update_3dtrace(&grdata[kMainGraph], T3D_ATTRIBUTES, 0); }, nullptr);
  draw();
  display_3D_in_progress = 0;
  EXPECT_TRUE(plots().empty());
  EXPECT_NE(redisplay, 0);
  EXPECT_EQ(display_interrupted, 1);
  for (int h : Plot3DHandle[0]) EXPECT_EQ(h, 0);
  EXPECT_EQ(intensityPlotHandle[0], 0);
}

// The page reads of a curve page on a virtual module in hardware mode: what the module holds
// shows once it is read, and a page read once while idle is taken from the copy after that.
class Trace3dDisplayHw : public PatternModuleTest {
 protected:
  static constexpr int32_t kShown = 16;  // points shown of each block
  void SetUp() override {
    PatternModuleTest::SetUp();
    ui::reset();
    panel_ = ui::new_panel(0, "w", 0, 0, 400, 300);
    graph_ = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    start_pattern_module(40, 64);
    graph_window& g = grdata[kMainGraph];
    g.trace3d = &trace3d_records[0];
    g.style3d = &GRpar[0].style3d;
    g.scale = &GRpar[0].disp2;
    g.module = 0;
    g.bank = 0;
    g.disp_page = 3;
    active_gr = &g;
    trace3d& t = trace3d_records[0];
    t.x_source = 0;
    t.first_page = 3;
    t.total_curves = t.curve_count = 4;
    t.first_curve = 0;
    t.last_curve = 3;
    t.points = kShown;
    t.adc_res = static_cast<int16_t>(kPoints);
    t.first_point = 0;
    t.last_point = kShown - 1;
    t.combos = 1;
    t.compression = 1;
    t.max_count = 65535;
    ASSERT_TRUE(size_accumulator(window_slot(0), 4 * kShown));
  }
  void TearDown() override {
    ui::reset();
    PatternModuleTest::TearDown();
  }
  void draw() { display_3D_trace(panel_, graph_, &grdata[kMainGraph]); }
  // Point p of block b of page 2 as the module held it first, plus `changes`.
  static uint32_t held(int32_t b, int32_t p, uint32_t changes) {
    return static_cast<uint16_t>(tpx_test::pattern(static_cast<uint32_t>(2 * kPageWords + b * kPoints + p)) + changes);
  }
  static uint32_t shown(int32_t row, int32_t p) { return zArr[0][static_cast<size_t>(row * kShown + p)]; }
  int panel_ = 0, graph_ = 0;
};

TEST_F(Trace3dDisplayHw, IdlePageIsReadOnceARunReadsTheMeasuredPageEachTime) {
  draw();
  EXPECT_EQ(shown(1, 5), held(1, 5, 0));
  EXPECT_NE(m_page_read[0][2], 0);
  change_memory();
  draw();
  EXPECT_EQ(shown(1, 5), held(1, 5, 0));  // taken from the copy
  EXPECT_EQ(shown(3, 0), held(3, 0, 0));
  measure_in_progress = 1;
  act_page = 2;
  mem_bank = 0;
  draw();
  EXPECT_EQ(shown(1, 5), held(1, 5, 1));
  change_memory();
  draw();
  EXPECT_EQ(shown(1, 5), held(1, 5, 2));
  measure_in_progress = 0;
}

TEST_F(Trace3dDisplayHw, SequenceReadsThePagesFromItsFirstShownCurve) {
  // curves 1 and 2 of a sequence of 4 pages, one position each
  trace3d& t = trace3d_records[0];
  t.x_source = 3;
  t.total_curves = 4;
  t.first_curve = 1;
  t.last_curve = 2;
  t.curve_count = 2;
  t.first_page = 2;
  grdata[kMainGraph].disp_page = 2;
  trace3d_base_block[0] = 4;
  ASSERT_LE(max_page * max_bank, total_block);
  draw();
  for (int32_t page : {1, 2, 3, 4}) EXPECT_EQ(m_page_read[0][static_cast<size_t>(page)], 6) << page;
  EXPECT_EQ(m_page_read[0][0], 0);
  EXPECT_EQ(m_page_read[0][5], 0);
  const auto page_point = [](int32_t page, int32_t p, uint32_t changes) {
    return static_cast<uint16_t>(tpx_test::pattern(static_cast<uint32_t>(page * kPageWords + p)) + changes);
  };
  EXPECT_EQ(shown(1, 3), page_point(1, 3, 0));
  EXPECT_EQ(shown(2, 3), page_point(2, 3, 0));
  change_memory();
  draw();
  EXPECT_EQ(shown(2, 3), page_point(2, 3, 0));  // taken from the copy
}

// The module library's calls of the page reading, counted and passed on to the library; a read
// fails while `fail_reads` is set, and the module reports bank `module_bank` when it is 0 or more.
struct CountingModule {
  std::vector<std::string> calls;
  bool fail_reads = false;
  int module_bank = -1;
};
CountingModule* g_counting = nullptr;

int16_t counted_get(int16_t m, int16_t id, float* value) {
  g_counting->calls.push_back("get " + std::to_string(id));
  if (id == tpx::MEM_BANK && g_counting->module_bank >= 0) {
    *value = static_cast<float>(g_counting->module_bank);
    return 0;
  }
  return TPX_get_parameter(m, id, value);
}
int16_t counted_set(int16_t m, int16_t id, float value) {
  g_counting->calls.push_back("set " + std::to_string(id) + " " + std::to_string(static_cast<int>(value)));
  return TPX_set_parameter(m, id, value);
}
int16_t counted_read(int16_t m, int32_t first, int32_t last, uint16_t* data) {
  g_counting->calls.push_back("read " + std::to_string(first) + ".." + std::to_string(last));
  if (g_counting->fail_reads) return -36;
  return TPX_read_data_page(m, first, last, data);
}
constexpr Trace3dModuleCalls kCountingCalls = {counted_get, counted_set, counted_read};

class Trace3dDisplayReads : public Trace3dDisplayHw {
 protected:
  void SetUp() override {
    Trace3dDisplayHw::SetUp();
    g_counting = &module_;
    set_trace3d_module_calls(&kCountingCalls);
    // the page marks are kept for this layout already
    old_blocks_per_page = blocks_per_page;
    old_max_page = max_page;
  }
  void TearDown() override {
    set_trace3d_module_calls(nullptr);
    g_counting = nullptr;
    Trace3dDisplayHw::TearDown();
  }
  // The calls of one drawing.
  std::vector<std::string> draw_calls() {
    module_.calls.clear();
    draw();
    return module_.calls;
  }
  CountingModule module_;
};

using Calls = std::vector<std::string>;

TEST_F(Trace3dDisplayReads, IdlePageIsReadOnce) {
  EXPECT_EQ(draw_calls(), Calls{"read 2..2"});
  EXPECT_EQ(draw_calls(), Calls{});
}

TEST_F(Trace3dDisplayReads, AnotherBankIsReadOnceWithTheBankSwitchedAndBack) {
  max_bank = 2;  // the copy holds both banks' pages
  mem_bank = 0;
  grdata[kMainGraph].bank = 1;
  EXPECT_EQ(draw_calls(), (Calls{"set 22 1", "read 2..2", "set 22 0"}));
  EXPECT_EQ(draw_calls(), Calls{});
}

TEST_F(Trace3dDisplayReads, SequenceReadsEachRunOfUnreadPagesInOneCall) {
  trace3d& t = trace3d_records[0];
  t.x_source = 3;
  t.total_curves = 4;
  t.first_curve = 1;
  t.last_curve = 2;
  t.curve_count = 2;
  grdata[kMainGraph].disp_page = 2;
  trace3d_base_block[0] = 4;
  m_page_read[0][2] = 6;  // page 2 is in the copy already
  EXPECT_EQ(draw_calls(), (Calls{"read 1..1", "read 3..4"}));
  EXPECT_EQ(draw_calls(), Calls{});
}

TEST_F(Trace3dDisplayReads, DuringARunOnlyTheMeasuredBankIsRead) {
  max_bank = 2;  // the copy holds both banks' pages
  measure_in_progress = 1;
  act_page = 2;
  mem_bank = 0;
  grdata[kMainGraph].bank = 1;
  EXPECT_EQ(draw_calls(), Calls{});
  grdata[kMainGraph].bank = 0;
  EXPECT_EQ(draw_calls(), Calls{"read 2..2"});
  EXPECT_EQ(draw_calls(), Calls{"read 2..2"});  // read on every drawing of the run
  measure_in_progress = 0;
}

TEST_F(Trace3dDisplayReads, FlowModeShowsTheBankTheModuleIsIn) {
  max_bank = 2;  // the copy holds both banks' pages
  // the program and the window still name bank 1, the module is in bank 0
  flow_mode = 1;
  mem_bank = 1;
  grdata[kMainGraph].bank = 1;
  module_.module_bank = 0;
  const Calls calls = draw_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "get 22");
  EXPECT_EQ(mem_bank, 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "read 2..2"), 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("set"); }), 0);
  flow_mode = 0;
}

TEST_F(Trace3dDisplayReads, FailingReadMarksNothingAndIsReadAgain) {
  ReportRecorder reports;
  // during a run the curves are taken from the module, so only the page read marks the page
  measure_in_progress = 1;
  act_page = 2;
  mem_bank = 0;
  module_.fail_reads = true;
  EXPECT_EQ(draw_calls(), Calls{"read 2..2"});
  EXPECT_EQ(m_page_read[0][2], 0);
  EXPECT_EQ(reports.ids().size(), 1u);
  module_.fail_reads = false;
  EXPECT_EQ(draw_calls(), Calls{"read 2..2"});
  EXPECT_EQ(m_page_read[0][2], 2);
  EXPECT_EQ(reports.ids().size(), 1u);
  measure_in_progress = 0;
}

TEST_F(Trace3dDisplayReads, FailingReadsAreReportedOncePerDrawing) {
  ReportRecorder reports;
  module_.fail_reads = true;
  // a sequence whose two runs both fail; its one shown curve is on the page held
  trace3d& t = trace3d_records[0];
  t.x_source = 3;
  t.total_curves = 4;
  t.first_curve = t.last_curve = 1;
  t.curve_count = 1;
  grdata[kMainGraph].disp_page = 2;
  trace3d_base_block[0] = 4;
  m_page_read[0][2] = 6;
  EXPECT_EQ(draw_calls(), (Calls{"read 1..1", "read 3..4"}));
  EXPECT_EQ(reports.ids().size(), 1u);
  EXPECT_EQ(draw_calls(), (Calls{"read 1..1", "read 3..4"}));
  EXPECT_EQ(reports.ids().size(), 2u);
}

}  // namespace
}  // namespace tpxm_test
