// Common and individual settings: the policy items with their check marks, PR_PDEV and the label
// colours of the system-parameter panel, and the synchronisation of the module parameters.
#include "app/measure/common_settings.h"

#include <gtest/gtest.h>

#include <array>

#include "app/params/tpx_par_ids.h"
#include "tests/app/measure/module_menus_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Checks how the choice between common and individual module settings spreads through the program,
// and how one module's front-end values are copied to the others. The policy tests send menu items
// to ComSetCallback and read back the flag, the check marks and the panel colours. The
// synchronisation tests first give each slot different values, so that a copied value can be told
// from an untouched one. A value exists twice, in the slot's parameter set and in the simulated
// module, and the tests look at both.
constexpr int kBlack = 0x000000;
constexpr int kWhite = 0xFFFFFF;
constexpr int kTriggerCtrl = 30;

class CommonSettings : public ModuleMenusTest {
 protected:
  // A parameter value is read through the member that fits its type: f for floating-point
  // parameters, i for whole numbers. The wrong member would give unrelated bits.
  static float mp_f(int m, int16_t id) { return read_parameter(mod_par[m], id).f; }
  static int32_t mp_i(int m, int16_t id) { return read_parameter(mod_par[m], id).i; }
  static void put(int m, int16_t id, parameter_value v) {
    ASSERT_EQ(set_parameter(mod_par[m], id, v), 0) << m << " " << id;
  }
  static void put_f(int m, int16_t id, float f) {
    parameter_value v{};
    v.f = f;
    put(m, id, v);
  }
  static void put_i(int m, int16_t id, int32_t i) {
    parameter_value v{};
    v.i = i;
    put(m, id, v);
  }
  // Distinct front-end values in module m's set (not yet in the module).
  static void distinct_values(int m) {
    // Values move by 2 per slot, so MP_CFD_LL is 20, 22, 24 and 26 for slots 0 to 3. The divider
    // is 8 in slot 1 and 2 elsewhere. The last two parameters are not among those synchronised and
    // serve to show that they stay.
    const float f = static_cast<float>(m) * 2.0f;
    put_f(m, MP_CFD_LL, 20.0f + f);
    put_f(m, MP_CFD_LH, 40.0f + f);
    put_f(m, MP_CFD_ZC, 2.0f + f);
    put_f(m, MP_CFD_HF, 6.0f + f);
    put_f(m, MP_SYN_ZC, -3.0f - f);
    put_i(m, MP_SYN_FD, m == 1 ? 8 : 2);
    put_f(m, MP_SYN_FQ, -20.0f - f);
    put_f(m, MP_SYN_HF, 5.0f + f);
    put_f(m, MP_TAC_LL, 11.0f + f);
    put_f(m, MP_TAC_LH, 60.0f + f);
    put_i(m, MP_TRIGGER, 0x10 + m);
    put_f(m, MP_TAC_OF, 3.0f + f);
    put_i(m, MP_XY_GAIN, m);
    put_i(m, MP_CH_F1, 100 + m);
  }
  static int label_color(int ctrl) { return ctrl_attr(spar_panel, ctrl, ui::kAttrLabelColor); }
};

TEST_F(CommonSettings, PolicyItemsSetTheFlagMarksAndColours) {
  modules(164, {0, 1});
  spar_panel = spar_stand_in();
  ASSERT_GT(spar_panel, 0);
  init_sel_mod_panel();
  const struct {
    const char* name;
    int item;
    int32_t trig;
    int32_t common;
    int color, trigger_color;
  } kCases[] = {
      {"individual", MEASBAR_MODULES_INDIVIDUAL, -1, 0, kWhite, kWhite},
      {"common", MEASBAR_MODULES_COMMON, -1, 1, kBlack, kBlack},
      {"individual_with_master", MEASBAR_MODULES_INDIVIDUAL, 1, 0, kWhite, kBlack},
      {"common_with_master", MEASBAR_MODULES_COMMON, 0, 1, kBlack, kBlack},
  };
  // The rows share one program state and alternate between the two policies, so flag and check
  // marks have to change each time. In the third row trig_master is 1, which keeps the trigger
  // label black although the other labels turn white.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    trig_master = c.trig;
    ComSetCallback(meas_bar, c.item, nullptr, meas_panel);
    EXPECT_EQ(common_settings, c.common);
    EXPECT_EQ(read_parameter(prog_params, PR_PDEV).i, c.common);
    EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), c.common);
    EXPECT_EQ(menu_checked(MEASBAR_MODULES_INDIVIDUAL), 1 - c.common);
    for (int ctrl : {40, 41, 42, 43, 68, 70, 72, 71, 64, 65, 63, 73})
      EXPECT_EQ(label_color(ctrl), c.color) << ctrl;
    EXPECT_EQ(label_color(kTriggerCtrl), c.trigger_color);
    EXPECT_EQ(ctrl_val(spar_panel, kSparCommonSwitch), c.common);
    EXPECT_EQ(ctrl_attr(spar_panel, kSparCommonSwitch, ui::kAttrTextColor), c.color);
    EXPECT_EQ(ctrl_val(sel_panel, SEL_MOD_COMMON), c.common);
  }
}

