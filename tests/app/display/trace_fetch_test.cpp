// The decay traces' curves: simulated, fetched by the 2D display mode from a small page memory,
// plotted as polygons or waveforms, written back as time-interval traces, and invalidated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/state_machine.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Three small sizes fix the layout of these tests: 4 pages of 2 blocks give 8 blocks of 16 points,
// or 128 counts. Expected values in the tests, such as block numbers and lists of eight marks, are
// written for these sizes and change with them.
constexpr int kPoints = 16;  // points of a block
constexpr int kCurves = 2;   // blocks of a page
constexpr int kPages = 4;

// Gives each test a fresh program with one active module and a page memory of 8 small blocks.
// Blocks are numbered through the whole memory: block b lies in page b / 2 as curve b % 2, both
// from 0. A trace numbers its page and curve from 1, so page 2, curve 2 of a trace is block 3. The
// helpers write and read blocks through the data block calls, so a test can compare a fetched
// curve with what the memory holds.
class TraceFetchTest : public testing::Test {
 protected:
  // Declared before the recorder, so it is constructed first and destroyed last, after TearDown
  // has run.
  FreshProgram fresh;
  ReportRecorder reports_;
  void SetUp() override {
    ui::reset();
    mod_active = {1, 0, 0, 0};
    act_mod = 0;
    hardware = 0;
    // Must be set before init_trace_table below, which sizes the storage of the decay traces by
    // the block length.
    block_length = kPoints;
    max_curve = kCurves;
    max_frame = 1;
    blocks_per_page = kCurves;
    max_page = kPages;
    max_bank = 1;
    page_length = kCurves * kPoints;
    max_block_no = blocks_per_bank = total_block = kCurves * kPages;
    can_use_binfo = 1;
    // The size is in bytes: 8 blocks x 16 points x 2 bytes for a 16-bit count make 256.
    ASSERT_EQ(allocate_page_memory(max_block_no * kPoints * 2), 0);
    no_of_active_traces = 1;
    ASSERT_EQ(init_trace_table(), 0);
    grdata[kMainGraph].points = grdata[kMainGraph].disp_points = kPoints;
  }
  void TearDown() override { ui::reset(); }
  // Block b (absolute) of the page copy holds base + point number in every point.
  static void fill_block(int b, uint16_t base) {
    std::vector<uint16_t> v(kPoints);
    for (int i = 0; i < kPoints; ++i) v[static_cast<size_t>(i)] = static_cast<uint16_t>(base + i);
    // Block 5 goes to curve 1 of page 2, both from 0, and the range 0 to kPoints - 1 includes its
    // last point.
    write_data_block(0, b % kCurves, 0, b / kCurves, 0, kPoints - 1, v.data(), 0);
  }
  static std::vector<uint16_t> block(int b) {
    std::vector<uint16_t> v(kPoints);
    // An EXPECT, because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a vector.
    EXPECT_EQ(read_data_block(0, b % kCurves, 0, b / kCurves, 0, kPoints - 1, v.data(), 0), 0);
    return v;
  }
  // Copies the first n counts out of the trace, so the result stays the same when the trace is
  // fetched again. The trace must hold at least n points in 16-bit form.
  static std::vector<uint16_t> curve16(const trace_2d& t, int n = kPoints) { return {t.data16, t.data16 + n}; }
  // Returns the panel only. The callers address the graph as control 1, so it has to stay the
  // first control created on the panel.
  static int graph_panel() {
    const int p = ui::new_panel(0, "graph", 0, 0, 300, 400);
    EXPECT_GT(ui::new_ctrl(p, ui::ControlType::kGraph, "g", 0, 0), 0);
    return p;
  }
};

