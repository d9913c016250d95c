// Where the library build and the program build of the module library part ways: the EVT-136
// input rates, the restart of an EVT-121 histogram run, the hardware-histogram memory layout and
// the reference channel of EVT photon streams. This file is compiled into the tests of both
// builds; each case tells what either build gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tests/tpxlib/photon_fixture.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/run_control.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {
namespace {

constexpr bool kProgram = tpx::kProgramBuild;

using Rates = std::array<float, 19>;
// A rate record from (element, rate) pairs, every other element 0.
Rates rates(std::initializer_list<std::pair<int, float>> set) {
  Rates r{};
  for (const auto& [at, v] : set) r[static_cast<size_t>(at)] = v;
  return r;
}

constexpr uint32_t kAllInputs = 0xFF000000u;  // status bits 24..31: every counter valid
constexpr uint32_t kSyncSeen = 1u << 23;

struct RatesCase {
  const char* name;
  bool addon;
  float mode, detector_type, mem_bank, sync_div;
  uint32_t status0, status1;  // of the first and the second TDC
  std::array<uint32_t, 8> counts0, counts1;
  Rates library, program;
};

class EvtRatesHw : public HwTest {
 protected:
  void start(bool addon) {
    tpx_sim::ModuleSpec s;
    s.type = 136;
    s.slot = 1;
    s.serial = "A1";
    s.version = 0x0900;
    s.addon_board = addon;
    mod_ = tpx_sim::add_module(s);
    attach();
    // discovery does not probe the add-on board yet: report it as the probe would
    tpx::add_on_hver[0] = addon ? 1 : 0;
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(tpx::tpx_priv[0]->evt_addon, addon ? 136 : 0);
  }
  void restart() {
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
  }
  tpx_sim::VirtualModule mod_;
};

TEST_F(EvtRatesHw, InputPairsOfDitheringTdcs) {
  const std::array<uint32_t, 8> pairs = {11, 13, 0, 23, 31, 37, 41, 43};
  const std::array<uint32_t, 8> sync_odd = {11, 13, 0, 23, 31, 37, 0, 43};
  const std::array<uint32_t, 8> none{};
  const std::vector<RatesCase> cases = {
      // MODE 8 clears the SYNC flag; the program build reads the pair 6-7 as a fourth channel
      {"mode8_addon", true, 8, 2, 2, 1, kAllInputs | kSyncSeen, 0, pairs, none,
       rates({{0, 11}, {1, 23}, {2, 31}, {17, 65}}),
       rates({{0, 11}, {1, 23}, {2, 31}, {3, 41}, {17, 106}})},
      // the hardware-histogram mode: three channels, SYNC from input 7 when input 6 counted 0
      {"mode10_sync_from_odd_input", true, 10, 2, 2, 4, kAllInputs | kSyncSeen, 0, sync_odd, none,
       rates({{0, 11}, {1, 23}, {2, 31}, {16, 172}, {17, 65}}),
       rates({{0, 11}, {1, 23}, {2, 31}, {16, 172}, {17, 65}})},
      // MODE 7 in the program build: the pair 6-7 is channel 3 and the SYNC source
      {"mode7_pair_is_channel_and_sync", true, 7, 2, 2, 1, kAllInputs | kSyncSeen, 0, pairs, none,
       rates({{0, 11}, {1, 23}, {2, 31}, {16, 41}, {17, 65}}),
       rates({{0, 11}, {1, 23}, {2, 31}, {3, 41}, {16, 41}, {17, 106}})},
      {"pairs_with_zero_counts", true, 8, 2, 2, 1, kAllInputs, 0, {0, 0, 0, 7, 9, 0, 0, 0}, none,
       rates({{1, 7}, {2, 9}, {17, 16}}), rates({{1, 7}, {2, 9}, {17, 16}})},
      // the second TDC gives SYNC only when the first left it at 0
      {"second_tdc_sync", true, 7, 6, 6, 1, kAllInputs | kSyncSeen, kAllInputs,
       {1, 0, 2, 0, 3, 0, 0, 0}, {5, 0, 6, 0, 7, 0, 8, 0},
       rates({{0, 1}, {1, 2}, {2, 3}, {8, 5}, {9, 6}, {10, 7}, {16, 8}, {17, 6}, {18, 18}}),
       rates({{0, 1}, {1, 2}, {2, 3}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {16, 8}, {17, 6}, {18, 26}})},
      // without the add-on board: eight single inputs, no SYNC from them; a clear status bit
      // hides its counter, and a count from 2^31 up stays positive
      {"no_addon_eight_inputs", false, 7, 2, 2, 1, (kAllInputs & ~(1u << 27)) | kSyncSeen, 0,
       {0x80000000u, 2, 3, 4, 5, 6, 7, 8}, none,
       rates({{0, 2147483648.0f}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 8},
              {17, 2147483648.0f + 31}}),
       rates({{0, 2147483648.0f}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 8},
              {17, 2147483648.0f + 31}})},
      // without dither the first two inputs: a count and, with the SYNC flag, the SYNC input
      {"no_dither_two_inputs", true, 7, 0, 2, 2, kAllInputs | kSyncSeen, 0, pairs, none,
       rates({{0, 11}, {16, 26}, {17, 11}}), rates({{0, 11}, {16, 26}, {17, 11}})},
  };
  for (const RatesCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    start(c.addon);
    for (const auto& [id, v] : {std::pair{tpx::kParMode, c.mode}, std::pair{tpx::kParMemBank, c.mem_bank},
                                std::pair{tpx::kParDetectorType, c.detector_type},
                                std::pair{tpx::kParSyncFreqDiv, c.sync_div}})
      ASSERT_EQ(TPX_set_parameter(0, id, v), 0) << id;
    for (int t = 0; t < 2; ++t) {
      mod_.tdc[t]->set_ctrl(1, t == 0 ? c.status0 : c.status1);  // status word, byte 0x84
      for (uint32_t i = 0; i < 8; ++i)  // input counters from byte 0xB0
        mod_.tdc[t]->set_ctrl(12 + i, (t == 0 ? c.counts0 : c.counts1)[i]);
    }
    EVTRateValues got{};
    ASSERT_EQ(EVT_read_rates(0, &got), 0);
    const Rates& want = kProgram ? c.program : c.library;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got.rate[i], want[i]) << "element " << i;
  }
}