TEST_F(CommonSettings, OtherItemsAndEvtModulesLeaveThePanelAlone) {
  modules(164, {0, 1});
  spar_panel = spar_stand_in();
  ComSetCallback(meas_bar, MEASBAR_MODULES_COMMON, nullptr, meas_panel);
  ComSetCallback(meas_bar, MEASBAR_FILE_EXIT, nullptr, meas_panel);  // not a policy item
  EXPECT_EQ(common_settings, 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), 1);
  // With module type 136 the flag and the check marks still follow the menu, but the panel is
  // skipped: its label and switch keep the look of the common policy.
  evt_module = 136;
  ComSetCallback(meas_bar, MEASBAR_MODULES_INDIVIDUAL, nullptr, meas_panel);
  EXPECT_EQ(common_settings, 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_INDIVIDUAL), 1);
  EXPECT_EQ(label_color(40), kBlack);  // as the common item left it
  EXPECT_EQ(ctrl_val(spar_panel, kSparCommonSwitch), 1);
}

TEST_F(CommonSettings, LongSerialDacModulesColourTheirDividerControl) {
  modules(164, {0, 1});
  spar_panel = spar_stand_in();
  long_serdac = 1;
  ComSetCallback(meas_bar, MEASBAR_MODULES_INDIVIDUAL, nullptr, meas_panel);
  // The divider entry now points to control 69, so the individual colour goes there and control 70
  // stays black.
  EXPECT_EQ(com_ctrls[MP_SYN_FD], 69);
  EXPECT_EQ(label_color(69), kWhite);
  EXPECT_EQ(label_color(70), kBlack);
  long_serdac = 0;
  ComSetCallback(meas_bar, MEASBAR_MODULES_INDIVIDUAL, nullptr, meas_panel);
  EXPECT_EQ(com_ctrls[MP_SYN_FD], 69);  // kept once seen
}

TEST_F(CommonSettings, SynchroniseCopiesTheActiveModulesFrontEnd) {
  modules(164, {0, 1, 2});
  for (int m = 0; m < 4; ++m) distinct_values(m);
  act_mod = 1;
  common_settings = 0;
  // Slot 3 is not in use. Its value is noted before the copy so that any change to it would show.
  const float unused_slot = mp_f(3, MP_CFD_LL);
  ComSetCallback(meas_bar, MEASBAR_MODULES_SYNCHRONIZE, nullptr, meas_panel);
  EXPECT_EQ(common_settings, 0);
  for (int m : {0, 2}) {
    SCOPED_TRACE(m);
    for (int16_t id = MP_CFD_LL; id <= MP_TAC_OF; ++id) {
      // The table's type letter tells which member of the value holds the parameter, so each one
      // is compared in its own form.
      if (module_par_table[id].type == 'F')
        EXPECT_EQ(mp_f(m, id), mp_f(1, id)) << id;
      else
        EXPECT_EQ(mp_i(m, id), mp_i(1, id)) << id;
    }
    EXPECT_EQ(mp_i(m, MP_XY_GAIN), m);
    EXPECT_EQ(mp_i(m, MP_CH_F1), 100 + m);
  }
  EXPECT_NEAR(mp_f(1, MP_CFD_LL), 22.0f, 0.5f);
  EXPECT_EQ(mp_i(1, MP_SYN_FD), 8);
  // Slot 0 started with 2 in its set, so 8 here proves that the copy reached the module and not
  // just the set.
  EXPECT_EQ(lib_value(0, SYNC_FREQ_DIV), 8.0f);
  EXPECT_EQ(lib_value(2, TAC_OFFSET), lib_value(1, TAC_OFFSET));
  EXPECT_EQ(mp_f(3, MP_CFD_LL), unused_slot);
  EXPECT_EQ(read_parameter(syst_params, SP_TRIGGER).i, mp_i(1, MP_TRIGGER));
}

TEST_F(CommonSettings, SynchroniseKeepsTheTriggerWordWithoutMasterBits) {
  modules(116, {0, 1});
  master_trig_possible = 1;
  parameter_value v{};
  // No trigger master is chosen, so the 0x3000 part has to be dropped on the way to the system
  // parameters: 0x3011 becomes 0x011.
  v.i = 0x3011;
  ASSERT_EQ(set_module_parameter(0, MP_TRIGGER, v), 0);
  ASSERT_EQ(trigger_master, 0);
  synchronize_parameters();
  EXPECT_EQ(trigger_master, 0);
  EXPECT_EQ(read_parameter(syst_params, SP_TRIGGER).i, 0x011);
}

TEST_F(CommonSettings, SynchroniseWithOneModuleReappliesItsOwnValues) {
  modules(164, {0});
  distinct_values(0);
  distinct_values(1);
  synchronize_parameters();
  // distinct_values filled only the set, so the module can have this value only because
  // synchronising applied the set again, even with no other module to copy to.
  EXPECT_NEAR(lib_value(0, CFD_LIMIT_LOW), 20.0f, 0.5f);
  EXPECT_NEAR(mp_f(0, MP_CFD_LL), 20.0f, 0.5f);
  EXPECT_EQ(mp_f(1, MP_CFD_LL), 22.0f);  // a slot not in use keeps its set
  EXPECT_EQ(common_settings, 0);
}

TEST_F(CommonSettings, SynchroniseOnEvtModulesChangesNothing) {
  // 2 is neither policy value, so a call that forced the flag to 0 or 1 would be noticed.
  for (int32_t common : {0, 2}) {
    SCOPED_TRACE(common);
    modules(136, {0, 1});
    set_type_properties(136);
    distinct_values(0);
    distinct_values(1);
    // The set already differs from the module here, so the module's own value is noted; it must
    // not move towards the 22 in the set.
    const float lib_before = lib_value(1, CFD_LIMIT_LOW);
    common_settings = common;
    synchronize_parameters();
    EXPECT_EQ(common_settings, common);
    EXPECT_EQ(mp_f(1, MP_CFD_LL), 22.0f);
    EXPECT_EQ(lib_value(1, CFD_LIMIT_LOW), lib_before);
  }
}

}  // namespace
}  // namespace tpxm_test
