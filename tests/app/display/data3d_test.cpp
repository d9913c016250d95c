// The data behind the 3D traces over a small page memory in simulation: the channel sums and
// means of a block, the rows get_3Dcurve builds per curve source and the simulated rows it
// generates, the curves for drawing, and the data operations of the 3D display, in both count
// widths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/curve3d.h"
#include "app/display/data_operations_3d.h"
#include "app/display/graph_windows.h"
#include "app/display/points_3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/settings_defaults.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int32_t kPoints = 16;     // points of a block
constexpr int32_t kPerPage = 32;    // blocks of a page
constexpr int32_t kPages = 2;

class Data3dTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  void SetUp() override { layout(0); }
  // A simulated module 0 with `evt` 0 (16-bit counts) or an EVT type (32-bit counts), all its
  // blocks marked generated, and the main graph's trace along X over routing window 0..0.
  static void layout(int16_t evt) {
    evt_module = evt;
    hardware = 0;
    data_from_file = 0;
    mod_active[0] = 1;
    block_length = kPoints;
    blocks_per_page = kPerPage;
    max_curve = kPerPage;
    max_page = kPages;
    max_bank = 1;
    blocks_per_bank = kPerPage * kPages;
    total_block = blocks_per_bank;
    page_length = kPoints * kPerPage;
    bank_offset = 0;
    can_use_binfo = 1;
    max_ncx = 4;
    max_image_x = 4;
    const int w = evt != 0 ? 2 : 1;
    tpx_buf[0].assign(static_cast<size_t>(total_block * kPoints * w), 0);
    m_block_used[0].assign(static_cast<size_t>(total_block) + 1, 0);
    m_curve3D_generated[0].assign(static_cast<size_t>(total_block), 1);
    trace3d& t = trace3d_records[0];
    t = trace3d{};
    t.x_source = 0;
    t.first_page = 1;
    t.total_curves = t.curve_count = 4;
    t.last_curve = 3;
    t.points = kPoints;
    t.adc_res = kPoints;
    t.last_point = kPoints - 1;
    t.combos = 1;
    active_gr = &grdata[kMainGraph];
    active_gr->trace3d = &t;
    active_gr->module = 0;
  }
  static trace3d& trace() { return trace3d_records[0]; }
  // The trace's source, first summed window and combinations, window b 0..0, points first..last.
  static void select(int16_t source, trace3d_window a, int32_t combos, uint16_t first, uint16_t last) {
    trace().x_source = source;
    trace().win_a = a;
    trace().win_b = {0, 0};
    trace().combos = combos;
    trace().first_point = first;
    trace().last_point = last;
  }
  static int width() { return evt_module != 0 ? 2 : 1; }
  // Counts of block b (page 0) from point 0 on.
  static void put(int32_t b, const std::vector<uint32_t>& counts) {
    std::vector<uint16_t> words(static_cast<size_t>(kPoints * width()), 0);
    for (size_t i = 0; i < counts.size(); ++i) {
      words[i * width()] = static_cast<uint16_t>(counts[i]);
      if (width() == 2) words[i * 2 + 1] = static_cast<uint16_t>(counts[i] >> 16);
    }
    write_data_block(0, b, 0, 0, 0, static_cast<int32_t>(counts.size()) - 1, words.data(), 0);
  }
  static std::vector<uint32_t> counts(int32_t b, int32_t n = kPoints) {
    std::vector<uint16_t> words(static_cast<size_t>(kPoints * width()), 0);
    EXPECT_EQ(read_data_block(0, b, 0, 0, 0, n - 1, words.data(), 0), 0);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < n; ++i)
      out.push_back(width() == 2 ? uint32_t{words[2 * i]} | uint32_t{words[2 * i + 1]} << 16 : words[i]);
    return out;
  }
};

// ---- channel sums and means ----

