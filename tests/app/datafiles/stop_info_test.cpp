// Stop-info reset and the lookup of FIFO histogram descriptions by channel key.
#include "app/datafiles/stop_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/shell/error_report.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/fail_nth_alloc.h"

namespace {

using namespace tpxm;

// Checks how stop information is reset, how FIFO descriptions are looked up or added per module,
// and how rates are copied between two measurement blocks. The fixture installs two hooks, one
// recording error reports and one refusing chosen allocations; being plain functions, they share
// their data with the tests through globals. The later tests use no fixture: the rate test works
// on local blocks, and the step test resets the global descriptions itself before and after.
std::vector<std::string> g_reports;
void observe(const ReportSeen& r) {
  g_reports.emplace_back(r.id);
  // Stores the first argument as text after the report's id, so one report can add two entries to
  // the list.
  if (!r.args.empty()) g_reports.emplace_back(r.args[0].s);
}
bool g_fail = false;
// Refuses only the allocation site named "description", and only while the flag is set, so a test
// can build its tables normally before it turns failure on.
bool fail(std::string_view site, size_t) { return site == "description" && g_fail; }

class StopInfoTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    g_reports.clear();
    g_fail = false;
    set_report_observer(observe);
    qd_test::refuse_allocations(fail);
  }
  // Both hooks are installed globally and outlive the fixture object, so they must be removed here
  // or they would act on later tests.
  void TearDown() override {
    qd_test::allow_allocations();
    set_report_observer(nullptr);
  }
};

TEST_F(StopInfoTest, ResetClearsTheStopInfoAndNothingElse) {
  for (bool rates : {false, true}) {
    meas_info_block b{};
    // The fill pattern makes untouched bytes visible: bytes 210 and 271 must still hold 0x5A after
    // the reset, while 263 to 270 must be zero.
    std::memset(b.bytes, 0x5A, sizeof b.bytes);
    reset_StopInfo(&b, rates, 7);
    EXPECT_EQ(get_meas_info_u16(&b, mi::kStopFlags), rates ? 0x8000 : 0);
    EXPECT_EQ(get_meas_info_i32(&b, mi::kCurPage), 7);
    EXPECT_EQ(get_meas_info_u16(&b, mi::kStopStatus), 0);
    EXPECT_EQ(get_meas_info_f32(&b, mi::kStopTime), 0.0f);
    EXPECT_EQ(get_meas_info_i32(&b, mi::kCurStep), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(get_meas_info_f32(&b, mi::kMinRates + 4 * k), -1.0f);
      EXPECT_EQ(get_meas_info_f32(&b, mi::kMaxRates + 4 * k), -1.0f);
    }
    for (int i = 263; i < 271; ++i) EXPECT_EQ(b.bytes[i], 0);
    EXPECT_EQ(b.bytes[210], 0x5A);
    EXPECT_EQ(b.bytes[271], 0x5A);
  }
}

TEST_F(StopInfoTest, DoneCountsStoreZeroAsOne) {
  // The second argument is what remains: 10 - 4 gives 6, and 10 - 10 would give 0 but is stored as
  // 1.
  EXPECT_EQ(done_count(10, 10), 1);
  EXPECT_EQ(done_count(10, 4), 6);
  EXPECT_EQ(done_count(10, 0), 10);
}

TEST_F(StopInfoTest, HistogramDescriptionsAreFoundByKeyOrAdded) {
  EXPECT_EQ(find_fcs_info_no(1, 3, 0, 3), 0);
  // The lookup compares keys in first_block, so the test writes the key after each addition. Mind
  // the argument order: find_fcs_info_no takes the channel before the cross module,
  // fcs_channel_key the cross module first.
  m_fcs_minfo[1][0].first_block = fcs_channel_key(0, 3, 3);
  EXPECT_EQ(find_fcs_info_no(1, 5, 2, 1), 1);
  m_fcs_minfo[1][1].first_block = fcs_channel_key(2, 5, 1);
  EXPECT_EQ(find_fcs_info_no(1, 3, 0, 3), 0);
  EXPECT_EQ(find_fcs_info_no(1, 5, 2, 1), 1);
  EXPECT_EQ(find_fcs_info_no(1, 5, 0, 1), 2);  // cross module differs
  EXPECT_EQ(no_of_fcs_info_blocks[1], 3);
  ASSERT_NE(m_fcs_meas_info[1][2], nullptr);
  EXPECT_EQ(m_fcs_meas_info[1][2]->bytes[0], 0);
  EXPECT_EQ(no_of_fcs_info_blocks[0], 0);
}

TEST_F(StopInfoTest, ARebuiltRunKeepsExistingDescriptionsAndClearsTheRecord) {
  ASSERT_EQ(find_fcs_info_no(0, 1, 0, 1), 0);
  m_fcs_meas_info[0][0]->bytes[5] = 9;
  m_fcs_minfo[0][0] = MinfoRecord{8, 5, 1, fcs_channel_key(0, 1, 1), 2};
  // Only the count goes back to zero; the description's memory stays. The next addition takes slot
  // 0 again, keeps the bytes of the description and clears the record beside it.
  no_of_fcs_info_blocks[0] = 0;  // the next run starts over
  ASSERT_EQ(find_fcs_info_no(0, 2, 0, 2), 0);
  EXPECT_EQ(m_fcs_meas_info[0][0]->bytes[5], 9);
  EXPECT_EQ(m_fcs_minfo[0][0].no_of_blocks, 0);
  EXPECT_EQ(m_fcs_minfo[0][0].state, 0);
}

