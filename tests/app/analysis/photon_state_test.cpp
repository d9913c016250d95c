// Photon state: the time of a photon stamp in every time base, and the records of program start.
#include "app/analysis/photon_state.h"

#include <gtest/gtest.h>

#include <ctime>

#include "app/analysis/channel_lists.h"
#include "app/analysis/portions.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/shell/program_start.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {
namespace {

struct TimeCase {
  const char* name;
  bool tdc_pair;
  int16_t dither;
  uint32_t ovfl_cnt, mtime;
  int chan;
  uint32_t offset_lo, offset_hi;
  double seconds;
};

class PhotonTimeTest : public ::testing::TestWithParam<TimeCase> {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  ~PhotonTimeTest() override { tpxm::evt_dither_active = 0; }
};

TEST_P(PhotonTimeTest, GivesTheTimeInSeconds) {
  const TimeCase& c = GetParam();
  tpxm::fcs_module_state st{};
  if (c.tdc_pair) {
    st.fifo_type = 8;
    st.evt_tdc_pair = 1;
    st.evt_fine_div = 77760;
    st.mt_clock = 82305;
    st.time_unit = 1e-15;
    st.ovfl_period = c.dither != 0 ? 0.0004096 : 0.0008192;
    st.tdc_offset_lo = c.offset_lo;
    st.tdc_offset_hi = c.offset_hi;
  } else {
    st.mt_clock = 500;  // 48-bit records of a TPX module
    st.time_unit = 1e-10;
    st.ovfl_period = 0.8388608;
  }
  tpxm::evt_dither_active = c.dither;
  tpxm::phot_stamp s{};
  s.ovfl_cnt = c.ovfl_cnt;
  s.mtime = c.mtime;
  EXPECT_NEAR(tpxm::get_phot_time(s, c.chan, &st), c.seconds, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, PhotonTimeTest,
    ::testing::Values(
        TimeCase{"Tpx48Bit", false, 0, 2, 1000, 0, 0, 0, 1.6777716},
        TimeCase{"EvtWithoutDither", true, 0, 0, 40000, 0, 0, 0, 6.5843632e-06},
        TimeCase{"EvtWithoutDitherAfterOverflows", true, 0, 3, 40000, 0, 0, 0, 0.0024641843632},
        // With dither the word is not doubled and a coarse count is 3.2 us.
        TimeCase{"EvtWithDither", true, 1, 0, 80000, 0, 0, 0, 3.2e-06 + 2240 * 82305e-15},
        TimeCase{"EvtOffsetOfTheFirstTdc", true, 0, 0, 40000, 9, 1000, 5,
                 6.5843632e-06 + 1000 * 82305e-15},
        TimeCase{"EvtOffsetOfTheSecondTdc", true, 0, 0, 40000, 10, 1000, 2000,
                 6.5843632e-06 + 2000 * 82305e-15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhotonTime, EvtWordsOfTheNormalFormUseTheMacroTime) {
  tpxm::fcs_module_state st{};
  st.fifo_type = 8;  // no TDC pair: the ordinary macro time
  st.mt_clock = 82305;
  st.time_unit = 1e-15;
  st.ovfl_period = 16777216 * 82305e-15;
  st.evt_fine_div = 77760;
  tpxm::phot_stamp s{};
  s.ovfl_cnt = 1;
  s.mtime = 40000;
  EXPECT_NEAR(tpxm::get_phot_time(s, 3, &st), (16777216.0 + 40000.0) * 82305e-15, 1e-15);
}

class StartupTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  StartupTest() {
    saved_dir_ = tpxm::pdata_dir;
    tpxm::pdata_dir = dir.path() + "/";
    tpxm::max_fifo_rchan = 8;
  }
  ~StartupTest() override {
    tpxm::pdata_dir = saved_dir_;
  }
  qd_test::TempDir dir;

 private:
  std::string saved_dir_;
};

TEST_F(StartupTest, AllocatesTheRecordsOfTheActiveModules) {
  tpxm::mod_active = {1, 0, 1, 0};
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  EXPECT_GE(tpxm::app_time, before);
  for (int s : {0, 2}) {
    const tpxm::fcs_module_state& st = tpxm::FCSmod[s];
    ASSERT_NE(st.chan, nullptr) << s;
    ASSERT_NE(st.used_chan, nullptr) << s;
    EXPECT_EQ(st.mt_clock, 500u);
    for (int c = 0; c < 12; ++c) {
      EXPECT_EQ(st.chan[c].photon_cnt, 0u);
      EXPECT_EQ(st.chan[c].diff_list, nullptr);
      EXPECT_EQ(st.chan[c].low_water, tpxm::kLowWaterUnset) << "no position recorded yet";
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(st.used_chan[c], 0);
  }
  for (int s : {1, 3, 4, 6}) EXPECT_EQ(tpxm::FCSmod[s].chan, nullptr) << s;
}

TEST_F(StartupTest, EvtModulesGetTheSecondTdcSlotAndTheirClock) {
  tpxm::mod_active = {0, 1, 0, 0};
  tpxm::evt_module = 136;
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  ASSERT_NE(tpxm::FCSmod[1].chan, nullptr);
  ASSERT_NE(tpxm::FCSmod[5].chan, nullptr);
  ASSERT_NE(tpxm::FCSmod[5].used_chan, nullptr);
  EXPECT_EQ(tpxm::FCSmod[1].mt_clock, 82305u);
  EXPECT_EQ(tpxm::FCSmod[5].mt_clock, 82305u);
  EXPECT_EQ(tpxm::FCSmod[0].chan, nullptr);
}

TEST_F(StartupTest, AnotherChannelCountMakesTheRecordsAgain) {
  tpxm::mod_active = {1, 0, 0, 0};
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  tpxm::max_fifo_rchan = 16;
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  tpxm::FCSmod[0].chan[19].photon_cnt = 1;  // the last marker record of 16 channels
  tpxm::FCSmod[0].used_chan[15] = 15;
  EXPECT_EQ(tpxm::FCSmod[0].chan[19].low_water, tpxm::kLowWaterUnset);
}

// The exit releases every list, name, table and portion array of the records it made (the
// leak check of the sanitizer build sees what it would miss).
TEST_F(StartupTest, ExitReleasesEverythingTheRecordsOwn) {
  tpxm::mod_active = {1, 0, 0, 0};
  ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  tpxm::fcs_module_state& st = tpxm::FCSmod[0];
  ASSERT_EQ(tpxm::init_portions(&st), 0);
  tpxm::chan_list_rec& c = st.chan[2];
  for (uint32_t k = 0; k <= tpxm::kListBlock; ++k)
    ASSERT_EQ(tpxm::append_list_entry(0, 2, &c, 1, 1, false, k == 0 ? 1ull << 40 : 3, 0, 7), 0);
  ASSERT_NE(c.diff_file, nullptr);
  ASSERT_NE(c.adc_file, nullptr);
  ASSERT_NE(c.long_dist, nullptr);
  ASSERT_EQ(tpxm::append_list_entry(0, 11, &st.chan[11], 0, 1, false, 5, 0, 0), 0);  // a marker
  tpxm::free_photon_state();
  EXPECT_EQ(st.chan, nullptr);
  EXPECT_EQ(st.used_chan, nullptr);
  EXPECT_EQ(st.portions, nullptr);
}

}  // namespace
}  // namespace tpxm_test
