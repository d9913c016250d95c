// Marking the blocks of a measurement over two modules: scripted sequences in block and range
// mode (the invariant checked after every step), the pages each mode fills, image sequences,
// FIFO-mode marking, unmarking after a save, the status gate and allocation failures.
#include "app/datafiles/block_marking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/app/datafiles/marking_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace {

using namespace tpxm;
using tpxm_test::kBlocks;

class BlockMarking : public tpxm_test::MarkingFixture {
 protected:
  // A measurement of `pages` pages from `page` on (page stepping when more than one), after a
  // parameter change unless `same` (the current description goes on).
  void measure(int page, int pages, bool same = false) {
    if (!same) cur_meas_info_no = 0;
    meas_page = page;
    no_of_steps = pages;
    incr_page_address = pages > 1 ? 1 : 0;
    mark_used_blocks(1);
    if (can_use_binfo != 0) check_invariant();
  }
  static std::string text(const meas_info_block* b, int offset, int width) {
    char out[32] = {};
    get_meas_info_text(b, offset, width, out);
    return out;
  }
  plat::clock::FakeClock clock_;
};

TEST_F(BlockMarking, BlockModeMovesRemeasuredBlocksAndFreesEmptyNumbers) {
  clock_.set_local_time({{2026, 5, 4}, 10, 20, 30});
  measure(1, 2);  // pages 1 and 2: blocks 0..7
  ASSERT_EQ(cur_meas_info_no, 1);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_minfo[m][1].first_block, 0);
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 8);
    EXPECT_EQ(m_total_block_used[m], 8);
    EXPECT_EQ(m_total_not_saved[m], 8);
    EXPECT_EQ(m_total_minfo_not_saved[m], 1);
    EXPECT_EQ(text(m_meas_info[m][1], mi::kTime, mi::kTimeLength), "10:20:30");
    EXPECT_EQ(get_meas_info_i32(m_meas_info[m][1], mi::kCurPage), 1);
  }
  measure(1, 1);  // page 1 again: its blocks go to a new number, number 1 keeps page 2
  ASSERT_EQ(cur_meas_info_no, 2);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 4);
    EXPECT_EQ(m_minfo[m][1].first_block, 4);
    EXPECT_EQ(m_minfo[m][2].no_of_blocks, 4);
    EXPECT_EQ(m_total_minfo_not_saved[m], 2);
  }
  measure(2, 1);  // page 2 again: number 1 loses its last block and is given out again
  EXPECT_EQ(cur_meas_info_no, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 3);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_minfo[m][1].first_block, 4);
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 4);
    EXPECT_EQ(m_total_block_used[m], 8);  // a block measured again counts once
  }
  measure(3, 1, true);  // unchanged parameters: page 3 joins the current description
  EXPECT_EQ(cur_meas_info_no, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 3);
  EXPECT_EQ(tied_to(0, 1), 8);
}

// A description all of whose blocks are measured again holds nothing unsaved any more: when
// its number is given out again, the count of unsaved descriptions holds the new one once.
TEST_F(BlockMarking, AReusedNumberIsCountedOnce) {
  measure(1, 1);
  ASSERT_EQ(cur_meas_info_no, 1);
  measure(1, 1);  // the same page: every block of number 1 moves, number 1 is free again
  ASSERT_EQ(cur_meas_info_no, 1);
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 4);
    EXPECT_EQ(m_minfo[m][1].not_saved, 1);
    EXPECT_EQ(m_total_minfo_not_saved[m], 1);
  }
  measure(2, 1);  // another page: two descriptions unsaved
  for (int m = 0; m < 2; ++m) EXPECT_EQ(m_total_minfo_not_saved[m], 2);
}

TEST_F(BlockMarking, RangeModeTrimsTheOlderRanges) {
  can_use_binfo = 0;
  measure(1, 3);  // 0..11
  measure(2, 1);  // 4..7 inside it: the old count drops by 4
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_minfo[m][1].first_block, 0);
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 8);
    EXPECT_EQ(m_minfo[m][2].first_block, 4);
    EXPECT_EQ(m_minfo[m][2].no_of_blocks, 4);
  }
  measure(1, 1);  // 0..3 over its head: the old range starts behind it
  EXPECT_EQ(cur_meas_info_no, 3);
  EXPECT_EQ(m_minfo[1][1].first_block, 4);
  EXPECT_EQ(m_minfo[1][1].no_of_blocks, 4);
  measure(2, 2);  // 4..11 covers numbers 1 and 2: both free, their marks gone, 1 reused
  EXPECT_EQ(cur_meas_info_no, 1);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_minfo[m][2].no_of_blocks, 0);
    EXPECT_EQ(m_minfo[m][2].not_saved, 0);
    EXPECT_EQ(m_minfo[m][1].first_block, 4);
    EXPECT_EQ(m_minfo[m][1].no_of_blocks, 8);
    EXPECT_EQ(m_minfo[m][3].no_of_blocks, 4);
    EXPECT_EQ(m_total_minfo_not_saved[m], 2);  // numbers 1 and 3
  }
}

