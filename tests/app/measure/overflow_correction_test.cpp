// Counter-overflow correction: sum buffers of the decay traces, their sums, the scaling, the
// write-back into the page memory with its marks, and the factor in the description.
#include "app/measure/overflow_correction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int32_t kPoints = 8;

class OverflowCorrection : public MeasureTest {
 protected:
  // Slot 0 active with a copy of 2 pages of 2 blocks of 8 points, bookkeeping for `total`
  // blocks; traces 0 and 1 show blocks 1 and 2 of page 1 (block indices 0 and 1), the window
  // shows `shown` of its 8 points; the current description is number 3.
  void start(int32_t total = 4, int32_t shown = kPoints) {
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    block_length = kPoints;
    max_curve = 2;
    max_frame = 1;
    blocks_per_page = 2;
    max_page = 2;
    blocks_per_bank = 4;
    max_bank = 1;
    max_block_no = 4;
    page_length = 2 * kPoints;
    total_block = total;
    can_use_binfo = total_block >= max_block_no ? 1 : 0;
    ASSERT_EQ(allocate_page_memory(2 * 4 * kPoints), 0);
    active_gr->points = kPoints;
    active_gr->disp_points = shown;
    for (int i = 0; i < 2; ++i) {
      curves_[i].assign(kPoints, 0);
      trace_2d& t = traces[i];
      t.active = 1;
      t.module = 0;
      t.page = 1;
      t.frame = 1;
      t.curve = i + 1;
      t.data16 = curves_[i].data();
    }
    ASSERT_NE(new_meas_info_block(0, 3), nullptr);
    no_of_meas_info_blocks = 4;
    cur_meas_info_no = 3;
    put_meas_info_f32(m_meas_info[0][3], mi::kOvflFactor, 1.5f);
  }
  static float factor() { return get_meas_info_f32(m_meas_info[0][3], mi::kOvflFactor); }
  static std::vector<uint16_t> block_in_copy(int b) {
    return std::vector<uint16_t>(tpx_buf[0].begin() + b * kPoints, tpx_buf[0].begin() + (b + 1) * kPoints);
  }
  // Gives both traces buffers and puts `a` and `b` into their sums.
  void sums(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    ASSERT_EQ(allocate_overflow_buffers(), 1);
    std::copy(a.begin(), a.end(), traces[0].ovfl);
    std::copy(b.begin(), b.end(), traces[1].ovfl);
  }
  std::vector<uint16_t> curves_[2];
};

