// The channel sums of the 3D point access against a virtual module in hardware mode: which
// reads go to the module and which marks they leave, in the page and the block layout, on
// both banks, during a run, and when the module's read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/display/points_3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "tests/app/measure/pattern_module_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using tpx_test::pattern;

constexpr int32_t kPoints = PatternModuleTest::kPoints;
constexpr int32_t kPageWords = PatternModuleTest::kPageWords;

class Points3dHw : public PatternModuleTest {
 protected:
  // Bookkeeping for `total` blocks (the page layout below max_block_no), a copy of 64 pages.
  void start_module(int32_t total) { start_pattern_module(total, 64); }
  // Point p of block 1 of `page` as first written.
  static uint32_t first_written(int32_t page, int32_t p) {
    return pattern(static_cast<uint32_t>(page * kPageWords + kPoints + p));
  }
};

TEST_F(Points3dHw, IdlePageIsReadOnceAndMarked) {
  start_module(40);
  EXPECT_EQ(get_average_point(0, 1, 0, 2, 5, 5), first_written(2, 5));
  EXPECT_EQ(m_page_read[0][2], 6);
  EXPECT_EQ(m_block_used[0][2], 2);
  change_memory();
  // the next point of the page comes from the copy
  EXPECT_EQ(get_average_point(0, 1, 0, 2, 6, 7), first_written(2, 6) + first_written(2, 7));
  EXPECT_EQ(get_intens_average_point(0, 1, 0, 3, 6, 6), first_written(3, 6) + 1);
}

TEST_F(Points3dHw, PageOfBank1HasItsOwnMark) {
  start_module(80);
  max_bank = 2;
  mem_bank = 1;
  EXPECT_EQ(get_average_point(0, 1, 0, 2, 0, 0), first_written(2, 0));
  EXPECT_EQ(m_page_read[0][34], 6);
  EXPECT_EQ(m_page_read[0][2], 0);  // bank 0's page 2 is still unread
  mem_bank = 0;
  change_memory();
  EXPECT_EQ(get_average_point(0, 1, 0, 2, 0, 0), first_written(2, 0) + 1);
}

TEST_F(Points3dHw, WholeBlockMarksItsBlockAPartialReadDoesNot) {
  const struct {
    const char* name;
    int32_t from, to;
    int running;
    bool marked;
  } cases[] = {{"whole_block", 0, kPoints - 1, 0, true},
               {"partial", 0, 9, 0, false},
               {"whole_block_during_a_run", 0, kPoints - 1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram row;
    plat::pci::sim::reset();
    start_module(256);
    ASSERT_EQ(can_use_binfo, 1);
    measure_in_progress = c.running;
    uint32_t want = 0;
    for (int32_t p = c.from; p <= c.to; ++p) want += first_written(2, p);
    EXPECT_EQ(get_average_point(0, 1, 0, 2, c.from, c.to), want);
    EXPECT_EQ((m_block_used[0][9] & 2) != 0, c.marked);
    change_memory();
    EXPECT_EQ(get_average_point(0, 1, 0, 2, c.from, c.from), first_written(2, c.from) + (c.marked ? 0 : 1));
    detach_simulated_library();
  }
}

TEST_F(Points3dHw, FailedReadIsReportedMarksNothingAndIsTriedAgain) {
  start_module(256);
  ReportRecorder rec;
  // page 40 lies beyond the 32 pages of the bank
  EXPECT_EQ(get_average_point(0, 1, 0, 40, 0, kPoints - 1), 0u);
  EXPECT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(get_intens_average_point(0, 1, 0, 40, 0, 0), 0u);
  EXPECT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(std::count(m_block_used[0].begin(), m_block_used[0].end(), 0),
            static_cast<long>(m_block_used[0].size()));
}

}  // namespace
}  // namespace tpxm_test