TEST_F(BlockMarking, EachModeFillsItsPages) {
  struct Case {
    const char* name;
    int32_t mode, flow, scan, disp2d, page, steps;
    int16_t incr;
    int first, blocks;  // blocks tied to the new description from `first` on
  };
  const Case cases[] = {
      {"osci_one_page", 1, 0, 0, 0, 2, 3, 1, 4, 4},
      {"page_stepping", 0, 0, 0, 0, 2, 2, 1, 4, 8},
      {"steps_without_stepping", 0, 0, 0, 0, 2, 2, 0, 4, 4},
      {"flow_fills_the_bank", 9, 1, 0, 0, 1, 1, 0, 0, 16},
      {"flow_scan_one_page", 9, 1, 1, 0, 3, 1, 0, 8, 4},
      {"sequence_without_pages", 9, 0, 0, 0, 3, 2, 0, 8, 4},
      {"time_interval_curves", 0, 0, 0, 2, 2, 1, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    meas_mode = c.mode;
    flow_mode = c.flow;
    scan_mode = int16_t(c.scan);
    D2_disp_mode = c.disp2d;
    for (int m = 0; m < 2; ++m) m_page_read[m].assign(kBlocks, 6);
    meas_page = c.page;
    no_of_steps = c.steps;
    incr_page_address = c.incr;
    cur_meas_info_no = 0;
    mark_used_blocks(1);
    check_invariant();
    EXPECT_EQ(cur_meas_info_no, 1);
    EXPECT_EQ(m_total_block_used[1], c.blocks);
    EXPECT_EQ(m_minfo[1][1].first_block, c.first);
    for (int b = c.first; b < c.first + c.blocks; ++b) EXPECT_EQ(m_block_info[1][b]->meas_info_no, 1);
    EXPECT_EQ(m_page_read[1][c.page - 1], 0);  // the first page will be read anew
  }
}

TEST_F(BlockMarking, MomentsMeasurementsShareNumberOne) {
  meas_mode = 15;
  moments_mode = 1;
  MOMpar[0].flags = 1;
  measure(1, 1);
  measure(2, 1);
  EXPECT_EQ(cur_meas_info_no, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 2);
  EXPECT_EQ(m_minfo[0][1].kind, 10 | 0x200 | 0x100);
  EXPECT_EQ(m_minfo[1][1].state, 5);
}

TEST_F(BlockMarking, ImageSequenceGivesEveryStepItsOwnNumber) {
  clock_.set_local_time({{2026, 5, 4}, 23, 59, 59});
  meas_mode = 10;
  image_mode = 1;
  measure(3, 3);  // pages 3, 4 and, wrapped, 1
  ASSERT_NE(scan_meas_info_no, nullptr);
  EXPECT_EQ((std::vector<int16_t>(scan_meas_info_no, scan_meas_info_no + 3)),
            (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(cur_meas_info_no, 1);  // the first step's
  const int first_block[] = {8, 12, 0};
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(m_total_minfo_not_saved[m], 3);
    for (int s = 0; s < 3; ++s) {
      const meas_info_block* d = m_meas_info[m][s + 1];
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(get_meas_info_u16(d, mi::kFirstPage), first_block[s] / 4 + 1);
      EXPECT_EQ(m_minfo[m][s + 1].first_block, first_block[s]);
      EXPECT_EQ(tied_to(m, s + 1), 4);
      EXPECT_EQ(text(d, mi::kTime, mi::kTimeLength), "23:59:59");
      EXPECT_EQ(text(d, mi::kDate, mi::kDateLength), "2026-05-04");
    }
  }
  // The next sequence counts its descriptions anew and reuses nothing still in use.
  measure(2, 1);
  EXPECT_EQ(cur_meas_info_no, 4);
  EXPECT_EQ(m_total_minfo_not_saved[0], 4);
}

TEST_F(BlockMarking, ImageStepWithoutNumberKeepsItsEntry) {
  meas_mode = 10;
  image_mode = 1;
  static int calls;
  calls = 0;
  set_meas_info_alloc_hook([] { return ++calls == 3; });  // the second step's number fails
  tpxm_test::ReportRecorder rec;
  measure(1, 3);
  EXPECT_EQ((std::vector<int16_t>(scan_meas_info_no, scan_meas_info_no + 3)),
            (std::vector<int16_t>{1, 0, 2}));
  EXPECT_EQ(cur_meas_info_no, 1);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
  EXPECT_EQ(tied_to(0, 2), 8);  // the failed step's page went with the next step
}

TEST_F(BlockMarking, FifoMarkingDiscardsEveryNumberedDescription) {
  measure(1, 1);
  measure(2, 1);
  rate_meas_no = {2, 2, -1, -1};
  act_mod = 1;
  fifo_mode = 1;
  measure(1, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(meas_info, m_meas_info[1]);
  EXPECT_EQ(cur_meas_info, m_meas_info[1][0]);
  for (int m = 0; m < 2; ++m) {
    for (int d = 1; d < 3; ++d) {
      EXPECT_EQ(m_meas_info[m][d], nullptr);
      EXPECT_EQ(m_minfo[m][d].no_of_blocks, 0);
    }
    EXPECT_EQ(m_total_block_used[m], 0);
    EXPECT_EQ(m_total_not_saved[m], 0);
    EXPECT_EQ(m_total_minfo_not_saved[m], 0);
    EXPECT_EQ(rate_meas_no[m], -1);
    for (int b = 0; b < kBlocks; ++b) {
      EXPECT_EQ(m_block_used[m][b], 0);
      EXPECT_EQ(m_block_info[m][b]->meas_info_no, 0);
    }
    EXPECT_EQ(get_meas_info_f32(m_meas_info[m][0], mi::kMinRates), -1.0f);  // stamped
  }
}

TEST_F(BlockMarking, UnmarkingClearsTheFirstActiveModuleOnly) {
  measure(1, 1);
  mark_used_blocks(0);
  EXPECT_EQ(m_total_not_saved[0], 0);
  EXPECT_EQ(m_minfo[0][1].not_saved, 0);
  EXPECT_EQ(m_total_minfo_not_saved[0], 0);
  EXPECT_EQ(m_total_not_saved[1], 4);
  EXPECT_EQ(m_minfo[1][1].not_saved, 1);
  EXPECT_EQ(m_total_block_used[0], 4);  // the data stay tied
  check_invariant();
}

TEST_F(BlockMarking, MarkingWaitsForAnIdleOrStoppedSystem) {
  system_status = 500;
  measure(1, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(m_total_block_used[0], 0);
  system_status = 400;
  measure(1, 1);
  EXPECT_EQ(no_of_meas_info_blocks, 2);
}

TEST_F(BlockMarking, AllocationFailureLeavesTheBlocksWithTheWorkingDescription) {
  set_meas_info_alloc_hook([] { return true; });
  tpxm_test::ReportRecorder rec;
  measure(2, 1);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(tied_to(0, 0), 4);
  EXPECT_EQ(m_minfo[0][0].not_saved, 1);
  EXPECT_EQ(m_total_minfo_not_saved[0], 1);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
}

TEST_F(BlockMarking, PageMemoryTakesOverTheWorkingDescriptions) {
  measure(1, 1);
  put_meas_info_i16(m_meas_info[1][0], mi::kTrigger, 7);
  act_mod = 1;
  ASSERT_EQ(allocate_page_memory(2 * kBlocks * 4), 0);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][0], mi::kTrigger), 7);
  EXPECT_EQ(m_meas_info[1][1], nullptr);  // the numbered ones described the old blocks
  EXPECT_EQ(no_of_meas_info_blocks, 1);
  EXPECT_EQ(m_minfo[1][0].no_of_blocks, 0);
  EXPECT_EQ(meas_info, m_meas_info[1]);
  EXPECT_EQ(cur_meas_info, m_meas_info[1][0]);
  EXPECT_EQ(m_curve3D_generated[1].size(), size_t(kBlocks));
  EXPECT_TRUE(m_curve3D_generated[2].empty());
}

}  // namespace
