// The module-parameter setter over simulated modules: which modules a setting reaches and which
// sets and descriptions receive it, channel-enable bits, program-only words, the trigger word
// with its master bits and the bit merge between modules, refused dividers and bad ids.
#include "app/params/module_parameter_setter.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "app/params/tpx_par_ids.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class ModuleSetterTest : public SystemTest {
 protected:
  static float mp_f(int slot, int16_t id) { return read_parameter(mod_par[slot], id).f; }
  static int32_t mp_i(int slot, int16_t id) { return read_parameter(mod_par[slot], id).i; }
  static uint16_t lib_trigger(int16_t mod) {
    return static_cast<uint16_t>(lib_value(mod, TRIGGER));
  }
};

struct FrontEndCase {
  const char* name;
  int32_t common;
  std::vector<int> slots;
  int16_t module;
  std::array<bool, 3> reached;  // library modules 0..2
  std::array<bool, 3> stored;   // sets and descriptions of slots 0..2
};

class FrontEndTest : public ModuleSetterTest, public ::testing::WithParamInterface<FrontEndCase> {};

TEST_P(FrontEndTest, SettingReachesModulesAndSetsAsTheCommonSwitchSays) {
  const FrontEndCase& k = GetParam();
  use_slots(116, {0});
  mod_active.fill(0);
  no_of_active_tpx = 0;
  for (int s : k.slots) {
    mod_active[s] = 1;
    ++no_of_active_tpx;
  }
  common_settings = k.common;
  cur_meas_info_no = 3;
  std::array<float, 3> before{}, set_before{};
  for (int16_t m = 0; m < 3; ++m) {
    before[m] = lib_value(m, CFD_LIMIT_LOW);
    set_before[m] = mp_f(m, MP_CFD_LL);
  }
  EXPECT_EQ(set_module_parameter(k.module, MP_CFD_LL, value_of(-20.0f)), 0);
  EXPECT_EQ(cur_meas_info_no, 0);
  const float took = lib_value(k.module, CFD_LIMIT_LOW);
  EXPECT_NEAR(took, -20.0f, 0.5f);
  for (int16_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(lib_value(m, CFD_LIMIT_LOW) != before[m], k.reached[m]);
    EXPECT_EQ(mp_f(m, MP_CFD_LL), k.stored[m] ? took : set_before[m]);
    EXPECT_EQ(get_meas_info_f32(m_meas_info[m][0], mi::kCfdLimitLow), k.stored[m] ? took : 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEndTest,
    ::testing::Values(
        // one library call to every module; both sets take what module 0 reads back
        FrontEndCase{"common_two_modules", 1, {0, 1}, 0, {true, true, true}, {true, true, false}},
        // the call still goes to every module, the store only to the named one
        FrontEndCase{"common_one_module", 1, {0}, 0, {true, true, true}, {true, false, false}},
        FrontEndCase{"own_two_modules", 0, {0, 1}, 1, {false, true, false}, {false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleSetterTest, SyncDividerOutsideTheListIsRefusedBeforeTheModuleIsTouched) {
  use_slots(116, {0});
  const float lib_before = lib_value(0, SYNC_FREQ_DIV);
  const int set_before = read_parameter_index(mod_par[0], MP_SYN_FD);
  ReportRecorder rec;
  EXPECT_EQ(set_module_parameter(0, MP_SYN_FD, value_of(int32_t{3})), -1);
  EXPECT_EQ(lib_value(0, SYNC_FREQ_DIV), lib_before);
  EXPECT_EQ(read_parameter_index(mod_par[0], MP_SYN_FD), set_before);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"PARMST_INVPMVAL"});
  // a divider of the list goes through, with its description copy
  EXPECT_EQ(set_module_parameter(0, MP_SYN_FD, value_of(int32_t{4})), 0);
  EXPECT_EQ(lib_value(0, SYNC_FREQ_DIV), 4.0f);
  EXPECT_EQ(mp_i(0, MP_SYN_FD), 4);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[0][0], mi::kSyncFreqDiv), 4);
}

TEST_F(ModuleSetterTest, IdsAndSlotsOutsideTheirRangesChangeOnlyTheDescriptionIndex) {
  use_slots(116, {0});
  const int32_t before = mp_i(0, MP_CH_F1);
  for (int id : {17, -1}) {
    cur_meas_info_no = 2;
    EXPECT_EQ(set_module_parameter(0, id, value_of(int32_t{5})), -3);
    EXPECT_EQ(cur_meas_info_no, 0);
  }
  EXPECT_EQ(set_module_parameter(4, MP_CH_F1, value_of(int32_t{5})), -3);
  EXPECT_EQ(mp_i(0, MP_CH_F1), before);
}

TEST_F(ModuleSetterTest, ALibraryRefusalIsReportedOnceAndReturned) {
  simulate(116);  // module 0 only
  give_module_sets();
  mod_active = {1, 0, 0, 1};
  no_of_active_tpx = 2;
  const float before = mp_f(3, MP_CFD_ZC);
  ReportRecorder rec;
  EXPECT_EQ(set_module_parameter(3, MP_CFD_ZC, value_of(10.0f)), -33);
  EXPECT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(mp_f(3, MP_CFD_ZC), before);  // the failed read-back leaves the set as it was
}

struct ChannelCase {
  const char* name;
  int16_t hard_hist;
  int32_t mode;
  int32_t det_type;
  uint32_t sent;
};

class ChannelEnableTest : public ModuleSetterTest,
                          public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelEnableTest, EveryModuleGetsTheWordWithItsEvtBits) {
  const ChannelCase& k = GetParam();
  use_slots(116, {0, 1});
  evt_hard_hist = k.hard_hist;
  evt_mode = k.mode;
  ASSERT_EQ(set_parameter(syst_params, SP_DET_TYP, value_of(k.det_type)), 0);
  EXPECT_EQ(set_module_parameter(1, MP_CH_EN, value_of(int32_t{0x0F})), 0);
  for (int16_t m = 0; m < 3; ++m) EXPECT_EQ(lib_value(m, CHAN_ENABLE), float(k.sent)) << m;
  EXPECT_EQ(mp_i(0, MP_CH_EN), static_cast<int32_t>(k.sent));
  EXPECT_EQ(mp_i(1, MP_CH_EN), static_cast<int32_t>(k.sent));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, ChannelEnableTest,
    ::testing::Values(ChannelCase{"plain", 0, 0, 1, 0x0F},
                      ChannelCase{"hardware_histograms", 136, 0x40, 4, 0xC00CF},
                      ChannelCase{"evt_detector_bit", 0, 0x40, 4, 0x8000F},
                      ChannelCase{"evt_other_detector", 0, 0x40, 1, 0x20000F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleSetterTest, ProgramOnlyWordsGoToEverySetInUse) {
  use_slots(116, {0, 2});
  EXPECT_EQ(set_module_parameter(2, MP_CH_F1, value_of(int32_t{77})), 0);
  EXPECT_EQ(mp_i(0, MP_CH_F1), 77);
  EXPECT_EQ(mp_i(2, MP_CH_F1), 77);
  EXPECT_EQ(mp_i(1, MP_CH_F1), 0);
  mod_active = {1, 0, 0, 0};
  no_of_active_tpx = 1;
  EXPECT_EQ(set_module_parameter(0, MP_CH_F2, value_of(int32_t{5})), 0);
  EXPECT_EQ(mp_i(0, MP_CH_F2), 5);
  EXPECT_EQ(mp_i(2, MP_CH_F2), 0);
}

// Three modules that can pass a trigger: the master takes 0x3000, the others 0x1000.
TEST_F(ModuleSetterTest, TriggerMasterMovesWithTheMasterBits) {
  use_slots(116, {0, 1, 2});
  master_trig_possible = 1;
  EXPECT_EQ(set_module_parameter(1, MP_TRIGGER, value_of(int32_t{0x3011})), 0);
  EXPECT_EQ(trigger_master, 1);
  EXPECT_EQ(lib_trigger(1), 0x3011);
  EXPECT_EQ(lib_trigger(0), 0x1011);
  EXPECT_EQ(lib_trigger(2), 0x1011);
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(mp_i(m, MP_TRIGGER), lib_trigger(static_cast<int16_t>(m)));
    EXPECT_EQ(get_meas_info_i16(m_meas_info[m][0], mi::kTrigger), mp_i(m, MP_TRIGGER));
  }
  // another module without master bits while 1 is master: it stays a slave
  EXPECT_EQ(set_module_parameter(2, MP_TRIGGER, value_of(int32_t{0x0002})), 0);
  EXPECT_EQ(lib_trigger(2), 0x1002);
  EXPECT_EQ(mp_i(2, MP_TRIGGER), 0x1002);
  EXPECT_EQ(set_module_parameter(0, MP_TRIGGER, value_of(int32_t{0x1001})), 0);
  EXPECT_EQ(lib_trigger(0), 0x1001);
  // the master without the bits: no master any more, the word to every module
  EXPECT_EQ(set_module_parameter(1, MP_TRIGGER, value_of(int32_t{0x0001})), 0);
  EXPECT_EQ(trigger_master, -1);
  for (int16_t m = 0; m < 4; ++m) EXPECT_EQ(lib_trigger(m), 0x0001) << m;
  for (int m = 0; m < 3; ++m) EXPECT_EQ(mp_i(m, MP_TRIGGER), 0x0001) << m;
}

TEST_F(ModuleSetterTest, WithOneModuleTheMasterBitsAreDropped) {
  use_slots(116, {0});
  master_trig_possible = 1;
  EXPECT_EQ(set_module_parameter(0, MP_TRIGGER, value_of(int32_t{0x3001})), 0);
  EXPECT_EQ(trigger_master, -1);
  EXPECT_EQ(lib_trigger(0), 0x0001);
  EXPECT_EQ(lib_trigger(1), 0);  // the module alone
  EXPECT_EQ(mp_i(0, MP_TRIGGER), 0x0001);
}

struct MergeCase {
  int16_t type;
  uint16_t other_after;
};

class TriggerMergeTest : public ModuleSetterTest,
                         public ::testing::WithParamInterface<MergeCase> {};

// Without master triggering and common settings the other modules take over the upper bits
// of the new word (the 114 only bits 4..7) and keep their own low bits.
TEST_P(TriggerMergeTest, OtherModulesTakeOverTheUpperBits) {
  const MergeCase& k = GetParam();
  use_slots(k.type, {0, 1});
  module_type = k.type;
  master_trig_possible = 0;
  ASSERT_EQ(TPX_set_parameter(1, TRIGGER, float(0x0102)), 0);
  ASSERT_EQ(lib_trigger(1), 0x0102);
  EXPECT_EQ(set_module_parameter(0, MP_TRIGGER, value_of(int32_t{0x0231})), 0);
  EXPECT_EQ(lib_trigger(0), 0x0231);
  EXPECT_EQ(lib_trigger(1), k.other_after);
  EXPECT_EQ(mp_i(0, MP_TRIGGER), 0x0231);
  // each set holds its module's own word, bits 4..7 as requested
  EXPECT_EQ(mp_i(1, MP_TRIGGER), (0x0231 & 0xF0) | k.other_after);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][0], mi::kTrigger), mp_i(1, MP_TRIGGER));
  // with common settings the word goes to every module as it is
  common_settings = 1;
  EXPECT_EQ(set_module_parameter(0, MP_TRIGGER, value_of(int32_t{0x0001})), 0);
  EXPECT_EQ(lib_trigger(1), 0x0001);
}

INSTANTIATE_TEST_SUITE_P(Types, TriggerMergeTest,
                         ::testing::Values(MergeCase{114, 0x0132}, MergeCase{116, 0x0232}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

// A float module parameter refuses a value that is no number: module and set keep theirs.
TEST_F(ModuleSetterTest, NonFiniteFloatsAreRefusedAndTheOldValueKept) {
  use_slots(116, {0});
  int floats = 0;
  for (int id = 0; id < kNoOfModParameters; ++id) {
    if (parameter_type(mod_par[0], static_cast<int16_t>(id)) != 'F') continue;
    ++floats;
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      SCOPED_TRACE(testing::Message() << "id " << id << " value " << bad);
      const float before = mp_f(0, static_cast<int16_t>(id));
      EXPECT_EQ(set_module_parameter(0, id, value_of(bad)), -1);
      EXPECT_EQ(mp_f(0, static_cast<int16_t>(id)), before);
    }
  }
  EXPECT_GT(floats, 0);
}

}  // namespace
}  // namespace tpxm_test
