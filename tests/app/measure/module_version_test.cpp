// The macro-time clock of a module and the firmware variants of simulated EVT modules: the
// clock table over real and simulated modules, SYNC rates and MCS-image settings; variant
// switches through the module library in simulation with their flags, overflow base, memory
// layout and time parameters.
#include "app/measure/module_version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_tables.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using tpxm::MIMGpar;

// Program state after load, parameter sets built, the module library loaded on an empty
// simulated bus.
class ModuleClockTest : public ParamSetsTest {
 protected:
  void SetUp() override {
    ParamSetsTest::SetUp();
    tpxm::measure_state_reset();
    tpxm::data_file_state_reset();
    tpxm::rate_display_reset();
    tpxm::settings_records_reset();
    tpxm::module_version_reset();
    tpxm::memory_config_reset();
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::library_attach();
  }
  void TearDown() override {
    tpx::close();
    tpx::library_detach();
    ParamSetsTest::TearDown();
  }
  // Initialises the module library in simulation of `type`.
  void simulate(int16_t type) {
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = " + std::to_string(type) +
                                   "\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n");
    std::string p = path;
    ASSERT_EQ(TPX_init(p.data()), 0);
  }
  // The memory configuration derives block_length from the library's answer: a mark tells
  // whether it ran since.
  static void mark_layout() { tpxm::block_length = -1; }
  static bool layout_configured() { return tpxm::block_length != -1; }
  static float sp(int16_t id) { return tpxm::read_parameter(tpxm::syst_params, id).f; }
  static void set_sp(int16_t id, float v) {
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, value_of(v)), 0);
  }

  qd_test::TempDir dir_;
};

struct ClockCase {
  const char* name;
  int hardware;
  int mt_clk;
  int mod_no;
  int16_t type;
  float sync;          // preset SYNC rate of the module's slot
  float bin_width;     // MCS-image settings
  uint32_t bin_clocks;
  uint32_t word;       // results
  float period;
  float bin_width_after;
  int16_t fifo_image = 0, m116 = 0, from_file = 0;
  int syn_fd = 2;
  int16_t evt = 0;
};

