// Rates, SYNC and scan-clock states, and the decoding of compressed rate counts.
#include <gtest/gtest.h>

#include <array>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/run_control.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_errors.h"

namespace {

constexpr int16_t kRatesNotReady = -30;

TEST(RateCount, DecodesEachRangeOfTheCompressedCount) {
  // A word below 256 stands for itself; from 256, 1024, 4096 and 16384 on, a unit is worth 4, 16,
  // 64 and 256, and the sum is scaled by 20. So 1023 is 255 + 768 x 4 = 3327 and 1024 is 3327 + 16
  // = 3343, both times 20.
  const struct {
    uint16_t word;
    uint32_t count;
  } kCases[] = {
      {0, 0},
      {1, 20},
      {255, 5100},               // last of the linear range
      {256, 5180},               // first step of 4
      {1023, 20 * 3327},         // last of steps of 4
      {1024, 20 * 3343},         // first step of 16
      {4095, 20 * 52479},
      {4096, 20 * 52543},        // first step of 64
      {16383, 20 * 838911},
      {16384, 20 * 839167},      // first step of 256
      {0xFFFF, 268436460},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(tpx::decode_rate_count(c.word), c.count);
  }
}

class Tpx114Rates : public tpx_test::HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    mod_ = add(114, 0, 1, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
  }
  tpx_sim::VirtualModule mod_;
};

TEST_F(Tpx114Rates, FourCallsMeasureTheFourInputsInTurn) {
  ASSERT_EQ(TPX_clear_rates(0), 0);
  EXPECT_EQ(mod_.regs->reg(0x1C) & 0x3, 0);
  rate_values r{-1, -1, -1, -1};
  // counting has not ended: no input is taken and the cycle does not move
  EXPECT_EQ(TPX_read_rates(0, &r), kRatesNotReady);
  EXPECT_EQ(mod_.regs->reg(0x1C) & 0x3, 0);
  // The test sets the end-of-count flag 0x80 itself. With it set, a read takes one input and moves
  // the selection in bits 0 and 1 on: 1, 2, 3, and back to 0 with the fourth read, which also
  // fills the record.
  mod_.regs->set_reg(0x1C, static_cast<uint16_t>(mod_.regs->reg(0x1C) | 0x80));
  mod_.regs->set_rate_words({100, 300, 1100, 5000});
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(TPX_read_rates(0, &r), kRatesNotReady);
    EXPECT_EQ(mod_.regs->reg(0x1C) & 0x3, k);
    EXPECT_EQ(r.sync_rate, -1.0f);  // the record is filled only at the end of the cycle
  }
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(mod_.regs->reg(0x1C) & 0x3, 0);
  // The words decode as in the table above, with a further factor of 16 for SYNC and 2 for CFD:
  // 100 gives 16 x 2000 = 32000, and 300 gives 255 + 45 x 4 = 435, so 2 x 20 x 435 = 17400.
  EXPECT_EQ(r.sync_rate, 16.0f * 2000.0f);
  EXPECT_EQ(r.cfd_rate, 2.0f * 20.0f * 435.0f);
  EXPECT_EQ(r.tac_rate, 20.0f * 4559.0f);
  EXPECT_EQ(r.adc_rate, 20.0f * 110399.0f);
  // the next cycle starts again with SYNC
  EXPECT_EQ(TPX_read_rates(0, &r), kRatesNotReady);
}

