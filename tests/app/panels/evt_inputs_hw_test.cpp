// The EVT input configuration on virtual EVT-121 and EVT-136 modules in hardware mode over the
// simulated bus: the special-channel word and the hardware-histogram bits the program composes
// reach the module's registers as the library applies them.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/program_state.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class EvtInputsHw : public tpx_test::HwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    HwTest::SetUp();
    reset_result_doubles();
    create_program_parameter_sets();
    create_module_sets();
  }
  void TearDown() override {
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    HwTest::TearDown();
  }
  // One virtual EVT module of `type` in hardware mode, in the library's MODE `lib_mode`, used
  // by the program as slot 0 with TCSPC inputs on both TDCs' TTL inputs.
  void start(int16_t type, uint16_t version, float lib_mode) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = 1;
    s.serial = "A1";
    s.version = version;
    s.addon_board = type == 136;
    mod_ = tpx_sim::add_module(s);
    attach();
    if (type == 136) tpx::add_on_hver[0] = 1;
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_set_parameter(0, MODE, lib_mode), 0);
    ASSERT_EQ(TPX_set_parameter(0, CHAN_ENABLE, 0x15015), 0);
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
    evt_module = type;
    parameter_value v{};
    v.i = 6;
    ASSERT_EQ(set_parameter(syst_params, SP_DET_TYP, v), 0);
    mem_bank = 6;
  }
  uint32_t hist_channels(int tdc) const { return (mod_.tdc[size_t(tdc)]->ctrl(9) >> 13) & 7; }
  uint32_t word() const {
    uint32_t w = 0;
    EXPECT_EQ(TPX_get_word_parameter(0, CHAN_SPEC_NO, &w), 0);
    return w;
  }
  tpx_sim::VirtualModule mod_;
};

TEST_F(EvtInputsHw, TcspcReferenceAndDefaultClocksReachAnEvt121) {
  start(121, 0x0900, 8);
  evt_mode = 0x40;
  configure_evt_spec_inputs(0);
  EXPECT_EQ(word(), 0x8813u);
  // the reference, TDC 2's TTL input 8, selected in the second TDC's control word
  EXPECT_EQ((mod_.tdc[1]->ctrl(2) >> 13) & 7, 7u);
  // frame, line and pixel clock on TTL inputs 1, 2, 3 of the first TDC
  EXPECT_EQ(mod_.tdc[0]->ctrl(2) & 0x0E7F0000u, (1u << 19) | (2u << 16));
}

TEST_F(EvtInputsHw, DecayTraceChannelsReachTheHistogramsOfAnEvt136) {
  start(136, 0x0900, 10);
  evt_mode = 0x1040;
  evt_hard_hist = 136;
  const struct {
    const char* name;
    int32_t ch_a, ch_b;
    uint32_t first, second;  // histogram inputs of each TDC
    uint32_t bits;           // bits 20..27 of the word
  } rows[] = {
      {"channels_4_and_13", 4, 13, 2, 1, (1u << 21) | (1u << 24)},
      {"channels_3_and_15", 3, 15, 1, 4, (1u << 20) | (1u << 26)},
      {"channels_5_and_14", 5, 14, 4, 2, (1u << 22) | (1u << 25)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    traces[0].active = traces[1].active = 1;
    traces[0].module = traces[1].module = 0;
    traces[0].curve = r.ch_a;
    traces[1].curve = r.ch_b;
    configure_evt_spec_inputs(0);
    EXPECT_EQ(word(), r.bits | 0x8813u);
    EXPECT_EQ(hist_channels(0), r.first);
    EXPECT_EQ(hist_channels(1), r.second);
  }
  // the decay traces gone: the histogram inputs are released
  traces[0].active = traces[1].active = 0;
  activate_evt_hard_hist(-1);
  EXPECT_EQ(word(), 0x8813u);
  EXPECT_EQ(hist_channels(0), 0u);
  EXPECT_EQ(hist_channels(1), 0u);
}

}  // namespace
}  // namespace tpxm_test