TEST_F(EvtRatesHw, RefusalsAreKeptAsTheLastError) {
  start(true);
  EVTRateValues r{};
  tpx::tpx_error = 0;
  EXPECT_EQ(EVT_read_rates(8, &r), tpx::kErrModNo);
  EXPECT_EQ(tpx::tpx_error, tpx::kErrModNo);
  EXPECT_EQ(EVT_read_rates(1, &r), tpx::kErrNotActive);
  EXPECT_EQ(tpx::tpx_error, tpx::kErrNotActive);
  tpx::tpx_error = 0;
  EXPECT_EQ(EVT_read_rates(0, nullptr), tpx::kErrArg2);
  EXPECT_EQ(tpx::tpx_error, tpx::kErrArg2);
}

using EvtRatesSim = LibTest;

TEST_F(EvtRatesSim, SimulationGivesAnEmptyRecord) {
  TPX_force_mode(0, 136 | (1 << 12), 1, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParDetectorType, 6), 0);
  EVTRateValues r;
  std::fill(std::begin(r.rate), std::end(r.rate), -1.0f);
  ASSERT_EQ(EVT_read_rates(0, &r), 0);
  for (float v : r.rate) EXPECT_EQ(v, 0.0f);
}

// ---- restart of a paused EVT-121 histogram run ----

class Evt121Restart : public HwTest {
 protected:
  // Bit 1 and bit 0 of each write to the first TDC's control word during a restart.
  std::vector<std::pair<int, int>> restart_writes(float trigger) {
    tpx_sim::ModuleSpec s;
    s.type = 121;
    s.slot = 1;
    s.serial = "A1";
    s.version = 0x0902;  // the hardware-histogram firmware
    tpx_sim::VirtualModule m = tpx_sim::add_module(s);
    attach();
    EXPECT_EQ(init_hardware(), 0);
    EXPECT_EQ(tpx::tpx_priv[0]->evt_hist, 121);
    EXPECT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 2), 0);
    EXPECT_EQ(TPX_set_parameter(0, tpx::kParStopOnTime, 0), 0);
    EXPECT_EQ(TPX_set_parameter(0, tpx::kParTrigger, trigger), 0);
    EXPECT_EQ(TPX_start_measurement(0), 0);
    EXPECT_EQ(TPX_pause_measurement(0), 1);
    m.tdc[0]->set_ctrl(2, m.tdc[0]->ctrl(2) & ~2u);  // the start bit clear before the restart
    const size_t from = m.tdc[0]->writes().size();
    EXPECT_EQ(TPX_restart_measurement(0), 0);
    std::vector<std::pair<int, int>> out;
    const auto& w = m.tdc[0]->writes();
    for (size_t i = from; i < w.size(); ++i)
      if (w[i].first == 32 + 2) out.emplace_back((w[i].second >> 1) & 1, w[i].second & 1);
    return out;
  }
};

TEST_F(Evt121Restart, StartBitAroundTheReEnable) {
  using W = std::vector<std::pair<int, int>>;
  // program build: set before the TDC runs again, cleared after, set again without a trigger
  const W program = {{1, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 1}};
  // library build: the bit pulsed once the TDC runs
  const W library = {{0, 0}, {0, 1}, {1, 1}, {0, 1}};
  EXPECT_EQ(restart_writes(0), kProgram ? program : library);
}

