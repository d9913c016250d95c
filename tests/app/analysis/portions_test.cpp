// Portions: closing one fills the slot's and every routing channel's entry and opens the next,
// growing the arrays before they are full.
#include "app/analysis/portions.h"

#include <gtest/gtest.h>

#include <array>

#include "app/analysis/channel_lists.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

bool failing_realloc(std::string_view site, size_t) { return site == "analysis"; }

class PortionsTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  PortionsTest() {
    tpxm::max_fifo_rchan = 3;
    st.chan = chans.data();  // three routing channels and one marker
    st.mt_clock = 500;
    st.time_unit = 1e-10;
    st.ovfl_period = 0.8388608;
    EXPECT_EQ(tpxm::init_portions(&st), 0);
  }
  ~PortionsTest() override {
    qd_test::allow_allocations();
    tpxm::free_portions(&st);
    std::free(chans[3].portions);
  }
  // Channel 0 has 10 photons, the last at 2 overflows + 1000 ticks; channel 1 none; channel 2
  // closes the portion with its photon at 3 overflows.
  void photons() {
    chans[0].photon_cnt = 10;
    chans[0].last_phot.ovfl_cnt = 2;
    chans[0].last_phot.mtime = 1000;
    chans[2].photon_cnt = 2000000;
    chans[2].last_phot.ovfl_cnt = 3;
  }

  std::array<tpxm::chan_list_rec, 4> chans{};
  tpxm::fcs_module_state st{};
  ReportRecorder reports;
};

TEST_F(PortionsTest, ClosingTheLastButOneEntryGrowsTheArraysAndOpensTheNext) {
  EXPECT_EQ(st.portion_cap, 256);
  st.portions[10].end_time = 7.5;  // kept through the growth
  chans[1].portions[10].total = 77;
  photons();
  st.portion_idx = 254;
  st.portions[254].start_time = 2.0;
  chans[0].portions[254].cnt = 10;

  tpxm::finish_portion(&st, 2, &chans[2]);
  EXPECT_EQ(st.portion_cap, 512);
  EXPECT_EQ(st.portion_idx, 255);
  const double end = 3 * 0.8388608;
  EXPECT_DOUBLE_EQ(st.portions[254].end_time, end);
  EXPECT_EQ(st.portions[254].chan, 2);
  EXPECT_DOUBLE_EQ(st.portions[255].start_time, end);
  EXPECT_EQ(st.portions[255].end_time, 0.0);
  EXPECT_DOUBLE_EQ(chans[0].portions[254].last_time, 1.6777716);
  EXPECT_EQ(chans[0].portions[254].total, 10u);
  EXPECT_EQ(chans[0].portions[254].cnt, 10u) << "the count of the portion stays";
  EXPECT_DOUBLE_EQ(chans[1].portions[254].last_time, end) << "no photon yet: the portion's end";
  EXPECT_EQ(chans[1].portions[254].cnt, 0u);
  EXPECT_EQ(chans[2].portions[254].total, 2000000u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(chans[c].portions[255].total, 0u);
    EXPECT_EQ(chans[c].portions[255].cnt, 0u);
  }
  EXPECT_EQ(chans[3].portions, nullptr) << "marker records have no portions";
  EXPECT_EQ(st.portions[10].end_time, 7.5);
  EXPECT_EQ(chans[1].portions[10].total, 77u);
  EXPECT_TRUE(reports.ids().empty());
}

TEST_F(PortionsTest, AnEarlyPortionClosesWithoutGrowth) {
  photons();
  tpxm::finish_portion(&st, 2, &chans[2]);
  tpxm::finish_portion(&st, 0, &chans[0]);
  EXPECT_EQ(st.portion_cap, 256);
  EXPECT_EQ(st.portion_idx, 2);
  EXPECT_EQ(st.portions[0].start_time, 0.0);
  EXPECT_DOUBLE_EQ(st.portions[1].start_time, 3 * 0.8388608);
  EXPECT_DOUBLE_EQ(st.portions[1].end_time, 1.6777716);
}

TEST_F(PortionsTest, AFailedGrowthKeepsThePortionOpen) {
  photons();
  st.portion_idx = 255;
  qd_test::refuse_allocations(&failing_realloc);
  tpxm::finish_portion(&st, 2, &chans[2]);
  EXPECT_EQ(st.portion_idx, 255);
  EXPECT_EQ(st.portion_cap, 256);
  ASSERT_EQ(reports.ids(), std::vector<std::string>{"NOT_ALLOC"});
  EXPECT_EQ(reports.reports[0].args, std::vector<std::string>{"finish_portion"});

  qd_test::allow_allocations();
  tpxm::finish_portion(&st, 2, &chans[2]);
  EXPECT_EQ(st.portion_idx, 256);
  EXPECT_EQ(st.portion_cap, 512);
}

// Channel records made when the run had fewer routing channels: initialising, closing and
// freeing the portions keep within the records the slot was given.
TEST(PortionRecords, RecordsMadeForFewerChannelsBoundEveryWalk) {
  FreshProgram fresh;
  tpxm::mod_active[0] = 1;
  tpxm::max_fifo_rchan = 2;
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);  // 2 routing records and 4 marker records
  tpxm::fcs_module_state& st = tpxm::FCSmod[0];
  tpxm::max_fifo_rchan = 8;
  ASSERT_EQ(tpxm::init_portions(&st), 0);
  for (int c = 0; c < 2; ++c) EXPECT_NE(st.chan[c].portions, nullptr) << c;
  for (int c = 2; c < 6; ++c) EXPECT_EQ(st.chan[c].portions, nullptr) << c;  // the markers
  st.chan[1].photon_cnt = 5;
  tpxm::finish_portion(&st, 1, &st.chan[1]);
  EXPECT_EQ(st.portion_idx, 1);
  EXPECT_EQ(st.chan[1].portions[0].total, 5u);
  tpxm::free_portions(&st);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(st.chan[c].portions, nullptr) << c;
  EXPECT_EQ(st.portions, nullptr);
}

// The slot's own portion array is the slot's, whoever made its channel records: the reset
// frees it (a leak otherwise); the records' portion arrays stay their owner's.
TEST(PortionRecords, TheResetFreesTheSlotsOwnPortionsWhateverItsRecords) {
  FreshProgram fresh;
  std::array<tpxm::chan_list_rec, 6> chans{};
  tpxm::max_fifo_rchan = 2;
  tpxm::fcs_module_state& st = tpxm::FCSmod[0];
  st.chan = chans.data();
  ASSERT_EQ(tpxm::init_portions(&st), 0);
  ASSERT_NE(st.portions, nullptr);
  tpxm::photon_state_reset();
  EXPECT_EQ(tpxm::FCSmod[0].portions, nullptr);
  for (auto& c : chans) std::free(c.portions);
}

}  // namespace
}  // namespace tpxm_test
