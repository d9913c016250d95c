// The program build's word parameter pair: parameters read as their 32-bit pattern, and the
// special-channel word written exactly, on virtual EVT-121 and EVT-136 modules in hardware
// mode: the registers get what the float interface gives them for words it carries exactly,
// and the exact bits above 2^24 where it cannot.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/run_control.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

extern "C" {
int16_t c_get_word_parameter(int16_t mod_no, int16_t par_id, uint32_t* value);
int16_t c_set_word_parameter(int16_t mod_no, int16_t par_id, uint32_t value);
}

namespace tpx_test {
namespace {

constexpr int16_t kParChanEnable = 53, kParTacEnableHold = 26;

class WordParamsHw : public HwTest {
 protected:
  void start(int16_t type, uint16_t version = 0x0900) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = 1;
    s.serial = "A1";
    s.version = version;
    s.addon_board = true;
    mod_ = tpx_sim::add_module(s);
    attach();
    if (type == 136) tpx::add_on_hver[0] = 1;
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_get_init_status(0), 0);
  }
  void set(int16_t id, float v) { ASSERT_EQ(TPX_set_parameter(0, id, v), 0) << id; }
  uint32_t word() {
    uint32_t w = 0;
    EXPECT_EQ(c_get_word_parameter(0, tpx::kParChanSpecNo, &w), 0);
    return w;
  }
  // Control and configuration words of both TDCs.
  std::string regs() const {
    std::string out;
    for (int t = 0; t < 2; ++t)
      out += std::to_string(mod_.tdc[t]->ctrl(2)) + "/" + std::to_string(mod_.tdc[t]->ctrl(9)) + " ";
    return out;
  }
  tpx_sim::VirtualModule mod_;
};

TEST_F(WordParamsHw, WordsAFloatCarriesReachTheModuleAsThroughTheFloatInterface) {
  const struct {
    const char* name;
    int16_t type;
    uint16_t version;
    float mode;
  } modules[] = {
      {"evt121", 121, 0x0900, 8},
      {"evt136_hardware_histograms", 136, 0x0900, 10},
  };
  const uint32_t words[] = {0x8813, 0x28A0F, 0x3FF1F, 0x00508813, 0x00F3FF13};
  for (const auto& m : modules) {
    SCOPED_TRACE(m.name);
    start(m.type, m.version);
    set(tpx::kParMode, m.mode);
    set(kParChanEnable, 0x15015);
    for (uint32_t w : words) {
      SCOPED_TRACE(w);
      set(tpx::kParChanSpecNo, 0);
      set(tpx::kParChanSpecNo, static_cast<float>(w));
      const std::string by_float = regs();
      const uint32_t stored_by_float = word();
      ASSERT_EQ(c_set_word_parameter(0, tpx::kParChanSpecNo, 0), 0);
      ASSERT_EQ(c_set_word_parameter(0, tpx::kParChanSpecNo, w), 0);
      EXPECT_EQ(regs(), by_float);
      EXPECT_EQ(word(), stored_by_float);
      EXPECT_EQ(word(), w);
    }
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
  }
}

TEST_F(WordParamsHw, HistogramChannelsAbove2To24ReachTheSecondTdcExactly) {
  start(136);
  set(tpx::kParMode, 10);
  set(kParChanEnable, 0x15015);
  const uint32_t w = (3u << 24) | (5u << 20) | 0x8813;
  ASSERT_NE(static_cast<uint32_t>(static_cast<float>(w)), w);  // the float form rounds it
  ASSERT_EQ(TPX_set_word_parameter(0, tpx::kParChanSpecNo, w), 0);
  EXPECT_EQ(word(), w);
  EXPECT_EQ((mod_.tdc[0]->ctrl(9) >> 13) & 7, 5u);
  EXPECT_EQ((mod_.tdc[1]->ctrl(9) >> 13) & 7, 3u);
  // a word above what the module takes is held at its limit, as the float interface holds it
  ASSERT_EQ(TPX_set_word_parameter(0, tpx::kParChanSpecNo, 0x80000000u | w), 0);
  EXPECT_EQ(word(), 0xFF3FF1Fu);
}

TEST_F(WordParamsHw, AllModulesTakeTheExactWord) {
  start(136);
  const uint32_t w = (7u << 24) | 0x8805;
  ASSERT_EQ(TPX_set_word_parameter(-1, tpx::kParChanSpecNo, w), 0);
  EXPECT_EQ(word(), w);
  // the exact word is the call's alone: a float request afterwards is the float's
  set(tpx::kParChanSpecNo, 100.0f);
  EXPECT_EQ(word(), 100u);
}

TEST_F(WordParamsHw, ReadsAndRefusals) {
  start(136);
  float bin = 0;
  ASSERT_EQ(TPX_get_parameter(0, kParTacEnableHold, &bin), 0);
  ASSERT_GT(bin, 1.0f);
  uint32_t v = 7;
  EXPECT_EQ(TPX_get_word_parameter(0, kParTacEnableHold, &v), 0);
  EXPECT_EQ(v, static_cast<uint32_t>(bin));  // a float field truncated
  const struct {
    const char* name;
    int16_t mod, id;
    bool null;
    int16_t result;
  } rows[] = {
      {"null_value", 0, 55, true, tpx::kErrArg3},
      {"id_below", 0, -1, false, tpx::kErrParId},
      {"id_above", 0, 56, false, tpx::kErrParId},
      {"module_number", 9, 55, false, tpx::kErrModNo},
      {"module_not_active", 5, 55, false, tpx::kErrNotActive},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    v = 7;
    EXPECT_EQ(c_get_word_parameter(r.mod, r.id, r.null ? nullptr : &v), r.result);
    EXPECT_EQ(v, 7u);
  }
  EXPECT_EQ(c_set_word_parameter(0, 56, 1), TPX_set_parameter(0, 56, 1.0f));
  EXPECT_EQ(c_set_word_parameter(9, 55, 1), tpx::kErrModNo);
}

}  // namespace
}  // namespace tpx_test