class SimStatus : public tpx_test::LibTest {
 protected:
  void init(int type) {
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  plat::clock::FakeClock clock_{100.0};
};

TEST_F(SimStatus, RatesFollowTheSimulatedSyncWithinItsBounds) {
  init(184);
  // The bounds lie close to the starting SYNC rate of 500000, so the few reads below reach them:
  // the rate moves by 5000 a read up to 510000, is held there once while the step changes sign,
  // and then falls to 505000.
  priv().sim_sync_max = 510000.0f;
  priv().sim_tac_max = 300000.0f;
  priv().sim_adc_max = 100000.0f;
  ASSERT_EQ(TPX_clear_rates(0), 0);
  int16_t sync = -1;
  ASSERT_EQ(TPX_get_sync_state(0, &sync), 0);
  EXPECT_EQ(sync, 1);  // 500000 / 100000 = 5, two bits kept
  rate_values r{};
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 505000.0f);
  EXPECT_FLOAT_EQ(r.cfd_rate, 0.9f * 505000.0f);
  EXPECT_EQ(r.tac_rate, 300000.0f);  // held to its bound
  EXPECT_EQ(r.adc_rate, 100000.0f);
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 510000.0f);
  ASSERT_EQ(TPX_read_rates(0, &r), 0);  // past the bound the step turns back
  EXPECT_EQ(r.sync_rate, 510000.0f);
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 505000.0f);
}

TEST_F(SimStatus, Tpx114SimulationUpdatesOncePerSecond) {
  init(114);
  priv().sim_sync_max = 1e6f;
  priv().sim_tac_max = priv().sim_adc_max = 1e6f;
  ASSERT_EQ(TPX_clear_rates(0), 0);
  rate_values r{};
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 505000.0f);
  // Half a second after the first read the rate has not moved; at 1.1 s it takes one step of 5000.
  // The TPX-184 above steps at each read without the clock moving.
  clock_.advance(0.5);
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 505000.0f);
  clock_.advance(0.6);
  ASSERT_EQ(TPX_read_rates(0, &r), 0);
  EXPECT_EQ(r.sync_rate, 510000.0f);
}

TEST_F(SimStatus, ScanClocksOnlyInScanModes) {
  init(184);
  int16_t st = -1;
  EXPECT_EQ(TPX_get_scan_clk_state(0, &st), tpx::kErrNotAvailable);
  // The refused call has replaced the -1 with 0, so no stale state is left with the caller.
  EXPECT_EQ(st, 0);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMode, 2), 0);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParPixelClock, 0), 0);
  ASSERT_EQ(TPX_get_scan_clk_state(0, &st), 0);
  EXPECT_EQ(st, 6);  // line and frame clocks, no pixel clock
}

TEST_F(SimStatus, StatusFlagsClearInSimulation) {
  init(184);
  // Written without a run, so the clear is seen alone: 0x0328 less 0x0008 is 0x0320.
  priv().state_flags = 0x0328;
  ASSERT_EQ(TPX_clear_status_flags(0, 0x0008), 0);
  int16_t s = 0;
  ASSERT_EQ(TPX_test_state(0, &s), 0);
  EXPECT_EQ(s, 0x0320);
}

TEST_F(SimStatus, EvtRatesOnlyOnTheEvt136) {
  init(184);
  EVTRateValues r{};
  EXPECT_EQ(EVT_read_rates(0, &r), tpx::kErrNotAvailable);
  EXPECT_EQ(tpx::tpx_error, tpx::kErrNotAvailable);
}

TEST_F(SimStatus, Evt136RatesAreZeroAndItsTpxRatesRefused) {
  init(136);
  EVTRateValues r;
  // A value that has to be overwritten: a call that returned 0 without filling the record would
  // leave the 7 behind.
  r.rate[5] = 7.0f;
  ASSERT_EQ(EVT_read_rates(0, &r), 0);
  for (float v : r.rate) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(EVT_read_rates(0, nullptr), tpx::kErrArg2);
  rate_values t{};
  EXPECT_EQ(TPX_read_rates(0, &t), tpx::kErrNotAvailable);
}

TEST_F(SimStatus, EvtStartRunsTheEnabledTdcs) {
  init(136);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  // The simulated start keeps the same mask of TDCs in running as the start on the virtual module
  // does, 6 for both.
  EXPECT_EQ(priv().running, 6);
  int16_t s = 0;
  ASSERT_EQ(TPX_test_state(0, &s), 0);
  EXPECT_EQ(s & 0x4080, 0x4080);
}

}  // namespace
