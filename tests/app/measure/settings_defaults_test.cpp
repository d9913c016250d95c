// Start values of the scanner, MCS-image and fit records, and the checks that bring a loaded
// scanner or MCS-image record back into range.
#include "app/measure/settings_defaults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/display/window_intervals.h"
#include "app/measure/fit_settings.h"
#include "app/scanner/scanner_records.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

window_intervals windows() {
  window_intervals w{};
  std::memcpy(&w, MIMGpar.window_intervals, sizeof w);
  return w;
}
void set_windows(const window_intervals& w) { std::memcpy(MIMGpar.window_intervals, &w, sizeof w); }
void set_sp(int16_t id, int32_t v) {
  parameter_value p{};
  p.i = v;
  ASSERT_EQ(set_parameter(syst_params, id, p), 0);
}

class SettingsDefaultsTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
  }
  void TearDown() override {
    MeasureTest::TearDown();
  }
};

TEST_F(SettingsDefaultsTest, StartValues) {
  RSXpar.rsx.zoom_factor = 3.0f;
  default_RSXpar();
  EXPECT_EQ(RSXpar.use_scanner, 0);
  EXPECT_EQ(static_cast<uint32_t>(RSXpar.cfx_ctrl), 0x82000u);
  EXPECT_FLOAT_EQ(+RSXpar.rsx.zoom_factor, 3.0f);  // the rest stays as the start cleared it

  default_MIMGpar();
  EXPECT_EQ(MIMGpar.mcs_image_on, 0);
  EXPECT_EQ(MIMGpar.bin_clocks, 1u);
  EXPECT_EQ(MIMGpar.time_bins, 256);
  EXPECT_EQ(MIMGpar.display_options, 38);
  EXPECT_EQ(MIMGpar.bin_width, 0.0f);
  const window_intervals w = windows();
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(w.equal, 1);
  EXPECT_EQ(w.length, 256u);
  EXPECT_EQ(w.win[0].first, 0u);  // one window laid over the whole axis
  EXPECT_EQ(w.win[0].last, 255u);

  FitSettings f{};
  default_FITset(&f);
  EXPECT_EQ(f.fix_mask, 76);
  EXPECT_EQ(f.fit_range, 1.0);
}

// A block of zeros is no scanner in use; a block whose scan-controller record is not one
// (active 2 or -1) is cleared whole; the use flag is limited to 0..1.
TEST_F(SettingsDefaultsTest, ScannerRecordChecks) {
  struct Case {
    int16_t rsx_active;
    int16_t use;
    int16_t use_after;
    bool cleared;
  };
  for (const Case c : {Case{0, 0, 0, false}, Case{1, 5, 1, false}, Case{0, -3, 0, false},
                       Case{2, 1, 0, true}, Case{-1, 1, 0, true}}) {
    SCOPED_TRACE(c.rsx_active);
    RSXpar = RSXparams{};
    RSXpar.use_scanner = c.use;
    RSXpar.cfx_ctrl = 0x1234;
    RSXpar.rsx.active = c.rsx_active;
    verifyRSXpar();
    EXPECT_EQ(RSXpar.use_scanner, c.use_after);
    EXPECT_EQ(RSXpar.cfx_ctrl, c.cleared ? 0 : 0x1234);
  }
}

