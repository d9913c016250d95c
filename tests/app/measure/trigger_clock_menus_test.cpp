// The trigger-master and master-clock menus over simulated modules: check marks, titles, which
// module's trigger word takes or loses the master bits, and a master clock held elsewhere.
#include "app/measure/trigger_clock_menus.h"

#include <gtest/gtest.h>

#include <string>

#include "app/measure/common_settings.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/measure/module_menus_fixture.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kNone = MEASBAR_MODULES_TRIGGER_NONE;
constexpr int kTitle = MEASBAR_MODULES_TRIGGER;
constexpr int kClockTitle = MEASBAR_MODULES_CLOCK;
constexpr int kClockOff = MEASBAR_MODULES_CLOCK_OFF;
constexpr int kClockOn = MEASBAR_MODULES_CLOCK_ON;

class TriggerMenu : public ModuleMenusTest {
 protected:
  // Three modules that can pass a trigger, module 0 active, no master.
  void start_case() override {
    // The base fixture goes first, because the modules and the trigger flag are set on top of the
    // state it prepares.
    ModuleMenusTest::start_case();
    modules(116, {0, 1, 2});
    master_trig_possible = 1;
  }
  static void choose(int item) { TrigSetCallback(meas_bar, item, nullptr, meas_panel); }
  // The library hands parameters over as floating-point numbers, so the trigger word is converted
  // back to 16 bits before its bits are tested.
  static uint16_t lib_trigger(int16_t m) { return static_cast<uint16_t>(lib_value(m, TRIGGER)); }
  static int32_t mp_trigger(int m) { return read_parameter(mod_par[m], MP_TRIGGER).i; }
  // Which of the none item and the module items 0..3 carry a check mark.
  static std::string checks() {
    // One character per item, the none item first: "N----" means no master and "--x--" means
    // module 1, the second of the four module items.
    std::string s = menu_checked(kNone) != 0 ? "N" : "-";
    for (int item : trig_menu_item) s += menu_checked(item) != 0 ? "x" : "-";
    return s;
  }
};

TEST_F(TriggerMenu, NoMasterChosenAgainChangesNothing) {
  const uint16_t before = lib_trigger(0);
  const std::string title = menu_name(kTitle);
  choose(kNone);
  EXPECT_EQ(checks(), "N----");
  EXPECT_EQ(menu_name(kTitle), title);
  EXPECT_EQ(lib_trigger(0), before);
  EXPECT_EQ(mp_trigger(0), 0);
  EXPECT_EQ(trig_master, -1);
}

TEST_F(TriggerMenu, MasterMovesFromModuleToModule) {
  choose(trig_menu_item[1]);
  EXPECT_EQ(trigger_master, 1);
  EXPECT_EQ(trig_master, 1);
  EXPECT_EQ(checks(), "--x--");
  EXPECT_EQ(menu_name(kTitle), "Trigger Master M2");
  // 0x3000 covers two bits. The master carries both; with a master set, the other modules carry
  // 0x1000 alone.
  EXPECT_EQ(lib_trigger(1) & 0x3000, 0x3000);

  choose(trig_menu_item[2]);
  EXPECT_EQ(trigger_master, 2);
  EXPECT_EQ(checks(), "---x-");
  EXPECT_EQ(menu_name(kTitle), "Trigger Master M3");
  EXPECT_EQ(lib_trigger(2) & 0x3000, 0x3000);
  EXPECT_EQ(mp_trigger(2) & 0x3000, 0x3000);
  // Module 1 was the master a moment ago and must drop 0x2000 but keep 0x1000, which leaves it
  // equal to module 0, which never was one.
  for (int16_t m : {0, 1}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(lib_trigger(m) & 0x3000, 0x1000);
    EXPECT_EQ(mp_trigger(m) & 0x3000, 0x1000);
  }
  // The system parameter follows the new master's word without the two master bits: the mask 0xFFF
  // ends just below 0x1000.
  EXPECT_EQ(read_parameter(syst_params, SP_TRIGGER).i, mp_trigger(2) & 0xFFF);

  const uint16_t kept = lib_trigger(2);
  // Choosing the current master again is not a toggle: it neither removes the master nor alters
  // its word.
  choose(trig_menu_item[2]);  // the master again
  EXPECT_EQ(trigger_master, 2);
  EXPECT_EQ(lib_trigger(2), kept);
  EXPECT_EQ(checks(), "---x-");
}

TEST_F(TriggerMenu, RemovingTheMasterClearsItsBitsNotTheActiveModules) {
  choose(trig_menu_item[2]);
  ASSERT_EQ(trigger_master, 2);
  // Active module and master have to differ here. If they were the same, clearing the active
  // module's word by mistake would go unnoticed.
  ASSERT_EQ(act_mod, 0);
  choose(kNone);
  EXPECT_EQ(trigger_master, -1);
  EXPECT_EQ(trig_master, -1);
  EXPECT_EQ(checks(), "N----");
  EXPECT_EQ(menu_name(kTitle), "Trigger Master None");
  for (int16_t m : {0, 1, 2}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(lib_trigger(m) & 0x3000, 0);
    EXPECT_EQ(mp_trigger(m) & 0x3000, 0);
  }
}