TEST_F(StopInfoTest, FullTableAndAllocationFailureAllocateNothing) {
  max_fifo_meas_info = 2;
  EXPECT_EQ(find_fcs_info_no(0, 0, 0, 0), 0);
  m_fcs_minfo[0][0].first_block = fcs_channel_key(0, 0, 0);
  EXPECT_EQ(find_fcs_info_no(0, 1, 0, 1), 1);
  m_fcs_minfo[0][1].first_block = fcs_channel_key(0, 1, 1);
  // A full table gives -1 without a report, whereas the refused allocation below gives -1 with one
  // and leaves both of the module's tables empty.
  EXPECT_EQ(find_fcs_info_no(0, 2, 0, 2), -1);
  EXPECT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_TRUE(g_reports.empty());
  g_fail = true;
  EXPECT_EQ(find_fcs_info_no(2, 0, 0, 0), -1);
  EXPECT_EQ(no_of_fcs_info_blocks[2], 0);
  EXPECT_TRUE(m_fcs_meas_info[2].empty());
  EXPECT_TRUE(m_fcs_minfo[2].empty());
  EXPECT_EQ(g_reports, (std::vector<std::string>{"NOT_ALLOC", "tpx_buffer_header"}));
}

}  // namespace

namespace {

using namespace tpxm;

// Gives the eight rates distinct values, v to v + 3 and v + 10 to v + 13, so a comparison can tell
// which block they came from.
void set_rates(meas_info_block* b, float v) {
  for (int k = 0; k < 4; ++k) {
    put_meas_info_f32(b, mi::kMinRates + 4 * k, v + float(k));
    put_meas_info_f32(b, mi::kMaxRates + 4 * k, v + 10.0f + float(k));
  }
}

TEST(FlowRates, TheRuleDecidesWhichSideIsCopied) {
  struct Case {
    int flow_step;
    float flow_sync, cur_sync;  // maximum SYNC rates
    bool flow_takes_cur;
  };
  // A step above 1 makes the bank take the current rates. Otherwise a bank maximum of 5 is copied
  // to the current block; with -1 in the bank the direction depends on the current block, where 7
  // is copied to the bank but -2 is overwritten by it.
  const Case cases[] = {
      {2, 5.0f, 7.0f, true},     // bank past its first cycle
      {1, 5.0f, 7.0f, false},    // bank has rates: current takes them
      {1, -1.0f, -2.0f, false},  // current has none: current takes the bank's
      {0, -1.0f, 7.0f, true},    // bank unread, current read
  };
  for (const Case& c : cases) {
    meas_info_block flow{}, cur{};
    set_rates(&flow, 100.0f);
    set_rates(&cur, 200.0f);
    put_meas_info_f32(&flow, mi::kMaxRates, c.flow_sync);
    put_meas_info_f32(&cur, mi::kMaxRates, c.cur_sync);
    put_meas_info_i32(&flow, mi::kCurStep, c.flow_step);
    // Copies are taken first because the call overwrites one side in place.
    const meas_info_block flow0 = flow, cur0 = cur;
    copy_flow_rates(&flow, &cur);
    const meas_info_block& src = c.flow_takes_cur ? cur0 : flow0;
    // 32 bytes are eight floats. Both blocks must match the same source, which proves that the
    // other side was left unchanged.
    EXPECT_EQ(std::memcmp(flow.bytes + mi::kMinRates, src.bytes + mi::kMinRates, 32), 0);
    EXPECT_EQ(std::memcmp(cur.bytes + mi::kMinRates, src.bytes + mi::kMinRates, 32), 0);
    EXPECT_EQ(get_meas_info_i32(&flow, mi::kCurStep), c.flow_step);
  }
}

TEST(StepStopInfo, OnlyAllocatedPositionsBelowTheCountAreReset) {
  meas_info_reset();
  no_of_meas_info_blocks = 3;
  new_meas_info_block(0, 2);
  new_meas_info_block(0, 4);  // beyond the count: left alone
  for (int i : {0, 2, 4}) put_meas_info_u16(m_meas_info[0][i], mi::kStopStatus, 0x77);
  // The limit of 8 exceeds the count of 3, so the reset has to stop at the count: position 4 keeps
  // 0x77, and the empty position 1 is skipped without being allocated.
  reset_step_StopInfo(0, 8, false, 1);
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][0], mi::kStopStatus), 0);
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][2], mi::kStopStatus), 0);
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][4], mi::kStopStatus), 0x77);
  EXPECT_EQ(m_meas_info[0][1], nullptr);
  meas_info_reset();
}

}  // namespace