TEST_F(Data3dTest, AveragePointSumsAndMeansInBothWidths) {
  const struct {
    const char* name;
    int16_t evt;
    std::vector<uint32_t> block;
    int32_t from, to;
    uint32_t sum;
    uint16_t mean;
  } cases[] = {
      {"single_count", 0, {7, 9}, 1, 1, 9, 9},
      {"three_counts", 0, {1, 2, 2}, 0, 2, 5, 2},
      {"half_rounds_away_from_zero", 0, {1, 2}, 0, 1, 3, 2},
      {"evt_count_above_16_bits", 121, {70000, 70000}, 0, 1, 140000, 65535},
      {"evt_three_counts", 121, {1, 2, 2}, 0, 2, 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram row;
    layout(c.evt);
    put(5, c.block);
    EXPECT_EQ(get_average_point(0, 5, 0, 0, c.from, c.to), c.sum);
    EXPECT_EQ(get_intens_average_point(0, 5, 0, 0, c.from, c.to), c.mean);
  }
}

TEST_F(Data3dTest, AveragePointOfAnMcsTraceReadsTheImage) {
  trace().mcs_source = 1;
  MIMGpar.time_bins = 4;
  mcs_img_buffer[0].assign(2, {});
  mcs_img_buffer[0][1] = {0, 0, 0, 0, 3, 4, 5, 6};  // pixel 1 of routing group 1
  EXPECT_EQ(get_average_point(0, 1, 1, 0, 0, 3), 18u);
  EXPECT_EQ(get_average_point(0, 1, 0, 0, 0, 3), 0u);  // no image: 0
  // an MCS trace outside the FIFO-image mode (-1) shows the module memory
  trace().mcs_source = -1;
  put(1, {1, 1, 1, 1});
  EXPECT_EQ(get_average_point(0, 1, 0, 0, 0, 3), 4u);
}

// ---- rows of get_3Dcurve ----

TEST_F(Data3dTest, RowsPerCurveSource) {
  // block b holds b * 100 + p at point p
  for (int32_t b = 0; b < kPerPage; ++b) {
    std::vector<uint32_t> v;
    for (int32_t p = 0; p < kPoints; ++p) v.push_back(static_cast<uint32_t>(b * 100 + p));
    put(b, v);
  }
  const struct {
    const char* name;
    int16_t source;
    trace3d_window a, b;
    int32_t combos, row;
    uint16_t first, last;
    std::vector<uint16_t> want;  // points first .. last
  } cases[] = {
      {"along_x_row_2_window_1", 0, {1, 1}, {0, 0}, 1, 2, 0, 1, {600, 601}},
      {"along_y_row_1_window_2", 1, {2, 2}, {0, 0}, 1, 1, 3, 4, {603, 604}},
      // the mean of blocks 1 + 4u for u in 0..3, truncated
      {"combos_4_truncated_mean", 0, {0, 3}, {0, 0}, 4, 1, 0, 1, {(100 + 500 + 900 + 1300) / 4, (101 + 501 + 901 + 1301) / 4}},
      // image rows outside image mode: point p is block row x 4 + p, mean over 10 channels
      {"time_window_of_10_points", 2, {2, 11}, {0, 0}, 1, 1, 0, 1, {406, 506}},
      {"time_window_of_1_point", 2, {5, 5}, {0, 0}, 1, 1, 0, 1, {405, 505}},
      {"pages_of_a_sequence", 3, {1, 1}, {0, 0}, 1, 0, 0, 0, {100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.source, c.a, c.combos, c.first, c.last);
    trace().win_b = c.b;
    std::vector<uint16_t> dest(static_cast<size_t>(c.last) + 1, 0xBEEF);
    ASSERT_EQ(get_3Dcurve(trace(), 0, c.row, dest), 0);
    EXPECT_EQ(std::vector<uint16_t>(dest.begin() + c.first, dest.end()), c.want);
    for (int32_t p = 0; p < c.first; ++p) EXPECT_EQ(dest[static_cast<size_t>(p)], 0xBEEF);
  }
}

TEST_F(Data3dTest, RowNeedsRoomForItsPoints) {
  std::vector<uint16_t> dest(kPoints - 1, 0xBEEF);
  EXPECT_EQ(get_3Dcurve(trace(), 0, 0, dest), -1);
  EXPECT_EQ(dest, std::vector<uint16_t>(kPoints - 1, 0xBEEF));
}

TEST_F(Data3dTest, SimulatedRowPeaksInTheMiddleIsStoredWholeAndNotRegenerated) {
  constexpr int32_t kL = 1024;
  block_length = 2 * kL;  // two counts per channel
  total_block = 4;
  tpx_buf[0].assign(static_cast<size_t>(total_block * block_length), 0);
  m_block_used[0].assign(5, 0);
  m_curve3D_generated[0].assign(4, 0);
  trace().adc_res = kL;
  trace().points = kL;
  trace().first_point = 500;
  trace().last_point = 520;
  trace().total_curves = 2;  // row 1 lies at the spot's centre
  const int32_t row = 1;
  ASSERT_EQ(generated_block(trace(), row), 1);
  std::vector<uint16_t> dest(kL, 0);
  ASSERT_EQ(get_3Dcurve(trace(), 0, row, dest), 0);
  // row offset 0: 65535 x exp(-d2^2 / 1536), d2 = p + 1 - 512, the peak at point 511
  auto want = [](int32_t p) {
    const double d2 = p + 1 - 512;
    return static_cast<uint16_t>(65535.0 * std::exp(-(d2 * d2 / 1536.0)));
  };
  EXPECT_EQ(want(511), 65535);
  for (int32_t p = 500; p <= 520; ++p) EXPECT_EQ(dest[static_cast<size_t>(p)], want(p)) << p;
  EXPECT_EQ(m_curve3D_generated[0][1], 1);
  // the whole curve went into block 1, each channel twice
  std::vector<uint16_t> block(static_cast<size_t>(block_length), 0);
  ASSERT_EQ(read_data_block(0, 1, 0, 0, 0, block_length - 1, block.data(), 0), 0);
  EXPECT_EQ(block[0], block[1]);
  EXPECT_EQ(block[2 * 511], want(511));
  EXPECT_EQ(block[2 * 511 + 1], want(511));
  EXPECT_GT(block[0], 0);
  // set flag: extracted from memory, not generated again
  block[2 * 510] = block[2 * 510 + 1] = 7;
  write_data_block(0, 1, 0, 0, 0, block_length - 1, block.data(), 0);
  ASSERT_EQ(get_3Dcurve(trace(), 0, row, dest), 0);
  EXPECT_NE(dest[510], want(510));
  m_curve3D_generated[0][1] = 0;
  ASSERT_EQ(get_3Dcurve(trace(), 0, row, dest), 0);
  EXPECT_EQ(dest[510], want(510));
}

// ---- curves for drawing ----

TEST_F(Data3dTest, FillSumsTheWindowsAndEvtInputsWithoutFrameGiveNothing) {
  layout(121);
  for (int32_t b = 0; b < kPerPage; ++b) put(b, std::vector<uint32_t>(kPoints, 70000u + static_cast<uint32_t>(b)));
  trace().win_a = {0, 1};
  trace().combos = 2;
  std::vector<uint32_t> data(kPoints, 0);
  fill_3d_curve(*active_gr, 0, 1, data);
  EXPECT_EQ(data[0], 70001u + 70005u);  // blocks 1 and 1 + 4
  // image mode on an EVT module: routing X 0 has no frame channel, 1 maps to group 0
  image_mode = 1;
  scan_rout_mode = 1;
  evt_inp_frame.fill(-1);
  evt_inp_frame[1] = 0;
  trace().combos = 1;
  trace().win_b = trace().win_c = {0, 0};
  fill_3d_curve(*active_gr, 0, 2, data);
  EXPECT_EQ(data[3], 70002u);  // group 0, pixel 2
}

// Every block b of pages 0 and 1 holds b x 100 + p at point p.
void numbered_blocks() {
  for (int32_t page = 0; page < kPages; ++page)
    for (int32_t b = 0; b < kPerPage; ++b) {
      std::vector<uint16_t> v;
      for (int32_t p = 0; p < kPoints; ++p) v.push_back(static_cast<uint16_t>((page * kPerPage + b) * 100 + p));
      write_data_block(0, b, 0, page, 0, kPoints - 1, v.data(), 0);
    }
}

TEST_F(Data3dTest, ImageRowsPerSourceAndTheMcsImages) {
  // four routing groups of 8 pixels (4 x 2) per page
  image_mode = 1;
  scan_rout_mode = 1;
  max_curve = 8;
  numbered_blocks();
  MIMGpar.time_bins = kPoints;
  mcs_img_buffer[0].assign(2, {});
  mcs_img_buffer[0][1].assign(static_cast<size_t>(8 * kPoints), 0);
  for (int32_t p = 0; p < kPoints; ++p) mcs_img_buffer[0][1][static_cast<size_t>(kPoints + p)] = static_cast<uint16_t>(7000 + p);
  const struct {
    const char* name;
    int16_t source;
    int8_t mcs;
    trace3d_window a, c;
    int32_t combos, row;
    std::vector<uint16_t> want;  // points 0 and 1
  } cases[] = {
      // group 1, pixels 4 and 5 (blocks 12 and 13) at channel 3
      {"rows_of_pixels_one_channel", 2, 0, {1, 1}, {3, 3}, 1, 1, {1203, 1303}},
      // the mean of channels 2..11, 6.5 truncated
      {"rows_of_pixels_ten_channels", 2, 0, {1, 1}, {2, 11}, 1, 1, {1206, 1306}},
      // pixel 1 of groups 0 and 1 (blocks 1 and 9)
      {"along_x_two_groups", 0, 0, {0, 1}, {0, 0}, 2, 1, {500, 501}},
      {"along_x_mcs_image_of_group_1", 0, 1, {1, 1}, {0, 0}, 1, 1, {7000, 7001}},
      // the MCS image of group 0 does not exist: the row stays as it was
      {"mcs_image_missing", 0, 1, {0, 0}, {0, 0}, 1, 1, {0xBEEF, 0xBEEF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.source, c.a, c.combos, 0, 1);
    trace().mcs_source = c.mcs;
    trace().win_c = c.c;
    std::vector<uint16_t> dest(2, 0xBEEF);
    ASSERT_EQ(get_3Dcurve(trace(), 0, c.row, dest), 0);
    EXPECT_EQ(dest, c.want);
  }
}

TEST_F(Data3dTest, FillPerSource) {
  numbered_blocks();
  const struct {
    const char* name;
    int16_t source;
    trace3d_window a;
    int32_t combos, base, curve;
    std::vector<uint32_t> want;  // points 0 and 1
  } cases[] = {
      {"along_x", 0, {1, 1}, 1, 0, 2, {600, 601}},
      {"along_y", 1, {1, 1}, 1, 0, 2, {900, 901}},
      {"along_x_summed", 0, {0, 1}, 2, 0, 2, {200 + 600, 201 + 601}},
      // the base block moves the curves: page 1
      {"along_x_second_page", 0, {0, 0}, 1, kPerPage, 1, {3300, 3301}},
      // image rows: the sum (not the mean) of channels 2 and 3 of blocks 4 and 5
      {"rows_of_pixels", 2, {2, 3}, 1, 0, 1, {400 + 2 + 400 + 3, 500 + 2 + 500 + 3}},
      // pages of a sequence, one position folded into the base: block 1 of page 1
      {"pages_one_position", 3, {1, 1}, 1, 1, 1, {3300, 3301}},
      {"pages_two_positions", 3, {0, 1}, 2, 0, 1, {3200 + 3300, 3201 + 3301}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.source, c.a, c.combos, 0, 1);
    trace().first_curve = 0;
    trace3d_base_block[0] = c.base;
    std::vector<uint32_t> data(2, 0);
    fill_3d_curve(*active_gr, 0, c.curve, data);
    EXPECT_EQ(data, c.want);
  }
}

TEST_F(Data3dTest, PointPerSource) {
  numbered_blocks();
  const struct {
    const char* name;
    int16_t source;
    trace3d_window a;
    int32_t curve, point;
    uint32_t want;
  } cases[] = {
      {"along_x_two_windows", 0, {0, 1}, 1, 2, 102 + 502},
      {"along_y", 1, {1, 1}, 2, 2, 902},
      {"rows_channel_sum", 2, {2, 3}, 1, 1, 502 + 503},
      {"pages", 3, {1, 1}, 1, 2, 3302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace().x_source = c.source;
    trace().win_a = c.a;
    EXPECT_EQ(get_3Dpoint(trace(), c.curve, c.point), c.want);
  }
  // in simulation a curve never generated gives the synthetic spot, the module memory unread
  trace().x_source = 0;
  trace().curve_count = 4;
  m_curve3D_generated[0][2] = 0;
  EXPECT_EQ(get_3Dpoint(trace(), 2, kPoints / 2), 65535u);
}

TEST_F(Data3dTest, PointsAndSections) {
  numbered_blocks();
  trace().win_a = {1, 1};
  trace().first_curve = 1;
  trace().last_curve = 3;
  // along X with window 1: curve j is block j + 4
  EXPECT_EQ(get_3Dpoint(trace(), 2, 5), 605u);
  std::vector<uint32_t> data(3, 0);
  std::vector<uint16_t> buffer(kPoints, 0);
  read_section(*active_gr, 1, data, buffer, 0, 5);
  EXPECT_EQ(data, (std::vector<uint32_t>{505, 605, 705}));
  trace().first_point = 2;
  trace().last_point = 4;
  read_section(*active_gr, 2, data, buffer, 2, 0);
  EXPECT_EQ(data, (std::vector<uint32_t>{602, 603, 604}));
  // all channels of pixel (b, a) = block b + a x 4
  std::vector<uint32_t> all(kPoints, 0);
  read_section(*active_gr, 3, all, buffer, 1, 2);
  EXPECT_EQ(all[0], 600u);
  EXPECT_EQ(all[kPoints - 1], 600u + kPoints - 1);
  // a span too short takes nothing
  std::vector<uint32_t> two(2, 9);
  read_section(*active_gr, 1, two, buffer, 0, 5);
  EXPECT_EQ(two, (std::vector<uint32_t>{9, 9}));
}

TEST_F(Data3dTest, BaselinePositionIgnoresTheData) {
  trace().x0 = 1;
  trace().y0 = 2;
  trace().x_offset = 6;
  trace().y_offset = 3;
  trace().x_step = 0.5;
  trace().y_step = 10;
  trace().y_scale = 1;
  trace().compression = 1;
  trace().max_count = 65535;
  trace().first_curve = 0;
  trace().last_curve = 3;
  const double want_x = 1 + 6 * 2 * 10.0 / 602 + 0.5 * 4;
  const double want_y = 2 + 3 * 2 * 65535.0 / 273 + 10 * 4;
  for (uint32_t level : {0u, 500u}) {
    SCOPED_TRACE(level);
    put(2, std::vector<uint32_t>(kPoints, level));
    double x = 0, y = 0;
    get_disp_point(trace(), 2, 4, x, y, true);
    EXPECT_NEAR(x, want_x, 1e-3);
    EXPECT_NEAR(y, want_y, 1e-2);
    get_disp_point(trace(), 2, 4, x, y, false);
    EXPECT_NEAR(y, want_y + level, 1e-2);
  }
  // reversed: curve 1 is drawn two places from the front
  trace3d_yrev = 1;
  double x = 0, y = 0;
  get_disp_point(trace(), 1, 4, x, y, true);
  EXPECT_NEAR(x, want_x, 1e-3);
}

TEST_F(Data3dTest, SmoothedLineWritesOnlyItsWriteRange) {
  for (int32_t b = 0; b < 5; ++b) put(b, {b == 2 ? 8u : 0u});
  std::vector<uint32_t> line(5, 0);
  std::vector<uint16_t> buffer(kPoints, 0);
  smooth_3d_line(0, 1, 0, 0, 0, 4, 0, 1, 1, 2, line, buffer, false);
  std::vector<uint32_t> got;
  for (int32_t b = 0; b < 5; ++b) got.push_back(counts(b, 1)[0]);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 4, 0, 0}));  // block 3 would be 2
}

// ---- data operations ----

TEST(Data3dArrays, ShiftDataLimitsEachCount) {
  std::vector<uint16_t> v{65500, 30};
  EXPECT_EQ(shift_data(1, 100, v.data()), 1);
  EXPECT_EQ(shift_data(1, -100, v.data() + 1), 1);
  EXPECT_EQ(v, (std::vector<uint16_t>{65535, 0}));
}

TEST(Data3dArrays, TimeShifts) {
  const struct {
    const char* name;
    double shift;
    std::vector<uint16_t> in, want;
  } cases[] = {
      {"two_channels_right", 2.0, {0, 10, 20, 30}, {0, 0, 0, 10}},
      {"one_channel_left", -1.0, {0, 10, 20, 30}, {10, 20, 30, 0}},
      {"half_a_channel", 0.5, {0, 10, 20, 30}, {0, 5, 15, 25}},
      // 0.5 x (3 - 0) = 1.5 at the last point: halves go away from zero, 3 - 2
      {"exact_half", 0.5, {0, 3}, {0, 1}},
      {"one_point_unchanged", 0.5, {42}, {42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> v = c.in, tmp(c.in.size(), 0);
    shift_time(static_cast<int>(v.size()), c.shift, v.data(), tmp.data());
    EXPECT_EQ(v, c.want);
  }
}

TEST(Data3dArrays, SmoothingBothWidths) {
  std::vector<uint16_t> a{0, 0, 4, 0, 0};
  smooth_data(5, a.data());
  EXPECT_EQ(a, (std::vector<uint16_t>{0, 1, 2, 1, 0}));
  std::vector<uint32_t> b{0, 0, 4, 0, 0};
  smooth_data_long(5, b.data());
  EXPECT_EQ(b, (std::vector<uint32_t>{0, 1, 2, 1, 0}));
  std::vector<uint32_t> big{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  smooth_data_long(3, big.data());
  EXPECT_EQ(big[1], 0xFFFFFFFFu);  // summed without overflow
}

TEST_F(Data3dTest, ShiftOfARowKeepsEvtCountsAbove16Bits) {
  for (int16_t evt : {int16_t{0}, int16_t{121}}) {
    SCOPED_TRACE(evt);
    FreshProgram row;
    layout(evt);
    const uint32_t third = evt != 0 ? 100000 : 60000;
    put(1, {65500, 30, third});
    std::vector<uint16_t> buffer(static_cast<size_t>(kPoints * 2), 0);
    shift_part_of_curve(trace(), 1, 0, 2, false, 100, buffer);
    EXPECT_EQ(counts(1, 3), (std::vector<uint32_t>{evt != 0 ? 65600u : 65535u, 130, third + 100}));
    shift_part_of_curve(trace(), 1, 0, 2, false, -200, buffer);
    EXPECT_EQ(counts(1, 3), (std::vector<uint32_t>{evt != 0 ? 65400u : 65335u, 0, third - 100}));
  }
}

TEST_F(Data3dTest, SimulationGuardLeavesRowsNeverGenerated) {
  put(1, {5, 5, 5});
  m_curve3D_generated[0][1] = 0;
  std::vector<uint16_t> buffer(kPoints, 0);
  shift_part_of_curve(trace(), 1, 0, 2, true, 0, buffer);
  EXPECT_EQ(counts(1, 3), (std::vector<uint32_t>{5, 5, 5}));
  m_curve3D_generated[0][1] = 1;
  shift_part_of_curve(trace(), 1, 0, 2, true, 0, buffer);
  EXPECT_EQ(counts(1, 3), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(Data3dTest, XSmoothingReadsOneNeighbourEachSideAndWritesTheRange) {
  const struct {
    const char* name;
    int32_t first, last;
    std::vector<uint32_t> want;  // points 0 .. 11 after one pass over 0, 0, 4, 0, 0, ...
  } cases[] = {
      // points 0..9 read 0..10: point 0 is an end and stays
      {"from_0", 0, 9, {0, 1, 2, 1, 0, 0, 0, 0, 0, 2, 8, 0}},
      {"from_5", 5, 9, {0, 0, 4, 0, 0, 0, 0, 0, 0, 2, 8, 0}},
      {"single_middle_point", 2, 2, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(1, {0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 8, 0});
    std::vector<uint16_t> buffer(kPoints, 0);
    X_smooth_part_of_curve(trace(), 1, c.first, c.last, buffer);
    EXPECT_EQ(counts(1, 12), c.want);
  }
}

TEST_F(Data3dTest, YSmoothingReadsTheRowsAroundAndWritesOnlyItsRows) {
  // along X, window 0: row r is block r; point 0 of rows 0..7 is 0, 0, 0, 8, 0, 0, 16, 0
  trace().total_curves = trace().curve_count = 8;
  trace().last_curve = 7;
  const std::vector<uint32_t> before{0, 0, 0, 8, 0, 0, 16, 0};
  for (int32_t r = 0; r < 8; ++r) put(r, {before[static_cast<size_t>(r)]});
  std::vector<uint16_t> buffer(kPoints, 0);
  std::vector<uint32_t> line(5, 0);  // rows 2..6
  Y_smooth_part_of_curve(trace(), 3, 5, 0, buffer, line);
  std::vector<uint32_t> got;
  for (int32_t r = 0; r < 8; ++r) got.push_back(counts(r, 1)[0]);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 4, 2, 4, 16, 0}));
}

TEST_F(Data3dTest, LargeRangesStayInsideTheirBuffers) {
  // a time shift over 65536 channels and Y smoothing of rows 20000..20010
  block_length = 65536;
  total_block = 20016;
  tpx_buf[0].assign(static_cast<size_t>(block_length) * 2, 1);
  m_block_used[0].assign(static_cast<size_t>(total_block) + 1, 0);
  m_curve3D_generated[0].assign(static_cast<size_t>(total_block), 1);
  std::vector<uint16_t> buffer(65536, 0), scratch(65536, 0);
  trace().last_curve = 20015;
  shift_time_of_curve(trace(), 0, 0, 65535, 0.5, buffer, scratch);
  block_length = 1;
  tpx_buf[0].assign(static_cast<size_t>(total_block), 3);
  std::vector<uint32_t> line(13, 0);
  Y_smooth_part_of_curve(trace(), 20000, 20010, 0, buffer, line);
  EXPECT_EQ(tpx_buf[0][20005], 3);
}

}  // namespace
}  // namespace tpxm_test