TEST_F(ModuleClockTest, ClockWordAndPeriod) {
  const ClockCase cases[] = {
      // SYNC 80 MHz divided by 4: 20 MHz
      {"sync_80mhz_div4", 1, 3, 0, 164, 80e6f, 0.05f, 1000, 500, 50e-9f, 0.05f},
      {"sync_type_184_divider", 1, 3, 0, 184, 80e6f, 0.05f, 1000, 500, 200e-9f, 0.05f, 0, 0, 0, 4},
      {"second_tdc_takes_its_module", 1, 1, 5, 136, 20e6f, 0.05f, 1000, 500, 50e-9f, 0.05f},
      // no SYNC rate (the rates cannot be read): the MCS-image clock of 12.5 ns
      {"no_sync_mcs_clock", 1, 1, 0, 164, 0, 0.0125f, 1000, 125, 12.5e-9f, 0.0125f},
      {"no_sync_mcs_clock_below_2ns", 1, 2, 0, 164, 0, 1.5e-6f, 1, 500, 50e-9f, 1.5e-6f},
      {"internal_clock", 1, 0, 0, 164, 80e6f, 0.0125f, 1000, 500, 50e-9f, 0.0125f},
      {"internal_clock_fifo_image", 1, 0, 0, 184, 0, 0.0125f, 1000, 250, 25e-9f, 0.0125f, 1},
      {"internal_clock_116", 1, 0, 0, 116, 0, 0.0125f, 1000, 250, 25e-9f, 0.0125f, 0, 1},
      {"clock_from_file", 1, 3, 0, 164, 80e6f, 0.0333f, 1000, 333, 33.3e-9f, 0.0333f, 0, 0, 1},
      // simulated modules: the tick of the simulated records, whatever the record or SYNC say
      {"simulation_tpx", 0, 3, 0, 184, 80e6f, 0.0333f, 1000, 500, 50e-9f, 0.0333f},
      {"simulation_fifo_image", 0, 0, 0, 184, 0, 1.0f, 1, 500, 50e-9f, 1.0f, 1},
      {"simulation_evt", 0, 0, 4, 121, 0, 1.0f, 1, 250, 25e-9f, 1.0f, 1, 0, 0, 2, 121},
      {"simulation_clock_from_file", 0, 3, 0, 184, 80e6f, 0.0333f, 1000, 333, 33.3e-9f, 0.0333f,
       0, 0, 1},
      // a clock from the record: 25 ps per clock, the width taken as seconds, 25 ns
      {"width_in_seconds", 0, 0, 0, 184, 0, 0.000025f, 1000, 250, 25e-9f, 0.025f, 0, 0, 1},
      // 0.1 ps per clock: the width becomes 25 ns per clock, the period only 0.1 ns
      {"width_far_too_small", 0, 0, 0, 184, 0, 0.0000001f, 1000, 1, 0.1e-9f, 0.025f, 0, 0, 1},
      // a record never checked: the internal clock, the record as it was
      {"bin_clocks_0", 0, 0, 0, 184, 0, 0.05f, 0, 500, 50e-9f, 0.05f, 0, 0, 1},
      {"bin_clocks_0_116", 0, 0, 0, 116, 0, 0.05f, 0, 250, 25e-9f, 0.05f, 0, 1, 1},
      {"bin_width_0", 0, 0, 0, 184, 0, 0, 1000, 500, 50e-9f, 0, 0, 0, 1},
      {"bin_width_0_real_sync", 1, 1, 0, 164, 40e6f, 0, 1000, 250, 25e-9f, 0},
      {"bin_width_negative", 0, 0, 0, 184, 0, -0.05f, 1000, 250, 25e-9f, -0.05f, 1, 0, 1},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::hardware = c.hardware;
    tpxm::module_type = c.type;
    tpxm::fifo_image_module = c.fifo_image;
    tpxm::module_116 = c.m116;
    tpxm::MT_clock_from_file = c.from_file;
    tpxm::evt_module = c.evt;
    tpxm::rate_display_reset();
    tpxm::rates[static_cast<size_t>(c.mod_no % 4)].sync_rate = c.sync;
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, tpxm::SP_SYN_FD, value_of<int32_t>(c.syn_fd)), 0);
    MIMGpar.bin_width = c.bin_width;
    MIMGpar.bin_clocks = c.bin_clocks;
    uint32_t word = 0;
    float period = 0;
    tpxm::get_MT_clock(c.mt_clk, c.mod_no, &word, &period);
    EXPECT_EQ(word, c.word);
    EXPECT_NEAR(period, c.period, c.period * 1e-5);
    EXPECT_FLOAT_EQ(MIMGpar.bin_width, c.bin_width_after);
  }
}

TEST_F(ModuleClockTest, EitherResultMayBeLeftOut) {
  tpxm::MT_clock_from_file = 1;
  MIMGpar.bin_width = 0.000025f;
  MIMGpar.bin_clocks = 1000;
  tpxm::get_MT_clock(0, 0, nullptr, nullptr);
  EXPECT_FLOAT_EQ(MIMGpar.bin_width, 0.025f);  // the record is mended all the same
  uint32_t word = 0;
  tpxm::get_MT_clock(0, 0, &word, nullptr);
  EXPECT_EQ(word, 250u);
  float period = 0;
  tpxm::get_MT_clock(0, 0, nullptr, &period);
  EXPECT_FLOAT_EQ(period, 25e-9f);
}