TEST_F(Evt121Restart, StartBitWithATrigger) {
  using W = std::vector<std::pair<int, int>>;
  const W program = {{1, 0}, {1, 0}, {1, 1}, {0, 1}};
  const W library = {{0, 0}, {0, 1}};
  EXPECT_EQ(restart_writes(2), kProgram ? program : library);
}

// ---- memory layout of the EVT-136 hardware-histogram modes ----

class Evt136Memory : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    TPX_force_mode(0, 136 | (1 << 12), 1, 0, 0);  // with the add-on board
    ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
    ASSERT_EQ(TPX_set_parameter(0, tpx::kParMode, 10), 0);
  }
};

TEST_F(Evt136Memory, ResolutionRuleAndLayout) {
  TPXMemConfig mc{};
  ASSERT_EQ(TPX_configure_memory(0, 12, 0, &mc), 0);
  const int32_t mem_size = tpx::tpx_priv[0]->mem_size;
  EXPECT_EQ(mc.block_length, 4096);
  EXPECT_EQ(mc.frames_per_page, 1);
  if (kProgram) {
    EXPECT_EQ(mc.blocks_per_frame, 6);
    EXPECT_EQ(mc.max_block_no, mem_size / 4096);
    EXPECT_EQ(mc.max_page, mem_size / 4096 / 6);
  } else {
    EXPECT_EQ(mc.blocks_per_frame, 20);
    EXPECT_EQ(mc.max_block_no, 20);
    EXPECT_EQ(mc.max_page, 1);
  }
  for (const int16_t adc : {int16_t(18), int16_t(13), int16_t(15)}) {
    SCOPED_TRACE(adc);
    tpx::tpx_error = 0;
    EXPECT_EQ(TPX_configure_memory(0, adc, 0, &mc), tpx::kErrArg2);
    EXPECT_EQ(tpx::tpx_error, tpx::kErrArg2);
  }
  EXPECT_EQ(TPX_configure_memory(0, 16, 0, &mc), kProgram ? 0 : tpx::kErrArg2);
}

TEST_F(Evt136Memory, BlockNumbersNameTdcAndChannel) {
  ASSERT_EQ(TPX_configure_memory(0, 8, 0, nullptr), 0);
  std::vector<uint16_t> buf(2 * 256);
  const struct {
    int32_t block;
    int16_t want;
  } cases[] = {{0, tpx::kErrArg2},  {1, tpx::kErrArg2},  {10, tpx::kErrArg2}, {11, tpx::kErrArg2},
               {20, tpx::kErrArg2}, {-1, tpx::kErrArg2}, {2, 0},              {9, 0},
               {12, 0},             {19, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(TPX_read_block(0, c.block, 0, 0, 0, -1, buf.data()), c.want);
  }
}

// ---- the reference channel of EVT photon streams ----

using RefChannel = PhotonTest;

TEST_F(RefChannel, MarkersOnlyFromStreamsThatDeclareTheChannel) {
  // the simulated module's special-channel setting makes channel 20 the reference channel
  const std::vector<photon_test::Event> events = {
      {100, 0, 1, false, false, 0}, {200, 0, 20, false, false, 0}, {300, 0, 7, false, false, 0},
      {400, 0, 20, false, false, 0}};
  std::string bytes;
  photon_test::put32(bytes, 0xC1000000u | 250);
  bytes += photon_test::encode_evt(events);
  const std::string path = put_file("ref.tpx", bytes);
  using photon_test::Photon;
  const Photon p1{100, 0, 1, 0}, r1{200, 0, 20, 0x8000}, p7{300, 0, 7, 0}, r2{400, 0, 20, 0x8000};
  const Photon q1{200, 0, 20, 0}, q2{400, 0, 20, 0};  // reference words read as photons
  const struct {
    const char* name;
    int16_t stream_type, what;
    std::vector<Photon> library, program;
    uint32_t library_photons, program_photons;
  } cases[] = {
      {"undeclared_photons_and_markers", 0x1, 0x21, {p1, r1, p7, r2}, {p1, q1, p7, q2}, 2, 4},
      {"undeclared_photons", 0x1, 0x01, {p1, p7}, {p1, q1, p7, q2}, 2, 4},
      {"declared_markers_only", 0x81, 0x20, {r1, r2}, {r1, r2}, 0, 0},
      {"declared_both", 0x81, 0x21, {p1, r1, p7, r2}, {p1, r1, p7, r2}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int16_t h = open(8, path, c.stream_type, c.what);
    ASSERT_GE(h, 0);
    EXPECT_EQ(drain(h), kProgram ? c.program : c.library);
    const TPXPhotStreamInfo i = info(h);
    EXPECT_EQ(i.photon_count, kProgram ? c.program_photons : c.library_photons);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

}  // namespace
}  // namespace tpx_test
