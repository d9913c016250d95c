// Block and description bookkeeping: scripted sequences over two modules, with the invariant
// "no_of_blocks of a numbered description equals the blocks tied to it" after every step in
// block mode, range trimming, number reuse, exhaustion and an injected allocation failure.
#include "app/datafiles/meas_info_bookkeeping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "platform/clock/clock.h"

namespace {

using namespace tpxm;

constexpr int kBlocks = 16;
std::vector<std::string> g_reports;
void observe(const ReportSeen& r) { g_reports.emplace_back(r.id); }
bool g_fail_alloc = false;
bool fail_alloc() { return g_fail_alloc; }

class BookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_active_ = mod_active;
    saved_max_block_ = max_block_no;
    saved_binfo_ = can_use_binfo;
    saved_moments_ = moments_mode;
    meas_info_reset();
    meas_info_index_reset();
    error_report_reset();
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    g_reports.clear();
    set_report_observer(observe);
    set_meas_info_alloc_hook(fail_alloc);
    g_fail_alloc = false;
    mod_active = {1, 1, 0, 0};
    max_block_no = kBlocks;
    can_use_binfo = 1;
    moments_mode = 0;
    for (int m = 0; m < kModuleSlots; ++m) {
      tpx_buf_header[m].assign(kBlocks + 1, BlockInfo{});
      m_block_info[m].assign(kBlocks + 1, nullptr);
      for (int b = 0; b <= kBlocks; ++b) m_block_info[m][b] = &tpx_buf_header[m][b];
      m_block_used[m].assign(kBlocks + 1, 0);
      m_not_saved[m].assign(kBlocks + 1, 0);
      m_total_block_used[m] = m_total_not_saved[m] = m_total_minfo_not_saved[m] = 0;
    }
  }
  void TearDown() override {
    set_meas_info_alloc_hook(nullptr);
    set_report_observer(nullptr);
    page_memory_reset();
    block_bookkeeping_reset();
    meas_info_index_reset();
    meas_info_reset();
    error_report_reset();
    mod_active = saved_active_;
    max_block_no = saved_max_block_;
    can_use_binfo = saved_binfo_;
    moments_mode = saved_moments_;
  }

  // Block mode: a measurement of blocks first..first+n-1 on both modules, then its own number.
  int measure(int first, int n) {
    cur_meas_info_no = 0;
    for (int m = 0; m < 2; ++m) {
      m_minfo[m][0].no_of_blocks = 0;
      for (int b = first; b < first + n; ++b) actualize_block_info(m, b);
    }
    const int d = update_meas_info_used();
    check_invariant();
    return d;
  }

  static void check_invariant() {
    for (int m = 0; m < 2; ++m)
      for (int d = 1; d < no_of_meas_info_blocks; ++d) {
        int tied = 0;
        for (int b = 0; b < kBlocks; ++b)
          if (m_block_used[m][b] >= 5 && m_block_info[m][b]->meas_info_no == d) ++tied;
        ASSERT_EQ(m_minfo[m][d].no_of_blocks, tied) << "module " << m << " description " << d;
      }
  }

  std::array<int, kModuleSlots> saved_active_{};
  int32_t saved_max_block_ = 0, saved_binfo_ = 0;
  int16_t saved_moments_ = 0;
};

TEST_F(BookkeepingTest, RemeasuringAPageMovesItsBlocksAndFreesTheOldNumber) {
  EXPECT_EQ(measure(0, 4), 1);
  EXPECT_EQ(m_total_block_used[0], 4);
  EXPECT_EQ(m_total_not_saved[1], 4);
  EXPECT_EQ(measure(4, 4), 2);
  // Half of description 1's page measured again: its count drops, its first block moves on.
  EXPECT_EQ(measure(0, 2), 3);
  EXPECT_EQ(m_minfo[0][1].no_of_blocks, 2);
  EXPECT_EQ(m_minfo[0][1].first_block, 2);
  // The rest of it too: number 1 is free and is the next one given out.
  EXPECT_EQ(measure(2, 2), 1);
  EXPECT_EQ(m_minfo[1][3].no_of_blocks, 2);
  EXPECT_EQ(m_total_block_used[0], 8);  // blocks measured twice count once
  EXPECT_EQ(no_of_meas_info_blocks, 4);
}