// A module whose last rates show no SYNC has them read anew; the rates read stay for the display.
TEST_F(ModuleClockTest, SyncRateReadWhenNoneIsKnown) {
  simulate(184);
  tpxm::hardware = 1;
  tpxm::module_type = 164;
  MIMGpar.bin_width = 0.0125f;
  MIMGpar.bin_clocks = 1000;
  uint32_t word = 0;
  float period = 0;
  tpxm::get_MT_clock(1, 0, &word, &period);
  const float sync = tpxm::rates[0].sync_rate;
  ASSERT_GT(sync, 0.0f);
  EXPECT_FLOAT_EQ(period, 1.0f / sync);
  EXPECT_EQ(word, static_cast<uint32_t>(std::lround(1e10 / static_cast<double>(sync))));
}

// ---- firmware variants of a simulated EVT module ----

class ModuleVersionTest : public ModuleClockTest {
 protected:
  void simulate_evt(int16_t type) {
    simulate(type);
    tpxm::evt_module = type;
    tpxm::module_type = type;
    set_sp(tpxm::SP_TAC_R, 1e-5f);
    set_sp(tpxm::SP_TAC_TC, 1e-9f);
  }
  static float module_par(int16_t id) {
    float v = -1;
    EXPECT_EQ(TPX_get_parameter(0, id, &v), 0);
    return v;
  }
  // The module's TAC range in seconds, as the module keeps it.
  static float module_range() { return module_par(8) * 1e-9f; }
};

TEST_F(ModuleVersionTest, Evt121VariantsSetTheirFlags) {
  simulate_evt(121);
  const struct {
    int version;
    uint16_t fpga;
    int16_t dither, active, hard_hist, mod_version;
    uint32_t ov_base;
    float tac_r;  // SP_TAC_R after the switch
  } steps[] = {
      {1, 0x901, 1, 1, 0, 1, 9953280, 2.5e-6f},  // dither: a quarter of the range
      {0, 0x106, 0, 0, 0, 0, 4976640, 1e-5f},    // back: four times again
      {2, 0x902, 0, 0, 1, 2, 4976640, 4e-5f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.version);
    mark_layout();
    tpxm::set_module_version(0, s.version);
    EXPECT_EQ(tpxm::fpga_version[0], s.fpga);
    EXPECT_EQ(tpxm::evt_dither, s.dither);
    EXPECT_EQ(tpxm::evt_dither_active, s.active);
    EXPECT_EQ(tpxm::evt_hard_hist, s.hard_hist);
    EXPECT_EQ(tpxm::mod_version, s.mod_version);
    EXPECT_EQ(tpxm::ov_base, s.ov_base);
    EXPECT_TRUE(layout_configured());
    EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_EH), module_par(26));
    EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), s.tac_r);
    // the module's range follows to its own bin grid (one bin of a block with the histogram)
    if (s.hard_hist == 0) {
      EXPECT_NEAR(module_range(), s.tac_r, s.tac_r * 0.05f);
    }
    EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_TC), 1e-9f);  // no measurement runs
  }
  EXPECT_FLOAT_EQ(module_par(26), 41.1525f);  // the hardware-histogram variant's bin width
}

TEST_F(ModuleVersionTest, RepeatedVariantChangesNothing) {
  simulate_evt(121);
  tpxm::set_module_version(0, 1);
  ASSERT_EQ(tpxm::mod_version, 1);
  set_sp(tpxm::SP_TAC_EH, 100.0f);
  mark_layout();
  tpxm::set_module_version(0, 1);
  EXPECT_FALSE(layout_configured());
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 2.5e-6f);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_EH), 100.0f);
  EXPECT_EQ(tpxm::ov_base, 9953280u);
}

TEST_F(ModuleVersionTest, RunningMeasurementScalesTheTimeChannel) {
  simulate_evt(121);
  tpxm::measure_in_progress = 1;
  tpxm::set_module_version(0, 1);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_TC), 0.25e-9f);
  tpxm::set_module_version(0, 0);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_TC), 1e-9f);
}