TEST_F(TriggerMenu, TriggerLabelIsBlackWhileAMasterIsSet) {
  spar_panel = spar_stand_in();
  // The rows build on each other: each removal takes away the master set in the row before. After
  // a removal the colour depends on common_settings, while a set master gives the common colour in
  // both cases.
  const struct {
    const char* name;
    int32_t common;
    int item;
    int color;
  } kCases[] = {
      {"master_individual", 0, trig_menu_item[1], kColorCommonSettings},
      {"removed_individual", 0, kNone, kColorIndividualSettings},
      {"master_common", 1, trig_menu_item[0], kColorCommonSettings},
      {"removed_common", 1, kNone, kColorCommonSettings},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // This has to be set before the choice, since the callback is what colours the label.
    common_settings = c.common;
    choose(c.item);
    EXPECT_EQ(ctrl_attr(spar_panel, com_ctrls[MP_TRIGGER], ui::kAttrLabelColor), c.color);
  }
}

TEST_F(TriggerMenu, TitleOfAnUnknownChoiceHasNoName) {
  // 5 is beyond the four module items. The title keeps its prefix with the trailing blank, and no
  // name is looked up for it.
  trig_master = 5;
  show_trig_master();
  EXPECT_EQ(menu_name(kTitle), "Trigger Master ");
}

class ClockMenu : public ModuleMenusTest {
 protected:
  void start_case() override {
    ModuleMenusTest::start_case();
    modules(116, {0, 1});
    // The flag belongs to the library and outlives a test, so it is reset here and again in
    // TearDown. Left at 1, it would make the next clock choice be refused.
    tpx::master_clk_disabled = 0;
  }
  void TearDown() override {
    tpx::master_clk_disabled = 0;
    ModuleMenusTest::TearDown();
  }
  static void choose(int item) { ClockSetCallback(meas_bar, item, nullptr, meas_panel); }
  static int32_t sp_clock() { return read_parameter(syst_params, SP_MST_CLK).i; }
};

TEST_F(ClockMenu, ItemsSetTheMasterClockBit) {
  parameter_value v{};
  // Bit 1 is set beforehand to show that the menu touches bit 0 alone: On turns 2 into 3, and Off
  // turns 3 back into 2.
  v.i = 2;
  ASSERT_EQ(set_parameter(syst_params, SP_MST_CLK, v), 0);
  choose(kClockOn);
  EXPECT_EQ(sp_clock(), 3);
  EXPECT_EQ(lib_value(0, MASTER_CLOCK), 1.0f);
  EXPECT_EQ(menu_checked(kClockOff), 0);
  EXPECT_EQ(menu_checked(kClockOn), 1);
  EXPECT_EQ(menu_name(kClockTitle), "Master Clock On");
  EXPECT_EQ(dig_flags_mask, 0);
  choose(kClockOff);
  EXPECT_EQ(sp_clock(), 2);
  EXPECT_EQ(lib_value(0, MASTER_CLOCK), 0.0f);
  EXPECT_EQ(menu_checked(kClockOff), 1);
  EXPECT_EQ(menu_checked(kClockOn), 0);
  EXPECT_EQ(menu_name(kClockTitle), "Master Clock Off");
}

TEST_F(ClockMenu, TitleNamesTheItemOfBitZero) {
  // Value 2 reads as Off and 3 as On, so the title depends on bit 0 and not on the value being
  // nonzero.
  for (int32_t value : {0, 1, 2, 3}) {
    parameter_value v{};
    v.i = value;
    ASSERT_EQ(set_parameter(syst_params, SP_MST_CLK, v), 0);
    show_master_clock();
    EXPECT_EQ(menu_name(kClockTitle), (value & 1) != 0 ? "Master Clock On" : "Master Clock Off");
  }
}

TEST_F(ClockMenu, AClockHeldElsewhereOnlyWarns) {
  tpx::master_clk_disabled = 1;
  choose(kClockOn);  // the library answers 2: another application has the clock
  // The refused attempt itself sets this flag without a popup. The second half relies on it, so
  // the test stops here if it is missing.
  ASSERT_EQ(master_clock_disabled, 1);
  EXPECT_EQ(sp_clock() & 1, 0);
  EXPECT_TRUE(responder_.shown().empty());
  // Marks and title are recorded as the refused attempt left them. The next choice has to leave
  // them alone, whatever they are.
  const int off = menu_checked(kClockOff), on = menu_checked(kClockOn);
  const std::string title = menu_name(kClockTitle);

  choose(kClockOff);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].title, "Warning");
  EXPECT_EQ(responder_.shown()[0].text,
            " Master Clock usage cannot be changed - It is controlled by other TPX module(s) "
            "application\nExit all applications using TPX modules and restart the TPXM software");
  EXPECT_EQ(menu_checked(kClockOff), off);
  EXPECT_EQ(menu_checked(kClockOn), on);
  EXPECT_EQ(menu_name(kClockTitle), title);
  EXPECT_EQ(sp_clock() & 1, 0);
  EXPECT_EQ(lib_value(0, MASTER_CLOCK), 2.0f);
}

}  // namespace
}  // namespace tpxm_test