// A block taken from a description whose recorded first block no longer carries it: the first
// block becomes the lowest block that still does.
TEST_F(BookkeepingTest, MovingABlockLeavesTheLowestCarrierAsFirstBlock) {
  EXPECT_EQ(measure(4, 4), 1);
  m_minfo[0][1].first_block = 2;  // recorded before block 4
  cur_meas_info_no = 0;
  actualize_block_info(0, 6);
  EXPECT_EQ(m_minfo[0][1].no_of_blocks, 3);
  EXPECT_EQ(m_minfo[0][1].first_block, 4);
}

// A slot outside the table is no slot: nothing is read or changed.
TEST_F(BookkeepingTest, SlotOutsideTheTableChangesNothing) {
  for (int m : {-1, kModuleSlots}) {
    actualize_block_info(m, 0);
    EXPECT_EQ(move_block_to_current_meas_info(m, 0), -1);
  }
  EXPECT_EQ(m_total_block_used[0], 0);
}

TEST_F(BookkeepingTest, NumberedDescriptionsCopyTheWorkingOne) {
  put_meas_info_i16(m_meas_info[1][0], mi::kTrigger, 9);
  const int d = measure(0, 1);
  ASSERT_NE(m_meas_info[1][d], nullptr);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][d], mi::kTrigger), 9);
  EXPECT_EQ(cur_meas_info_no, d);
}

TEST_F(BookkeepingTest, MomentsModeReusesNumberOne) {
  moments_mode = 1;
  EXPECT_EQ(measure(0, 2), 1);
  EXPECT_EQ(measure(2, 2), 1);
  EXPECT_EQ(no_of_meas_info_blocks, 2);
}

TEST_F(BookkeepingTest, RangeModeTrimsHeadMiddleAndTail) {
  can_use_binfo = 0;
  struct Case {
    int old_first, old_n, new_first, new_n, want_first, want_n;
  };
  const Case cases[] = {
      {4, 8, 2, 4, 6, 6},   // head covered: first block moves behind the new range
      {4, 8, 6, 2, 4, 6},   // inside: count shrinks by the new length
      {4, 8, 10, 4, 4, 6},  // tail covered: count cut at the new first block
      {4, 4, 2, 8, 4, 0},   // all covered: count 0, not-saved mark cleared
      {4, 4, 9, 2, 4, 4},   // apart: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_first);
    no_of_meas_info_blocks = 3;
    m_minfo[0][1] = MinfoRecord{1, 5, 1, c.old_first, c.old_n};
    m_total_minfo_not_saved[0] = 1;
    m_minfo[0][2] = MinfoRecord{1, 5, 1, c.new_first, c.new_n};
    cur_meas_info_no = 2;
    EXPECT_EQ(actualize_m_info(0), 3);
    EXPECT_EQ(m_minfo[0][1].first_block, c.want_first);
    EXPECT_EQ(m_minfo[0][1].no_of_blocks, c.want_n);
    EXPECT_EQ(m_minfo[0][1].not_saved, c.want_n == 0 ? 0 : 1);
    EXPECT_EQ(m_total_minfo_not_saved[0], c.want_n == 0 ? 0 : 1);
  }
  m_minfo[0][2].no_of_blocks = 0;
  EXPECT_EQ(actualize_m_info(0), 0);
}