// From a loaded file: the variant of the file, and the range of the file kept.
TEST_F(ModuleVersionTest, VariantFromTheLoadedFileKeepsItsRange) {
  simulate_evt(121);
  tpxm::file_mod_ver = 1;
  tpxm::set_module_version(0, -1);
  EXPECT_EQ(tpxm::mod_version, 1);
  EXPECT_EQ(tpxm::evt_dither_active, 1);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 1e-5f);
  EXPECT_NEAR(module_range(), 1e-5f, 0.05e-5f);
  mark_layout();
  tpxm::set_module_version(0, -1);  // the same file again
  EXPECT_FALSE(layout_configured());
}

TEST_F(ModuleVersionTest, Evt136WithTheAddOnBoard) {
  simulate_evt(136);
  ASSERT_EQ(TPX_set_parameter(0, 51, 2.0f), 0);  // the first TDC dithers
  tpxm::set_module_version(0, 1);
  EXPECT_EQ(tpxm::add_on_ver[0], 1);
  EXPECT_EQ(tpxm::evt_dither, 136);
  EXPECT_EQ(tpxm::evt_hard_hist, 136);
  EXPECT_EQ(tpxm::mod_version, 3);
  const int detector = static_cast<int>(module_par(51));
  ASSERT_NE(detector & 6, 0);
  EXPECT_EQ(tpxm::evt_dither_active, 1);
  EXPECT_EQ(tpxm::ov_base, 9953280u);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 2.5e-6f);

  tpxm::set_module_version(0, 0);  // the board taken away
  EXPECT_EQ(tpxm::add_on_ver[0], 0);
  EXPECT_EQ(tpxm::evt_dither, 0);
  EXPECT_EQ(tpxm::evt_hard_hist, 0);
  EXPECT_EQ(tpxm::mod_version, 0);
  EXPECT_EQ(tpxm::evt_dither_active, 0);
  EXPECT_EQ(tpxm::ov_base, 4976640u);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 1e-5f);
}

TEST_F(ModuleVersionTest, Evt136WithoutDitherBitsIsNotDithering) {
  simulate_evt(136);
  ASSERT_EQ(TPX_set_parameter(0, 51, 0.0f), 0);
  tpxm::set_module_version(0, 1);
  EXPECT_EQ(tpxm::mod_version, 3);
  EXPECT_EQ(tpxm::evt_dither_active, 0);
  EXPECT_EQ(tpxm::ov_base, 4976640u);
  EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 4e-5f);
}

// TPX modules, real modules and variants no module has: nothing changes, the library included.
TEST_F(ModuleVersionTest, CallsThatChangeNothing) {
  const struct {
    const char* name;
    int16_t type;
    int16_t evt;
    int hardware;
    int mod_no;
    int version;
    int file_version;
  } cases[] = {
      {"tpx_module", 184, 0, 0, 0, 1, 0},
      {"real_module", 121, 121, 1, 0, 1, 0},
      {"variant_beyond_3", 121, 121, 0, 0, 4, 0},
      {"file_variant_beyond_3", 121, 121, 0, 0, -1, 7},
      {"module_outside_0_3", 121, 121, 0, 4, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tpx::close();
    simulate_evt(c.type);
    tpxm::evt_module = c.evt;
    tpxm::hardware = c.hardware;
    tpxm::file_mod_ver = c.file_version;
    const uint16_t before = tpx::FPGA_ver[0];
    mark_layout();
    tpxm::set_module_version(c.mod_no, c.version);
    EXPECT_EQ(tpxm::mod_version, 0);
    EXPECT_EQ(tpxm::fpga_version[0], 0);
    EXPECT_EQ(tpx::FPGA_ver[0], before);
    EXPECT_EQ(tpx::force.evt_variant, 0);
    EXPECT_FALSE(layout_configured());
    EXPECT_FLOAT_EQ(sp(tpxm::SP_TAC_R), 1e-5f);
  }
}

}  // namespace
}  // namespace tpxm_test
