// EVT parameter setting in the program build, on virtual EVT-136 and EVT-121 modules in
// hardware mode: bin width and dither of the add-on board, the trigger bit, the configuration
// bits per MODE, the enable mask of the selected inputs, the ADC resolution and reading a block
// of 65536 points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/run_control.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {
namespace {

// Register indices of a TDC block as the virtual module logs them.
constexpr uint32_t kBinWord = 4;       // data 4, byte 0x10
constexpr uint32_t kCtrlWord = 32 + 2;  // byte 0x88
constexpr uint32_t kCfgWord = 32 + 9;   // byte 0xA4
constexpr int16_t kParTacEnableHold = 26, kParAdcResolution = 13, kParChanEnable = 53;

constexpr float kBinStd = 82.305f, kBinFine = 41.1525f;

class EvtParamsHw : public HwTest {
 protected:
  void start(int16_t type, bool addon = true, uint16_t version = 0x0900) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = 1;
    s.serial = "A1";
    s.version = version;
    s.addon_board = addon;
    mod_ = tpx_sim::add_module(s);
    attach();
    // discovery does not probe the add-on board yet: report it as the probe would
    if (type == 136) tpx::add_on_hver[0] = addon ? 1 : 0;
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_get_init_status(0), 0);
  }
  void set(int16_t id, float v) { ASSERT_EQ(TPX_set_parameter(0, id, v), 0) << id; }
  float get(int16_t id) {
    float v = -1;
    EXPECT_EQ(TPX_get_parameter(0, id, &v), 0);
    return v;
  }
  uint32_t cfg(int tdc) const { return mod_.tdc[tdc]->ctrl(9); }
  uint32_t ctrl(int tdc) const { return mod_.tdc[tdc]->ctrl(2); }
  // Writes of TDC `tdc` from position `from` of its log to the bin-width and control words,
  // as "bin=<value>" and "ctl5=<bit 5>".
  std::vector<std::string> bin_writes(int tdc, size_t from) const {
    std::vector<std::string> out;
    const auto& w = mod_.tdc[tdc]->writes();
    for (size_t i = from; i < w.size(); ++i) {
      char text[32];
      if (w[i].first == kBinWord)
        std::snprintf(text, sizeof text, "bin=%#x", w[i].second);
      else if (w[i].first == kCtrlWord)
        std::snprintf(text, sizeof text, "ctl5=%u", (w[i].second >> 5) & 1);
      else
        continue;
      out.emplace_back(text);
    }
    return out;
  }
  size_t log_size(int tdc) const { return mod_.tdc[tdc]->writes().size(); }

  tpx_sim::VirtualModule mod_;
};

// The part of `writes` around the bin-width write: the control write before it, the write
// itself and the control write after it.
std::vector<std::string> around_bin_write(const std::vector<std::string>& writes) {
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].rfind("bin=", 0) != 0) continue;
    std::vector<std::string> out;
    if (i > 0) out.push_back(writes[i - 1]);
    out.push_back(writes[i]);
    if (i + 1 < writes.size()) out.push_back(writes[i + 1]);
    return out;
  }
  return {};
}

TEST_F(EvtParamsHw, DitherBitsOfTheAddOnBoardAgreeAndMoveTheBinWidth) {
  start(136);
  set(tpx::kParMode, 8);
  set(tpx::kParRateCountTime, 1);
  set(tpx::kParDetectorType, 0);
  ASSERT_EQ(get(kParTacEnableHold), kBinStd);
  const struct {
    float value;
    float stored;
    float bin;
    const char* word;
    uint32_t dither_bit;
  } steps[] = {
      {2, 6, kBinFine, "bin=0x64000ff", 0x400},  // bit 1 alone: both TDCs dither
      {4, 0, kBinStd, "bin=0x640007f", 0},       // bit 2 alone: neither
      {6, 6, kBinFine, "bin=0x64000ff", 0x400},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    const size_t from0 = log_size(0), from1 = log_size(1);
    set(tpx::kParDetectorType, s.value);
    EXPECT_EQ(get(tpx::kParDetectorType), s.stored);
    EXPECT_EQ(get(kParTacEnableHold), s.bin);
    // rate counting paused around the new width, in each TDC
    const std::vector<std::string> want = {"ctl5=0", s.word, "ctl5=1"};
    EXPECT_EQ(around_bin_write(bin_writes(0, from0)), want);
    EXPECT_EQ(around_bin_write(bin_writes(1, from1)), want);
    EXPECT_EQ(cfg(0) & 0x400, s.dither_bit);
    EXPECT_EQ(cfg(1) & 0x400, s.dither_bit);
  }
  // the same bits again: the bin width stays, nothing is written to the bin-width words
  const size_t from0 = log_size(0);
  set(tpx::kParDetectorType, 6);
  for (const std::string& w : bin_writes(0, from0)) EXPECT_EQ(w.rfind("bin=", 0), std::string::npos) << w;
}