TEST_F(BookkeepingTest, AllNumbersInUseLeavesTheBlocksWithDescriptionZero) {
  no_of_meas_info_blocks = kMaxMeasInfoBlocks;
  for (int d = 1; d < kMaxMeasInfoBlocks; ++d) m_minfo[0][d].no_of_blocks = 1;
  EXPECT_EQ(find_meas_info_no(), -1);
  cur_meas_info_no = 0;
  actualize_block_info(0, 3);
  EXPECT_EQ(update_meas_info_used(), -1);
  EXPECT_EQ(m_block_info[0][3]->meas_info_no, 0);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(BookkeepingTest, AllocationFailureChangesNothing) {
  EXPECT_EQ(measure(0, 2), 1);
  g_fail_alloc = true;
  cur_meas_info_no = 0;
  actualize_block_info(0, 5);
  EXPECT_EQ(update_meas_info_used(), -1);
  EXPECT_EQ(no_of_meas_info_blocks, 2);
  EXPECT_EQ(m_meas_info[0][2], nullptr);
  EXPECT_EQ(m_meas_info[1][2], nullptr);
  EXPECT_EQ(m_block_info[0][5]->meas_info_no, 0);
  EXPECT_EQ(g_reports, std::vector<std::string>{"NOT_ALLOC"});
  check_invariant();
  g_fail_alloc = false;
  EXPECT_EQ(update_meas_info_used(), 2);
  check_invariant();
}

TEST_F(BookkeepingTest, ReleasingNumberedDescriptionsFreesThemAll) {
  measure(0, 2);
  measure(2, 2);
  act_mod = 1;
  release_numbered_meas_info();
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(cur_meas_info, m_cur_meas_info[1]);
  for (int m = 0; m < 2; ++m)
    for (int d = 1; d < 3; ++d) {
      EXPECT_EQ(m_meas_info[m][d], nullptr);
      EXPECT_EQ(m_minfo[m][d].no_of_blocks, 0);
    }
  act_mod = 0;
}

TEST_F(BookkeepingTest, StampingWritesClockModuleAndAResetStopInfo) {
  plat::clock::FakeClock clock;
  clock.set_local_time({{2026, 3, 7}, 9, 5, 4});
  const auto saved_info = mod_info[1];
  const auto saved_serial = module_serial_no[1];
  const uint16_t saved_fpga = fpga_version[1];
  mod_info[1].module_type = 184;
  std::snprintf(module_serial_no[1].data(), kSerialNoLength, "%s", "4F2A01");
  fpga_version[1] = 0x0312;
  meas_info_block first{};
  std::memset(first.bytes + mi::kStopStatus, 0x11, 60);
  stamp_meas_info(1, &first, nullptr, true, 3);
  char text[24];
  get_meas_info_text(&first, mi::kTime, mi::kTimeLength, text);
  EXPECT_STREQ(text, "09:05:04");
  get_meas_info_text(&first, mi::kDate, mi::kDateLength, text);
  EXPECT_STREQ(text, "2026-03-07");
  get_meas_info_text(&first, mi::kModelName, mi::kModelNameLength, text);
  EXPECT_STREQ(text, "TPX-184");
  get_meas_info_text(&first, mi::kSerialNo, mi::kSerialNoLength, text);
  EXPECT_STREQ(text, "4F2A01");
  EXPECT_EQ(get_meas_info_u16(&first, mi::kModuleType), 184);
  EXPECT_EQ(get_meas_info_u16(&first, mi::kFpgaVersion), 0x0312);
  EXPECT_EQ(get_meas_info_u16(&first, mi::kStopFlags), 0x8000);
  EXPECT_EQ(get_meas_info_i32(&first, mi::kCurPage), 3);
  // A later step copies the first step's time and date even when the clock moved on.
  clock.set_local_time({{2026, 3, 8}, 23, 59, 58});
  meas_info_block later{};
  stamp_meas_info(1, &later, &first, false, 4);
  EXPECT_EQ(std::memcmp(later.bytes, first.bytes, 20), 0);
  EXPECT_EQ(get_meas_info_u16(&later, mi::kStopFlags), 0);
  mod_info[1] = saved_info;
  module_serial_no[1] = saved_serial;
  fpga_version[1] = saved_fpga;
}

}  // namespace