// Values outside 1 to 65535 are mirrored at the nearer end. Below, 0.5 becomes 2 - 0.5 = 1.5 and
// -3 becomes 2 + 3 = 5; above, 70000 becomes 2 x 65535 - 70000 = 61070. The two ends themselves
// stay as they are.
TEST_F(TraceFetchTest, SimulatedCountsFoldBackIntoTheCountRange) {
  const struct {
    double v, want;
  } kCases[] = {{0.5, 1.5}, {-3.0, 5.0}, {1.0, 1.0}, {300.0, 300.0}, {65535.0, 65535.0}, {70000.0, 61070.0}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(fold_sim_count(c.v), c.want) << c.v;
}

// Each simulated curve first moves the peak by its step, and the step changes sign once the
// position reaches 0 or 500. From 496 with step 2 the positions are 498, 500, then 498 and 496 on
// the way back.
TEST_F(TraceFetchTest, SimulatedPeakBouncesBetweenTheEndsByTwo) {
  const struct {
    int16_t pos, step;
    std::vector<int16_t> want;  // positions after each curve, with the step flipping at the ends
  } kCases[] = {{496, 2, {498, 500, 498, 496}}, {4, -2, {2, 0, 2, 4}}};
  trace_2d& t = traces[0];
  for (const auto& c : kCases) {
    t.sim_pos = c.pos;
    t.sim_step = c.step;
    std::vector<int16_t> got;
    for (size_t i = 0; i < c.want.size(); ++i) {
      // A simulated curve sets this flag, and with the flag set the trace is read from the page
      // copy instead. Without clearing it the peak would move only once.
      t.sim_valid = 0;
      EXPECT_EQ(get_trace_data(0, &t), 1);
      got.push_back(t.sim_pos);
    }
    EXPECT_EQ(got, c.want) << c.pos;
  }
}

TEST_F(TraceFetchTest, SimulatedCurvePeaksAtTheRowsCentreAndGoesIntoThePageCopy) {
  // A longer curve than the fixture's, so that the peak can be located to about one point. The
  // page length and the page memory have to follow the new block length.
  block_length = grdata[kMainGraph].points = 1024;
  max_page = 1;
  page_length = kCurves * 1024;
  ASSERT_EQ(allocate_page_memory(kCurves * 1024 * 2), 0);
  for (int row : {0, 5}) {
    SCOPED_TRACE(row);
    trace_2d& t = traces[static_cast<size_t>(row)];
    // The fixture made the storage for 16-point blocks, so each row's storage is fitted to 1024
    // points before a curve is put into it.
    ASSERT_TRUE(fit_decay_storage(row));
    t.sim_pos = 248;  // 250 after the step
    t.sim_step = 2;
    t.sim_valid = 0;
    ASSERT_EQ(get_trace_data(row, &t), 1);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.sim_valid, 1);
    // The centre moves left with the row and with the position. At position 250, row 0 gives 1024
    // / 1.5 = 682.7 and row 5 gives 1024 / 2 = 512.
    const double centre = 1024 / (row * 0.1 + 1.0 + 250 / 500.0);
    const auto peak = std::max_element(t.data16, t.data16 + 1024) - t.data16;
    // The index counts from 0 and the centre from 1, hence the + 1. The tolerance of one point
    // covers a centre that falls between two points.
    EXPECT_NEAR(static_cast<double>(peak + 1), centre, 1.0);
    std::vector<uint16_t> copy(1024);
    // Both rows keep the start-up page and curve, so row 5 writes over the block that row 0
    // filled, and each pass compares the copy with its own row.
    ASSERT_EQ(read_data_block(0, 0, 0, 0, 0, 1023, copy.data(), 0), 0);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), t.data16));
  }
}

TEST_F(TraceFetchTest, SimulationOfFewerPointsRepeatsThemInTheCopyAndAveragesThem) {
  grdata[kMainGraph].points = kPoints / 2;  // each point twice in the block
  trace_2d& t = traces[0];
  t.sim_valid = 0;
  ASSERT_EQ(get_trace_data(0, &t), 1);
  const std::vector<uint16_t> copy = block(0);
  for (int i = 0; i < kPoints / 2; ++i) {
    EXPECT_EQ(copy[static_cast<size_t>(2 * i)], copy[static_cast<size_t>(2 * i + 1)]) << i;
    // The average of two equal counts is that count, so the fetched curve must match either point
    // of the pair exactly.
    EXPECT_EQ(t.data16[i], copy[static_cast<size_t>(2 * i)]) << i;
  }
}