// The MCS-image checks: the on flag, the bin width's range, a never-set record, the width from
// the internal clock, the windows.
TEST_F(SettingsDefaultsTest, McsImageRecordChecks) {
  simulate(184);
  struct Case {
    const char* what;
    int16_t evt, fifo_image, m116, mcsta;
    int32_t mt_clk;
    int32_t on;
    uint16_t bins;
    uint32_t clocks;
    float width;
    int32_t on_after;
    float width_after;  // < 0: computed from get_MT_clock
    int real = 0;       // real modules (else simulated ones)
  };
  const Case cases[] = {
      {"kept width", 0, 0, 0, 1, 1, 1, 100, 4, 0.5f, 1, 0.5f},
      // a width out of range: four periods of the simulated module's 50 ns
      {"width out of range", 0, 0, 0, 1, 1, 1, 100, 4, 900.0f, 1, 2e-4f},
      {"width too small", 0, 0, 0, 1, 1, 1, 100, 4, 1e-12f, 1, 2e-4f},
      {"no MCS-TA", 0, 0, 0, 0, 1, 1, 100, 4, 0.5f, 0, 0.5f},
      {"on flag limited", 0, 0, 0, 1, 1, 7, 100, 4, 0.5f, 1, 0.5f},
      {"never set, TPX", 0, 0, 0, 1, 1, 0, 0, 9, 0.5f, 0, 5e-5f},
      {"never set, FIFO image", 0, 1, 0, 1, 1, 0, 0, 9, 0.5f, 0, 5e-5f},
      {"never set, 116", 0, 0, 1, 1, 1, 0, 0, 9, 0.5f, 0, 5e-5f},
      {"never set, EVT", 121, 1, 0, 1, 1, 0, 0, 9, 0.5f, 0, 2.5e-5f},
      // real modules: one period of the internal clock by module type
      {"never set, real TPX", 0, 0, 0, 1, 1, 0, 0, 9, 0.5f, 0, 5e-5f, 1},
      {"never set, real FIFO image", 0, 1, 0, 1, 1, 0, 0, 9, 0.5f, 0, 2.5e-5f, 1},
      {"never set, real 116", 0, 0, 1, 1, 1, 0, 0, 9, 0.5f, 0, 2.5e-5f, 1},
      {"width out of range, real FIFO image", 0, 1, 0, 1, 1, 1, 100, 4, 900.0f, 1, 1e-4f, 1},
      {"internal clock, EVT", 121, 0, 0, 1, 0, 0, 100, 4, 0.5f, 0, 1e-4f},
      {"internal clock, TPX", 0, 0, 0, 1, 0, 0, 100, 4, 0.5f, 0, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    evt_module = c.evt;
    hardware = c.real;
    fifo_image_module = c.fifo_image;
    module_116 = c.m116;
    MCSTA_possible = c.mcsta;
    set_sp(SP_MTCLK, c.mt_clk);
    MIMGpar = MIMGparams{};
    MIMGpar.mcs_image_on = c.on;
    MIMGpar.time_bins = c.bins;
    MIMGpar.bin_clocks = c.clocks;
    MIMGpar.bin_width = c.width;
    verifyMIMGpar();
    EXPECT_EQ(MIMGpar.mcs_image_on, c.on_after);
    if (c.bins == 0) {
      EXPECT_EQ(MIMGpar.time_bins, 256);
      EXPECT_EQ(MIMGpar.bin_clocks, 1u);
      EXPECT_EQ(MIMGpar.display_options, 38);
    }
    float expected = c.width_after;
    if (expected < 0) {
      float period = 0;
      get_MT_clock(0, act_mod, nullptr, &period);
      expected = static_cast<float>(static_cast<double>(period) * MIMGpar.bin_clocks * 1000.0);
    }
    EXPECT_FLOAT_EQ(MIMGpar.bin_width, expected);
  }
}

TEST_F(SettingsDefaultsTest, McsImageWindowsLieInsideTheAxis) {
  set_sp(SP_MTCLK, 1);
  MCSTA_possible = 1;
  struct Case {
    int16_t count, equal;
    int16_t count_after, equal_after;
  };
  for (const Case c : {Case{0, 0, 1, 0}, Case{9, 3, 8, 1}, Case{3, -1, 3, 0}}) {
    SCOPED_TRACE(c.count);
    MIMGpar = MIMGparams{};
    MIMGpar.time_bins = 100;
    MIMGpar.bin_width = 1.0f;
    window_intervals w{};
    w.count = c.count;
    w.equal = c.equal;
    w.length = 7;
    for (auto& k : w.win) k = {20, 150};
    w.win[0] = {120, 99};
    set_windows(w);
    verifyMIMGpar();
    const window_intervals v = windows();
    EXPECT_EQ(v.count, c.count_after);
    EXPECT_EQ(v.equal, c.equal_after);
    EXPECT_EQ(v.length, 100u);
    EXPECT_EQ(v.win[0].first, 99u);
    EXPECT_EQ(v.win[0].last, 99u);
    for (int k = 1; k < v.count; ++k) {
      EXPECT_EQ(v.win[k].first, 20u);
      EXPECT_EQ(v.win[k].last, 99u);
    }
    if (v.count < 8) {
      EXPECT_EQ(v.win[v.count].last, 150u);  // windows not in use stay
    }
  }
}

}  // namespace
}  // namespace tpxm_test