TEST_F(EvtParamsHw, BinWidthWithoutRateCountingWritesOnlyTheWidth) {
  start(136);
  set(tpx::kParMode, 8);
  set(tpx::kParDetectorType, 0);
  set(tpx::kParRateCountTime, 0);
  const size_t from = log_size(0);
  set(tpx::kParDetectorType, 2);
  EXPECT_EQ(get(kParTacEnableHold), kBinFine);
  const std::vector<std::string> writes = bin_writes(0, from);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "bin=0x64000ff");
  for (const std::string& w : writes) EXPECT_EQ(w.rfind("ctl5=1", 0), std::string::npos) << w;
}

TEST_F(EvtParamsHw, BinWidthOfAModuleWithoutTheAddOnBoardIsFixed) {
  start(136, false);
  ASSERT_EQ(tpx::tpx_priv[0]->evt_addon, 0);
  const size_t from = log_size(0);
  for (const float v : {41.1525f, 100.0f, 0.0f, 82.305f}) {
    SCOPED_TRACE(v);
    set(kParTacEnableHold, v);
    EXPECT_EQ(get(kParTacEnableHold), kBinStd);
  }
  set(tpx::kParDetectorType, 2);
  EXPECT_EQ(get(kParTacEnableHold), kBinStd);
  EXPECT_TRUE(around_bin_write(bin_writes(0, from)).empty());
}

TEST_F(EvtParamsHw, TriggerSetsBitsEightAndTwelve) {
  start(136);
  for (int t = 0; t < 2; ++t) mod_.tdc[t]->set_ctrl(2, ctrl(t) | 0x1000);  // left from before
  const struct {
    float trigger;
    uint32_t bits;  // of 0x1100
  } cases[] = {
      {0, 0x0000},    // no trigger: bit 12 cleared
      {2, 0x1100},
      {1, 0x1000},
      {0x102, 0x1100},
      {0, 0x0100},    // bit 8 stays as the last trigger left it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    set(tpx::kParTrigger, c.trigger);
    EXPECT_EQ(ctrl(0) & 0x1100, c.bits);
    EXPECT_EQ(ctrl(1) & 0x1100, c.bits);
  }
}

TEST_F(EvtParamsHw, TriggerOfAnEvt121LeavesBitTwelve) {
  start(121);
  for (const float t : {0.0f, 2.0f}) {
    set(tpx::kParTrigger, t);
    EXPECT_EQ(ctrl(0) & 0x1000, 0u);
  }
  EXPECT_EQ(ctrl(0) & 0x100, 0x100u);
}

TEST_F(EvtParamsHw, ConfigurationBitsPerMode) {
  start(136);
  const struct {
    float mode, detector_type;
    uint32_t bits;  // 9, 10 and 11 of the configuration word
  } cases[] = {
      {10, 0, 0xE00},  // hardware histogram: both TDCs dither
      {8, 0, 0x000},   // the library build keeps bit 10 for the board alone
      {8, 6, 0x400},
      {11, 0, 0xC00},
      {6, 6, 0x200},   // MODE 6 switches dither off
      {7, 2, 0x000},   // one TDC dithering: bit 10 stays clear
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    for (int t = 0; t < 2; ++t) mod_.tdc[t]->set_ctrl(9, cfg(t) | 0xE00);  // stale bits
    set(tpx::kParMode, c.mode);
    set(tpx::kParDetectorType, c.detector_type);
    set(tpx::kParMode, c.mode);
    EXPECT_EQ(cfg(0) & 0xE00, c.bits);
    EXPECT_EQ(cfg(1) & 0xE00, c.bits);
  }
}