TEST_F(TraceFetchTest, SimulationWhileMeasuringOnlyForThePageMeasured) {
  measure_in_progress = 1;
  act_page = 0;
  trace_2d& t = traces[0];
  // The page of a trace counts from 1 and act_page from 0, so page 2 is not the page being
  // measured, while page 1 further down is.
  t.page = 2;
  t.sim_valid = 0;
  EXPECT_EQ(get_trace_data(0, &t), 0);
  EXPECT_EQ(t.valid, 0);
  EXPECT_EQ(t.sim_valid, 0);
  t.page = 1;
  t.sim_valid = 1;  // measured again: a new curve is simulated
  EXPECT_EQ(get_trace_data(0, &t), 1);
  EXPECT_EQ(t.sim_valid, 1);
  measure_in_progress = 0;
}

TEST_F(TraceFetchTest, PhotonAnalysisModesFetchNothing) {
  const struct {
    const char* name;
    int16_t fifo_type, fifo_mode, fifo_image, moments;
    int32_t mom_flags;
    // The expected result: 1 where the image mode or the moments display flag is set, 2 where it
    // is not.
    int16_t want;
  } kCases[] = {
      {"fifo_histograms", 1, 1, 0, 0, 0, 2},
      {"fifo_image", 1, 1, 1, 0, 0, 1},
      {"moments_display_off", 0, 0, 0, 1, 0, 2},
      {"moments_display_on", 0, 0, 0, 1, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row sets all the mode variables, so no mode of the previous row is left over.
    fifo_type = c.fifo_type;
    fifo_mode = c.fifo_mode;
    fifo_image_mode = c.fifo_image;
    moments_mode = c.moments;
    MOMpar[0].flags = c.mom_flags;
    traces[0].sim_valid = 0;
    EXPECT_EQ(get_trace_data(0, &traces[0]), c.want);
  }
}

TEST_F(TraceFetchTest, OneBlockModeReadsTheTracesBlockOfItsPage) {
  // Block b holds 100b to 100b + 15. These ranges do not overlap, so a fetch from a wrong block
  // cannot pass by chance.
  for (int b = 0; b < kCurves * kPages; ++b) fill_block(b, static_cast<uint16_t>(100 * b));
  trace_2d& t = traces[0];
  t.sim_valid = 1;  // simulated already: read from the copy
  t.page = 2;
  t.curve = 2;
  EXPECT_EQ(get_trace_data(0, &t), 1);
  // Page 2 and curve 2 give block (2 - 1) x 2 + (2 - 1) = 3, with the counts 300 to 315.
  EXPECT_EQ(curve16(t), block(3));
  EXPECT_EQ(t.valid, 1);
  // A page beyond the memory (a setup of a larger layout) fetches nothing.
  t.valid = 0;
  t.page = kPages + 1;
  EXPECT_EQ(get_trace_data(0, &t), 0);
  EXPECT_EQ(t.valid, 0);
}

TEST_F(TraceFetchTest, WindowSumModeAddsTheBlocksOfTheRoutingWindow) {
  D2_disp_mode = 1;
  // With two channels in X, the X window 0 to 1 and the Y window 0 to 0 select the blocks 0 and 1
  // of a page.
  ncx = 2;
  wind[kRoutingXAxis].count = 1;
  wind[kRoutingXAxis].win[0] = {0, 1};
  wind[kRoutingYAxis].count = 1;
  wind[kRoutingYAxis].win[0] = {0, 0};
  fill_block(2, 10);  // page 2, blocks 0 and 1
  fill_block(3, 1000);
  trace_2d& t = traces[0];
  t.sim_valid = 1;
  t.page = 2;
  EXPECT_EQ(get_trace_data(0, &t), 0) << "without a sum buffer";
  // The 77 in every element shows whether the sum starts from zero: added onto the old content,
  // the first point would be 1087 instead of 1010.
  std::vector<uint32_t> sums(kPoints, 77);
  t.ovfl = sums.data();
  EXPECT_EQ(get_trace_data(0, &t), 1);
  for (int i = 0; i < kPoints; ++i) {
    // Point i is (10 + i) + (1000 + i) = 1010 + 2i.
    EXPECT_EQ(sums[static_cast<size_t>(i)], 1010u + 2u * static_cast<uint32_t>(i)) << i;
    EXPECT_EQ(t.data32[i], sums[static_cast<size_t>(i)]) << i;
  }
  // The trace only borrowed the vector's memory, which is gone at the end of this test, so the
  // pointer is taken back first.
  t.ovfl = nullptr;
  D2_disp_mode = 0;
}

TEST_F(TraceFetchTest, TimeWindowModeReadsTheTimeWindowsPage) {
  D2_disp_mode = 2;
  max_twin = 2;
  for (int b = 0; b < kCurves * kPages; ++b) fill_block(b, static_cast<uint16_t>(100 * b));
  trace_2d& t = traces[0];
  t.sim_valid = 1;
  t.page = 2;
  t.t_win = 1;  // page (2 - 1) x 2 + 1 - 1 = 2
  EXPECT_EQ(get_trace_data(0, &t), 1);
  // Memory page 2, counted from 0, starts at block 2 x 2 = 4, and the trace's curve 1 is the first
  // block there.
  EXPECT_EQ(curve16(t), block(4));
  // In this mode a trace that is still valid is not read again, and the result 0 tells the caller
  // that nothing new was fetched.
  EXPECT_EQ(get_trace_data(0, &t), 0) << "current already";
  D2_disp_mode = 0;
}

TEST_F(TraceFetchTest, FilledStyleIsAPolygonOnTheBaseLine) {
  const int panel = graph_panel();
  disp_attr[0].trace_style = 3;
  disp_attr[0].x_per_point = 0.5;
  grdata[kMainGraph].x_disp_first = 10.0;
  grdata[kMainGraph].disp_points = 4;
  grdata[kMainGraph].scale = &GRpar[0].disp1;
  offset_value = 7;
  trace_2d& t = traces[0];
  for (int i = 0; i < kPoints; ++i) t.data16[i] = static_cast<uint16_t>(i + 1);
  t.valid = 1;
  display_2D_trace(0, &t, panel, 1);
  ASSERT_GT(t.plot, 0);
  EXPECT_EQ(t.plotted, 1);
  ui::Plot p;
  ASSERT_EQ(ui::get_plot(panel, 1, t.plot, &p), 0);
  EXPECT_EQ(p.kind, ui::PlotKind::kPolygon);
  // Four points become six: the first and the last x are repeated, so that the outline goes
  // straight down to the base line at both ends.
  EXPECT_EQ(p.x.doubles(), (std::vector<double>{10, 10, 10.5, 11, 11.5, 11.5}));
  EXPECT_EQ(p.y.type(), ui::SampleType::kU16);
  // The counts 1 to 4 stand between two values of the base line, which offset_value sets to 7.
  EXPECT_EQ(p.y.doubles(), (std::vector<double>{7, 1, 2, 3, 4, 7}));
  // The closing base value belongs right after the four shown points, where the curve has its own
  // fifth count. That count must still be 5 after the plot.
  EXPECT_EQ(t.data16[4], 5) << "the point under the polygon's end is kept";
  // Plotted already: no second plot.
  display_2D_trace(0, &t, panel, 1);
  std::vector<int> plots;
  ASSERT_EQ(ui::get_graph_plots(panel, 1, &plots), 0);
  EXPECT_EQ(plots.size(), 1u);
}

TEST_F(TraceFetchTest, WhileMeasuringThePlotsTakeACopyAndLeaveTheCurveAlone) {
  const int panel = graph_panel();
  system_status = STAT_RUN;
  disp_attr[0].x_per_point = 1.0;
  grdata[kMainGraph].disp_points = 3;
  grdata[kMainGraph].scale = &GRpar[0].disp1;
  offset_value = 7;
  trace_2d& t = traces[0];
  for (int i = 0; i < kPoints; ++i) t.data16[i] = static_cast<uint16_t>(i + 1);
  // A mark in the element just before data16[0], where the opening base value of a polygon would
  // go. It has to survive, since a running measurement may not have anything written into its
  // buffers.
  t.poly16[0] = 99;
  t.valid = 1;
  const struct {
    int32_t style;
    std::vector<double> want;
  } kCases[] = {{3, {7, 1, 2, 3, 7}}, {0, {1, 2, 3}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.style);
    disp_attr[0].trace_style = c.style;
    // The zero handle makes the trace count as not plotted, so the second style draws a plot of
    // its own.
    t.plot = 0;
    display_2D_trace(0, &t, panel, 1);
    ui::Plot p;
    ASSERT_EQ(ui::get_plot(panel, 1, t.plot, &p), 0);
    EXPECT_EQ(p.y.doubles(), c.want);
    EXPECT_EQ(t.poly16[0], 99);
    EXPECT_EQ(t.data16[3], 4);
  }
  system_status = STAT_IDLE;
}

TEST_F(TraceFetchTest, OtherStylesAreWaveformsOfTheirCountTypeAndLogScalesPlotDoubles) {
  const struct {
    const char* name;
    int16_t wide;
    int32_t log_y, style;
    // Linear scales keep the type of the counts. A log scale has no place for 0, so the counts are
    // plotted as doubles with 1e-06 in its stead, while the base value 7 of the polygon stays.
    ui::SampleType type;
    std::vector<double> want;
  } kCases[] = {
      {"u16", 0, 0, 1, ui::SampleType::kU16, {0, 5, 6}},
      {"u32", 1, 0, 0, ui::SampleType::kU32, {0, 5, 6}},
      {"log", 0, 1, 2, ui::SampleType::kDouble, {1e-06, 5, 6}},
      {"log_filled", 1, 1, 3, ui::SampleType::kDouble, {7, 1e-06, 5, 6, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int panel = graph_panel();
    ulong_2Ddisp = c.wide;
    disp_attr[0].trace_style = c.style;
    disp_attr[0].x_per_point = 2.0;
    grdata[kMainGraph].x_disp_first = 1.0;
    grdata[kMainGraph].disp_points = 3;
    GRpar[0].disp1.log_y = c.log_y;
    grdata[kMainGraph].scale = &GRpar[0].disp1;
    offset_value = 7;
    trace_2d& t = traces[0];
    t.plot = 0;
    t.valid = 1;
    const uint32_t v[] = {0, 5, 6};
    for (int i = 0; i < 3; ++i) {
      // Both widths share one storage, so only the width to be shown may be filled; writing the
      // other as well would overwrite it.
      if (c.wide != 0) t.data32[i] = v[i];
      else t.data16[i] = static_cast<uint16_t>(v[i]);
    }
    display_2D_trace(0, &t, panel, 1);
    ui::Plot p;
    ASSERT_EQ(ui::get_plot(panel, 1, t.plot, &p), 0);
    EXPECT_EQ(p.y.type(), c.type);
    EXPECT_EQ(p.y.doubles(), c.want);
    // A polygon carries its own x values, so the start and step are checked for the waveforms
    // only. There point i lies at 1 + 2i.
    if (c.style != 3) {
      EXPECT_EQ(p.kind, ui::PlotKind::kWaveform);
      EXPECT_EQ(p.x0, 1.0);
      EXPECT_EQ(p.dx, 2.0);
      EXPECT_EQ(p.plot_style, c.style);
      EXPECT_EQ(p.color, t.colour);
    }
  }
  ulong_2Ddisp = 0;
}

TEST_F(TraceFetchTest, ARefusedPlotDeletesTheGraphsPlotsAndEveryHandle) {
  const int panel = graph_panel();
  grdata[kMainGraph].scale = &GRpar[0].disp1;
  disp_attr[0].x_per_point = 1.0;
  // A second trace with a real plot in the same graph. Its plot goes together with the graph's
  // others, so its handle has to be cleared too.
  trace_2d& other = traces[1];
  other.plot_panel = panel;
  other.plot_ctrl = 1;
  other.plot = ui::plot_line(panel, 1, 0, 0, 1, 1, 0);
  other.plotted = 1;
  // Numbers without a plot behind them, which show that the 3D and intensity handles are cleared
  // along with those of the traces.
  Plot3DHandle[0][3] = 9;
  intensityPlotHandle[0] = 4;
  trace_2d& t = traces[0];
  t.valid = 1;
  ASSERT_EQ(ui::fail_next_plot(panel, 1, ui::kErrBadArgument), 0);
  display_2D_trace(0, &t, panel, 1);
  EXPECT_EQ(reports_.ids(), std::vector<std::string>{"DISP_CURVE"});
  std::vector<int> plots;
  ASSERT_EQ(ui::get_graph_plots(panel, 1, &plots), 0);
  EXPECT_TRUE(plots.empty());
  EXPECT_EQ(t.plot, 0);
  EXPECT_EQ(t.plotted, 0);
  EXPECT_EQ(other.plot, 0);
  EXPECT_EQ(other.plotted, 0);
  EXPECT_EQ(Plot3DHandle[0][3], 0);
  EXPECT_EQ(intensityPlotHandle[0], 0);
  // The next refresh plots it again.
  ASSERT_EQ(ui::fail_next_plot(panel, 1, ui::kOk), 0);
  // The trace is plotted from the curve it already has; valid is not set again here.
  display_2D_trace(0, &t, panel, 1);
  EXPECT_GT(t.plot, 0);
}

TEST_F(TraceFetchTest, TimeIntervalTracesAreWrittenBackAndTheirPagesMarked) {
  const struct {
    const char* name;
    int free_flag;
    int16_t brk;
    bool released;
  } kCases[] = {{"kept", 0, 0, false}, {"freed", 1, 0, true}, {"freed_but_broken_off", 1, 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Page 1 from 0, and with two time windows also page 2. At two blocks a page these are the
    // blocks 2 to 5, which are the ones marked below.
    act_page = 1;
    max_twin = 2;
    // Only 3 of the 16 points in each block are in use. The others start as 9 and have to be 0
    // after the call.
    grdata[kMainGraph].points = 3;
    user_break = c.brk;
    // Filled again for each row, because a call can release the buffer.
    page_buf[0].assign(static_cast<size_t>(page_length), 9);
    m_block_used[0].assign(static_cast<size_t>(max_block_no), 0);
    save_ti_traces(0, c.free_flag);
    // An empty buffer means released, which takes the free flag and no user break.
    EXPECT_EQ(page_buf[0].empty(), c.released);
    if (!c.released) {
      for (int i = 0; i < page_length; ++i)
        EXPECT_EQ(page_buf[0][static_cast<size_t>(i)], i % kPoints < 3 ? 9 : 0) << i;
    }
    const std::vector<uint16_t> copy = block(2);  // curve 0 of page 1
    EXPECT_EQ(std::vector<uint16_t>(copy.begin(), copy.begin() + 4), (std::vector<uint16_t>{9, 9, 9, 0}));
    // The page measured and the next, for the two time windows.
    EXPECT_EQ(m_block_used[0], (std::vector<int32_t>{0, 0, 6, 6, 6, 6, 0, 0}));
  }
  user_break = 0;
}

// Kind k starts at traces[k x kTracesPerKind], and one trace per kind is enough to see which kinds
// a call reaches. Without the all flag, only traces on the measured page lose their valid mark;
// with it the page does not matter.
TEST_F(TraceFetchTest, InvalidationByKindAndPage) {
  const struct {
    const char* name;
    int all, kind;
    int16_t moments;
    // For all kinds at once, moments mode decides the set: 7 to 9 with it, 2 to 6 without it, and
    // the decay traces in both. The traces stored as kind 1 keep their mark in every row, even
    // where kind 1 is asked for.
    std::vector<int> want;  // kinds whose first trace is no longer current
    bool other_page;        // decay trace 1, of another page than the one measured
  } kCases[] = {
      {"every_kind", 1, -1, 0, {0, 2, 3, 4, 5, 6}, true},
      {"every_kind_with_moments", 1, -1, 1, {0, 7, 8, 9}, true},
      {"kind_1_is_the_decay_kind", 1, 1, 0, {0}, true},
      {"fcs", 1, 2, 0, {2}, false},
      {"page_measured_only", 0, 0, 0, {0}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    moments_mode = c.moments;
    act_page = 0;
    for (int k = 0; k < kNoOfTraces / kTracesPerKind; ++k) {
      trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind)];
      t.valid = 1;
      t.npoints = t.fcs_last = 5;
      t.page = 1;
    }
    traces[1].valid = 1;
    // The measured page is act_page + 1 = 1, so this trace is reached only by a call with the all
    // flag for the decay traces.
    traces[1].page = 2;
    invalidate_traces(c.all, c.kind);
    std::vector<int> got;
    for (int k = 0; k < kNoOfTraces / kTracesPerKind; ++k) {
      const trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind)];
      if (t.valid == 0) got.push_back(k);
      // the all flag also clears the shown range and the points
      EXPECT_EQ(t.npoints == 0 && t.fcs_last == 0, t.valid == 0 && c.all != 0) << k;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(traces[1].valid == 0, c.other_page);
  }
  moments_mode = 0;
}

}  // namespace
}  // namespace tpxm_test
