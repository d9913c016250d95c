// The end of a collection against a virtual module in hardware mode: with the overflow
// correction, every overflow stop of the module adds the curve it collected into the sums and
// restarts the module, and the end by time scales the sums into the curve, the memory copy and
// the measurement description.
#include "app/measure/end_of_collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/overflow_correction.h"
#include "tests/app/measure/poll_hw_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class EndOfCollectionHw : public PollHwTest {
 protected:
  // Decay trace 0 shows curve 1 of page 1 of slot 0, which the trace fetch reads from the
  // module in hardware mode.
  void show_first_curve() {
    trace_2d& t = traces[0];
    t.active = 1;
    t.module = 0;
    t.page = 1;
    t.frame = 1;
    t.curve = 1;
    t.block_no = 0;
    no_of_active_traces = 1;
    active_gr->points = block_length;
    active_gr->disp_points = block_length;
    ASSERT_TRUE(fit_decay_storage(0));
  }
  // What the module collected until it stopped: `head` in the first points of block 0 of the
  // page measured, the rest 0.
  void collected(const std::vector<uint16_t>& head) {
    uint16_t* block = window() + static_cast<size_t>(act_page) * page_length;
    std::fill(block, block + block_length, 0);
    std::copy(head.begin(), head.end(), block);
  }
  struct Collection {
    std::vector<uint16_t> curve;  // what the module collected
    uint16_t end_word;            // the state word it ended with
  };
  // Each collection is collected, ends with its word and is handled by the end of
  // collection; the run ends in 500 after the last.
  void collections(const std::vector<Collection>& list) {
    for (size_t k = 0; k < list.size(); ++k) {
      SCOPED_TRACE(k);
      const Collection& c = list[k];
      EXPECT_EQ(tick(), STAT_RUN);  // collecting
      collected(c.curve);
      state_word(0, c.end_word);
      EXPECT_EQ(tick(), STAT_END_COLL);
      EXPECT_EQ(head(traces[0].data16), c.curve);  // the trace shows what the module collected
      const int16_t next = tick();
      if (c.end_word == 0x0001) {
        ASSERT_EQ(next, STAT_RUN) << "an overflow stop restarts the collection";
        EXPECT_EQ(overflow_count, static_cast<float>(k + 1));
        EXPECT_TRUE(vms_[0].regs->armed());
        state_word(0, 0x0080);  // the restarted module collects
      }
    }
    EXPECT_EQ(system_status, STAT_END_COLL);
  }
  // The trace, the memory copy and the block marks hold the corrected curve, the description
  // the factor.
  void corrected(const std::vector<uint16_t>& want, float factor) {
    EXPECT_EQ(head(traces[0].data16), want);
    EXPECT_EQ(head(tpx_buf[0].data()), want);
    EXPECT_EQ(m_block_used[0][0], 6);
    ASSERT_NE(m_meas_info[0], nullptr);
    EXPECT_FLOAT_EQ(get_meas_info_f32(m_meas_info[0][cur_meas_info_no], mi::kOvflFactor), factor);
  }
  std::vector<uint16_t> head(const uint16_t* p) const { return {p, p + 3}; }

};

TEST_F(EndOfCollectionHw, OverflowStopsAreSummedAndTheEndScalesTheCurveAndStoresTheFactor) {
  start_modules({112}, {0});
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParStopOnTime, 0), 0);
  show_first_curve();
  correct = 1;
  col_time = 10.0f;
  dis_time = 1000.0f;
  rep_time = 0.0f;
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(system_status, STAT_RUN);
  const int arms = vms_[0].regs->arms();

  // Three collections: two end on an overflow stop, the last by its time. Sums 196605, 180, 9
  // with the largest scaled to 65535: the factor is 3.
  collections({{{65535, 30, 3}, 0x0001}, {{65535, 60, 0}, 0x0001}, {{65535, 90, 6}, 0x0004}});
  // Single curve without page stepping: the run stays in 500, the correction is done.
  EXPECT_EQ(vms_[0].regs->arms(), arms + 2);
  EXPECT_EQ(correction_done, 1);
  EXPECT_EQ(traces[0].ovfl, nullptr);  // the sums are freed
  corrected({65535, 60, 3}, 3.0f);

  // The ticks in 500 change nothing; Start continues with a collection that is corrected anew.
  ReportRecorder reports;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(), STAT_END_COLL);
  EXPECT_TRUE(reports.reports.empty());
  corrected({65535, 60, 3}, 3.0f);
  ASSERT_EQ(set_status(STAT_RUN), 1);
  collections({{{65535, 2, 0}, 0x0001}, {{65535, 4, 2}, 0x0004}});
  corrected({65535, 3, 1}, 2.0f);
  EXPECT_TRUE(reports.reports.empty());
  correct = 0;
}

}  // namespace
}  // namespace tpxm_test