TEST_F(OverflowCorrection, SumsAreScaledSoThatTheHighestPointIs65535) {
  const struct {
    const char* name;
    std::vector<uint32_t> a, b;
    float f;
    std::vector<uint16_t> want_a, want_b;
  } cases[] = {
      {"peaks_131070_and_65535",
       {0, 10, 131070, 7, 0, 0, 1, 3},
       {65535, 4, 0, 0, 0, 0, 0, 2},
       2.0f,
       {0, 5, 65535, 3, 0, 0, 0, 1},
       {32767, 2, 0, 0, 0, 0, 0, 1}},
      // a factor below 1 makes the curves grow; its float rounding leaves the peak at 65534
      {"float_factor_rounds_the_peak_down", {0, 13107, 0, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 0, 0, 0, 0}, 0.2f, {0, 65534, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0}},
      {"all_sums_zero", {}, {}, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    start();
    curves_[0].assign(kPoints, 99);
    curves_[1].assign(kPoints, 99);
    sums(c.a, c.b);
    overflow_count = 3.0f;
    make_correction();
    EXPECT_FLOAT_EQ(overflow_count, c.f);
    EXPECT_EQ(curves_[0], c.want_a);
    EXPECT_EQ(curves_[1], c.want_b);
    EXPECT_EQ(block_in_copy(0), c.want_a);
    EXPECT_EQ(block_in_copy(1), c.want_b);
    EXPECT_FLOAT_EQ(factor(), c.f);
  }
}

TEST_F(OverflowCorrection, OnlyTheShownPointsAreSummedAndScaled) {
  start(4, 4);
  curves_[0] = {100, 200, 300, 65535, 500, 600, 700, 800};
  ASSERT_EQ(allocate_overflow_buffers(), 1);
  update_overflow_buffers();
  update_overflow_buffers();
  EXPECT_EQ(std::vector<uint32_t>(traces[0].ovfl, traces[0].ovfl + kPoints),
            (std::vector<uint32_t>{200, 400, 600, 131070, 0, 0, 0, 0}));
  curves_[0][3] = 1;  // a summed point: the sums decide it
  curves_[0][7] = 9;  // a point beyond the shown range: written back as it stands
  overflow_count = 1.0f;
  make_correction();
  EXPECT_FLOAT_EQ(overflow_count, 2.0f);
  EXPECT_EQ(curves_[0], (std::vector<uint16_t>{100, 200, 300, 65535, 500, 600, 700, 9}));
  EXPECT_EQ(block_in_copy(0), curves_[0]);
}

TEST_F(OverflowCorrection, WithoutAnOverflowStopNothingChanges) {
  start();
  curves_[0].assign(kPoints, 7);
  sums({0, 100000}, {});
  make_correction();
  EXPECT_EQ(overflow_count, 0.0f);
  EXPECT_EQ(curves_[0], std::vector<uint16_t>(kPoints, 7));
  EXPECT_EQ(block_in_copy(0), std::vector<uint16_t>(kPoints, 0));
  EXPECT_EQ(m_block_used[0], std::vector<int32_t>(5, 0));
  EXPECT_FLOAT_EQ(factor(), 1.5f);
}

TEST_F(OverflowCorrection, CountThatStartedAgainKeepsTheSums) {
  start();
  sums({0, 131070}, {});
  overflow_count = 65535.0f;
  ASSERT_EQ(count_overflow_stop(), 1);
  EXPECT_EQ(overflow_count, 0.0f);
  EXPECT_EQ(traces[0].ovfl[1], 131070u);  // set up again, the sums kept
  make_correction();
  EXPECT_FLOAT_EQ(overflow_count, 2.0f);
  EXPECT_EQ(curves_[0][1], 65535);
  // the buffers are gone with their flag: a later call changes nothing
  deallocate_overflow_buffers();
  overflow_count = 0.0f;
  curves_[0][1] = 5;
  make_correction();
  EXPECT_EQ(curves_[0][1], 5);
}

TEST_F(OverflowCorrection, CorrectedBlocksAndPagesAreMarkedSix) {
  const struct {
    const char* name;
    int32_t total;  // 4: block layout; 2 page entries (2 pages of 1 bank): page layout
    std::vector<int32_t> codes;
    std::vector<uint8_t> page_marks;
  } cases[] = {
      {"block_layout", 4, {6, 6, 0, 0, 0}, {0, 0, 0, 0}},
      {"page_layout", 2, {6, 0, 0}, {6, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    start(c.total);
    m_minfo[0][3] = {1, 5, 1, 0, 2};
    m_minfo[0][2] = {1, 5, 1, 2, 2};
    sums({1, 2, 3}, {4, 5, 6});
    overflow_count = 1.0f;
    display_data = 1;
    make_correction();
    EXPECT_EQ(m_block_used[0], c.codes);
    EXPECT_EQ(m_page_read[0], c.page_marks);
    EXPECT_EQ(m_minfo[0][3].state, 6);
    EXPECT_EQ(m_minfo[0][2].state, 5);
    EXPECT_EQ(display_data, 0);
    // the corrected curve is read from the copy afterwards
    hardware = 1;
    std::vector<uint16_t> back(kPoints, 0);
    ASSERT_EQ(read_data_block(0, 0, 0, 0, 0, kPoints - 1, back.data(), 0), 0);
    EXPECT_EQ(back, curves_[0]);
  }
}

TEST_F(OverflowCorrection, BuffersOnlyForShownTracesOfTheMeasuredPage) {
  start();
  traces[1].page = 2;
  traces[2] = traces[0];
  traces[2].active = 0;
  act_page = 0;
  ASSERT_EQ(allocate_overflow_buffers(), 1);
  EXPECT_NE(traces[0].ovfl, nullptr);
  EXPECT_EQ(traces[1].ovfl, nullptr);
  EXPECT_EQ(traces[2].ovfl, nullptr);
  traces[0].ovfl[0] = 77;
  act_page = 1;
  ASSERT_EQ(allocate_overflow_buffers(), 1);  // a trace that has its buffer keeps it
  EXPECT_EQ(traces[0].ovfl[0], 77u);
  EXPECT_NE(traces[1].ovfl, nullptr);
  EXPECT_EQ(traces[1].ovfl[7], 0u);
}

TEST_F(OverflowCorrection, RefusedBufferFreesEveryBuffer) {
  start();
  traces[1].page = 2;
  ASSERT_EQ(allocate_overflow_buffers(), 1);
  traces[1].page = 1;
  qd_test::refuse_allocations([](std::string_view site, size_t) { return site == "overflow sums"; });
  EXPECT_EQ(allocate_overflow_buffers(), 0);
  EXPECT_EQ(traces[0].ovfl, nullptr);
  EXPECT_EQ(traces[1].ovfl, nullptr);
}

TEST_F(OverflowCorrection, SumsTakePointsUnsignedAndWrapAt32Bits) {
  start();
  ASSERT_EQ(allocate_overflow_buffers(), 1);
  traces[0].ovfl[0] = 0xFFFFFFFFu;
  traces[0].ovfl[1] = 0x7FFFFFFFu;
  curves_[0][0] = 2;
  curves_[0][1] = 0xFFFF;
  update_overflow_buffers();
  EXPECT_EQ(traces[0].ovfl[0], 1u);
  EXPECT_EQ(traces[0].ovfl[1], 0x7FFFFFFFu + 0xFFFFu);
  // a trace that is not shown is not summed
  traces[1].active = 0;
  curves_[1][0] = 5;
  update_overflow_buffers();
  EXPECT_EQ(traces[1].ovfl[0], 0u);
}

}  // namespace
}  // namespace tpxm_test