TEST_F(EvtParamsHw, ConfigurationBitsOfTheEvt121HistogramFirmware) {
  start(121, true, 0x0902);
  ASSERT_EQ(tpx::tpx_priv[0]->evt_hist, 121);
  for (const auto& [mode, bits] : {std::pair{6.0f, 0x200u}, std::pair{8.0f, 0x000u}}) {
    SCOPED_TRACE(mode);
    for (int t = 0; t < 2; ++t) mod_.tdc[t]->set_ctrl(9, cfg(t) | 0xE00);
    set(tpx::kParMode, mode);
    EXPECT_EQ(cfg(0) & 0xE00, bits);
    EXPECT_EQ(cfg(1) & 0xE00, bits);
  }
}

TEST_F(EvtParamsHw, SelectedInputsFollowTheirEnableBits) {
  start(136);
  set(tpx::kParMode, 10);
  const uint32_t all = 7u << 20 | 7u << 24;
  const struct {
    float enable;
    uint32_t first, second;  // bits 13..15 of each TDC's configuration word
  } cases[] = {
      {0, 0, 0},
      {0x15015, 7, 7},
      {0x00011, 5, 0},  // enable bits 0 and 4
      {0x04000, 0, 2},  // enable bit 14
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enable);
    set(kParChanEnable, c.enable);
    set(tpx::kParChanSpecNo, static_cast<float>(all));
    EXPECT_EQ((cfg(0) >> 13) & 7, c.first);
    EXPECT_EQ((cfg(1) >> 13) & 7, c.second);
  }
}

TEST_F(EvtParamsHw, AdcResolutionUpTo16Bits) {
  start(121);
  const std::pair<float, float> cases[] = {{16, 16}, {15, 16}, {20, 16}, {3, 4}, {14, 14}};
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    set(kParAdcResolution, value);
    EXPECT_EQ(get(kParAdcResolution), want);
  }
}

// ADC resolution 16 gives blocks of 65536 points; a read from 0 to -1 delivers all of them.
TEST_F(EvtParamsHw, BlockOf65536PointsIsReadToItsEnd) {
  start(136);
  set(tpx::kParMode, 10);
  TPXMemConfig mc{};
  ASSERT_EQ(TPX_configure_memory(0, 16, 0, &mc), 0);
  ASSERT_EQ(mc.block_length, 65536);
  EXPECT_EQ(mc.blocks_per_frame, 6);
  constexpr uint32_t kPoints = 65536;
  // block 2: channel 0 of the first TDC, the start of its memory
  for (uint32_t p = 0; p < kPoints; ++p) mod_.evt_memory[0]->write(4ull * p, 4, p * 0x10001u + 7);
  std::vector<uint16_t> data(2 * kPoints + 2, 0xAAAA);
  ASSERT_EQ(TPX_read_block(0, 2, 0, 0, 0, -1, data.data()), 0);
  for (uint32_t p = 0; p < kPoints; ++p) {
    const uint32_t got = data[2 * p] | uint32_t{data[2 * p + 1]} << 16;
    if (got != p * 0x10001u + 7) {
      ADD_FAILURE() << "point " << p << ": " << got;
      break;
    }
  }
  EXPECT_EQ(data[2 * kPoints], 0xAAAA);  // nothing past the block
  // the last point is taken as an unsigned number: -2 stands for point 65534
  std::vector<uint16_t> last(2 * kPoints, 0);
  ASSERT_EQ(TPX_read_block(0, 2, 0, 0, 32767, static_cast<int16_t>(-2), last.data()), 0);
  EXPECT_EQ(last[2 * 65534], static_cast<uint16_t>(65534u * 0x10001u + 7));
  EXPECT_EQ(last[2 * 65535], 0);
}

}  // namespace
}  // namespace tpx_test
