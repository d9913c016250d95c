// Stop-info reset and the lookup of FIFO histogram descriptions by channel key.
#include "app/datafiles/stop_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/shell/error_report.h"

namespace {

using namespace tpxm;

std::vector<std::string> g_reports;
void observe(const ReportSeen& r) {
  g_reports.emplace_back(r.id);
  if (!r.args.empty()) g_reports.emplace_back(r.args[0].s);
}
bool g_fail = false;
bool fail() { return g_fail; }

class StopInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stop_info_reset();
    meas_info_index_reset();
    error_report_reset();
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    g_reports.clear();
    g_fail = false;
    set_report_observer(observe);
    set_meas_info_alloc_hook(fail);
  }
  void TearDown() override {
    set_meas_info_alloc_hook(nullptr);
    set_report_observer(nullptr);
    stop_info_reset();
    meas_info_index_reset();
    error_report_reset();
  }
};

TEST_F(StopInfoTest, ResetClearsTheStopInfoAndNothingElse) {
  for (bool rates : {false, true}) {
    meas_info_block b{};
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
  EXPECT_EQ(done_count(10, 10), 1);
  EXPECT_EQ(done_count(10, 4), 6);
  EXPECT_EQ(done_count(10, 0), 10);
}

TEST_F(StopInfoTest, HistogramDescriptionsAreFoundByKeyOrAdded) {
  EXPECT_EQ(find_fcs_info_no(1, 3, 0, 3), 0);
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
