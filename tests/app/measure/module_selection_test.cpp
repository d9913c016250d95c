// The module-selection panel: its layout for the modules in use and its placement, a failed
// load, the arrow keys, and a switch of the active module by the operator and by program code
// (what it takes over, copies, redraws and refills).
#include "app/measure/module_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/display/graph_windows.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/shell/app_attr.h"
#include "common/app_settings.h"
#include "tests/app/measure/module_menus_fixture.h"
#include "tests/app/support/display_effects.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace reg = plat::registry;
using Log = std::vector<std::string>;

// The panel file's layout of SEL_MOD.
constexpr int kFullHeight = 122;
// Tops of the first row, the common switch and the separator line with four rows showing. Rows are
// 20 apart, so the fourth one starts at 6 + 3 * 20 = 66, and the separator and the switch below it
// move up by 20 for each row that is hidden.
constexpr int kFirstRowTop = 6;
constexpr int kCommonTop = 96;
constexpr int kSeparatorTop = 90;

// Fixture for the selection panel. Its helpers write distinct values into a module's own parameter
// set and read the system set back, so a test sees a copy made by a module switch without calling
// the copying code itself. The panel is worked as an operator would, through click_row, or by
// program code through change_active_module.
class ModuleSelection : public ModuleMenusTest {
 protected:
  // Slots in use with texts "A0".."A3" as their row labels.
  static std::string panel_title(int panel) {
    std::string t;
    (void)ui::get_panel_attr(panel, ui::kAttrTitle, &t);
    return t;
  }
  // The short texts are written after modules() has set the slots up. They are the expected row
  // labels and also the start of the parameter panel titles after a switch, as in "A2 Simulation -
  // Trace Attributes".
  void modules_with_texts(std::initializer_list<int> slots) {
    modules(164, slots);
    for (int s : slots) std::snprintf(module_type_txt[s].data(), kModuleTypeTextLength, "A%d", s);
  }
  // Stores a panel record for SEL_MOD in the user hive in its raw binary form. The 20 bytes cover
  // the five values given here, so a change to the record's size needs the count changed with it.
  void save_position(int top, int left) {
    const qd::pnl_attr a{top, left, 50, 60, 1};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    ASSERT_EQ(reg::set_binary(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp) + "\\PanelAttr",
                              panel_names_strings[kSlotSelMod], std::vector<uint8_t>(p, p + 20)),
              0);
  }
  // Distinct values in module `m`'s set for the twelve copied parameters and the XY gain.
  static void give_values(int m) {
    // The module number shifts most of the values, which tells the modules apart: the lower CFD
    // limit is -10 for module 0, -11 for module 1 and -12 for module 2. The tests below expect
    // these sums as literals.
    const float f = static_cast<float>(m);
    set_f(m, MP_CFD_LL, -10 - f);
    set_f(m, MP_CFD_LH, 50 + f);
    set_f(m, MP_CFD_ZC, 3 + f);
    set_f(m, MP_CFD_HF, 7 + f);
    set_f(m, MP_SYN_ZC, -4 - f);
    // Not shifted by the module number, so each module given values holds 4 here.
    set_i(m, MP_SYN_FD, 4);
    set_f(m, MP_SYN_FQ, -30 - f);
    set_f(m, MP_SYN_HF, 8 + f);
    set_f(m, MP_TAC_LL, 12 + f);
    set_f(m, MP_TAC_LH, 70 + f);
    // Gives 0x12 for module 0 and 0x13 for module 1.
    set_i(m, MP_TRIGGER, 0x12 + m);
    set_f(m, MP_TAC_OF, 5 + f);
    // Set although a switch must not copy it: the operator-switch test compares the system set's
    // gain before and after.
    set_i(m, MP_XY_GAIN, 3);
  }
  // A failed ASSERT returns from this helper only; give_values carries on with the next parameter,
  // and the test is still marked as failed.
  static void set_f(int m, int16_t id, float v) {
    parameter_value p{};
    p.f = v;
    ASSERT_EQ(set_parameter(mod_par[m], id, p), 0);
  }
  static void set_i(int m, int16_t id, int32_t v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(mod_par[m], id, p), 0);
  }
  // Reads the system set, not a module's set, which makes it the receiving side of the copy that a
  // switch does.
  static float sp_f(int16_t id) { return read_parameter(syst_params, id).f; }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  // The operator checks module m's row.
  static void click_row(int m) { (void)ui::operate_value(sel_panel, sel_ctrl[m], 1); }
};

// One panel is laid out again for each case. With slots 0 and 2 in use two rows are missing: row 0
// stays at 6, row 2 moves up to 26, the height falls from 122 to 82, the switch goes from 96 to 56
// and the separator from 90 to 50.
TEST_F(ModuleSelection, RowsFollowTheModulesInUse) {
  const struct {
    const char* name;
    std::vector<int> slots;
    int act;
  } kCases[] = {
      {"all_four", {0, 1, 2, 3}, 2},
      {"zero_and_two", {0, 2}, 2},
      {"three_alone", {3}, 3},
  };
  // All four slots are set up once, since the cases change only the in-use flags, the module
  // count, the active module and the texts.
  modules(164, {0, 1, 2, 3});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mod_active.fill(0);
    for (int s : c.slots) {
      mod_active[s] = 1;
      std::snprintf(module_type_txt[s].data(), kModuleTypeTextLength, "M%c  TPX-164",
                    char('1' + s));
    }
    // The flags were changed by hand, so the count has to be brought into line with them before
    // the panel is filled.
    no_of_active_tpx = static_cast<int16_t>(c.slots.size());
    act_mod = static_cast<int16_t>(c.act);
    init_sel_mod_panel();
    ASSERT_GT(sel_panel, 0);
    const int missing = 4 - static_cast<int>(c.slots.size());
    int top = kFirstRowTop;
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(m);
      const bool used = mod_active[m] != 0;
      EXPECT_EQ(ctrl_attr(sel_panel, sel_ctrl[m], ui::kAttrVisible), used ? 1 : 0);
      // A hidden row takes no space: top is not advanced, and the next row in use is expected in
      // its place.
      if (!used) continue;
      EXPECT_EQ(ctrl_attr(sel_panel, sel_ctrl[m], ui::kAttrTop), top);
      std::string label;
      ASSERT_EQ(ui::get_ctrl_attr(sel_panel, sel_ctrl[m], ui::kAttrLabelText, &label), 0);
      EXPECT_EQ(label, std::string(module_type_txt[m].data()));
      EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[m]), m == c.act ? 1 : 0);
      top += kSelRowPitch;
    }
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrHeight), kFullHeight - 20 * missing);
    EXPECT_EQ(ctrl_attr(sel_panel, SEL_MOD_COMMON, ui::kAttrTop), kCommonTop - 20 * missing);
    EXPECT_EQ(ctrl_attr(sel_panel, SEL_MOD_SEPARATOR, ui::kAttrTop), kSeparatorTop - 20 * missing);
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrWidth), 107);
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrTitleBarThickness), 0);
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrVisible), 1);
  }
}

// The first fill hides two rows and the second hides one. If the second started from the already
// reduced panel, the height would be 82 - 20 = 62 instead of 122 - 20 = 102, and the switch and
// separator would drift upwards in the same way.
TEST_F(ModuleSelection, ARefillForOtherModulesStartsFromTheFullLayout) {
  modules_with_texts({0, 2});
  init_sel_mod_panel();
  const int panel = sel_panel;
  mod_active = {1, 1, 1, 0};
  no_of_active_tpx = 3;
  init_sel_mod_panel();
  EXPECT_EQ(sel_panel, panel);  // loaded once
  EXPECT_EQ(panel_attr(sel_panel, ui::kAttrHeight), kFullHeight - 20);
  EXPECT_EQ(ctrl_attr(sel_panel, SEL_MOD_COMMON, ui::kAttrTop), kCommonTop - 20);
  EXPECT_EQ(ctrl_attr(sel_panel, sel_ctrl[1], ui::kAttrVisible), 1);
  EXPECT_EQ(ctrl_attr(sel_panel, sel_ctrl[1], ui::kAttrTop), kFirstRowTop + 20);
  EXPECT_EQ(ctrl_attr(sel_panel, sel_ctrl[2], ui::kAttrTop), kFirstRowTop + 40);
}

// The policy is a number, not a flag: both 1 and 2 must show the switch as on, and only 0 as off.
TEST_F(ModuleSelection, CommonSwitchShowsThePolicy) {
  modules_with_texts({0, 1});
  for (int32_t common : {0, 1, 2}) {
    common_settings = common;
    init_sel_mod_panel();
    EXPECT_EQ(ctrl_val(sel_panel, SEL_MOD_COMMON), common != 0 ? 1 : 0) << common;
  }
}

TEST_F(ModuleSelection, PlacedBesideTheMainPanelUnlessAPositionIsSaved) {
  // A main panel position away from the origin, with different top and left, makes a missing or
  // swapped offset show up in the expected place.
  ASSERT_EQ(ui::set_panel_pos(meas_panel, 30, 10), 0);
  const int area_top = ctrl_attr(meas_panel, MAIN_MODULE_AREA, ui::kAttrTop);
  const int area_right = ctrl_attr(meas_panel, MAIN_MODULE_AREA, ui::kAttrLeft) +
                         ctrl_attr(meas_panel, MAIN_MODULE_AREA, ui::kAttrWidth);
  modules_with_texts({0, 1});
  // Without a usable saved position the panel's top is level with the module area, and its right
  // edge meets the area's right edge, hence the width of 107 taken off. A set default_size
  // overrides a position that is saved.
  const struct {
    const char* name;
    bool saved;
    int default_size;
    int top, left;
  } kCases[] = {
      {"nothing_saved", false, 0, 30 + area_top, 10 + area_right - 107},
      {"saved", true, 0, 300, 400},
      {"saved_but_default_size", true, 1, 30 + area_top, 10 + area_right - 107},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The panel is loaded once and then reused, so it is discarded and its handle zeroed to make
    // each case load and place it anew.
    if (sel_panel > 0) {
      ASSERT_EQ(ui::discard_panel(sel_panel), 0);
    }
    sel_panel = 0;
    panel_lifecycle_reset();
    // Each case gets its own hive, so a position saved by one case cannot reach the next.
    qd_test::TempDir hive;
    reg::set_hive_dir(reg::Hive::kUser, hive.path());
    if (c.saved) save_position(300, 400);
    default_size = c.default_size;
    init_sel_mod_panel();
    ASSERT_GT(sel_panel, 0);
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrTop), c.top);
    EXPECT_EQ(panel_attr(sel_panel, ui::kAttrLeft), c.left);
  }
}

// A negative handle after a failed load counts as no panel: a switch request is ignored, and the
// next init loads again. The count of one report at the end shows that neither the refused switch
// nor the successful retry adds another.
TEST_F(ModuleSelection, AFailedLoadIsReportedAndTriedAgain) {
  modules_with_texts({0, 1});
  const std::string panels = ui::panel_dir();
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  init_sel_mod_panel();
  EXPECT_LT(sel_panel, 0);
  ASSERT_EQ(reports_.ids(), std::vector<std::string>{"LOAD_PANEL"});
  EXPECT_EQ(reports_.reports[0].args, std::vector<std::string>{"SEL_MOD"});
  change_active_module(1);  // no panel: no switch
  EXPECT_EQ(act_mod, 0);
  ui::set_panel_dir(panels);
  init_sel_mod_panel();
  EXPECT_GT(sel_panel, 0);
  EXPECT_EQ(reports_.reports.size(), 1u);
}

// Slot 2 is not in use, so the cycle is 0, 1, 3 and back to 0. An arrow combined with Shift is a
// different key code and must not move the focus.
TEST_F(ModuleSelection, ArrowKeysCycleOverTheRowsInUse) {
  modules_with_texts({0, 1, 3});
  init_sel_mod_panel();
  const struct {
    const char* name;
    int focus;  // the row with the focus, where the key is pressed
    int key;
    int want;   // control with the focus afterwards
  } kCases[] = {
      {"down_from_1_skips_2", sel_ctrl[1], ui::kKeyDown, sel_ctrl[3]},
      {"down_from_3_wraps", sel_ctrl[3], ui::kKeyDown, sel_ctrl[0]},
      {"up_from_0_wraps", sel_ctrl[0], ui::kKeyUp, sel_ctrl[3]},
      {"up_from_3_skips_2", sel_ctrl[3], ui::kKeyUp, sel_ctrl[1]},
      {"other_key", sel_ctrl[1], 'a', sel_ctrl[1]},
      {"arrow_with_shift", sel_ctrl[1], ui::kKeyDown | ui::kKeyShift, sel_ctrl[1]},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The focus is set again for each case because the case before may have moved it.
    ASSERT_EQ(ui::set_active_ctrl(sel_panel, c.focus), 0);
    (void)ui::operate_key(sel_panel, c.focus, c.key);
    EXPECT_EQ(ui::get_active_ctrl(sel_panel), c.want);
  }
  // on the switch an arrow does nothing
  ASSERT_EQ(ui::set_active_ctrl(sel_panel, SEL_MOD_COMMON), 0);
  (void)ui::operate_key(sel_panel, SEL_MOD_COMMON, ui::kKeyDown);
  EXPECT_EQ(ui::get_active_ctrl(sel_panel), SEL_MOD_COMMON);
  EXPECT_EQ(act_mod, 0);  // the focus moves, the active module stays
}

// With one row in use the cycle has no other row to go to, so both arrows must end on the row they
// started from.
TEST_F(ModuleSelection, ASingleRowWithTheFocusStaysAsItIs) {
  modules_with_texts({2});
  init_sel_mod_panel();
  ASSERT_EQ(ui::set_active_ctrl(sel_panel, sel_ctrl[2]), 0);
  for (int key : {ui::kKeyUp, ui::kKeyDown}) {
    (void)ui::operate_key(sel_panel, sel_ctrl[2], key);
    EXPECT_EQ(ui::get_active_ctrl(sel_panel), sel_ctrl[2]);
  }
}

// The rows act as a radio group. A click on the marked row tries to clear it, so the mark has to
// be put back, and nothing may be copied or drawn for a module that is already active.
TEST_F(ModuleSelection, ClickOnTheMarkedRowChangesNothing) {
  modules_with_texts({0, 1});
  give_values(0);
  give_values(1);
  init_sel_mod_panel();
  const float before = sp_f(SP_CFD_LL);
  // With the main window shown a switch would redraw it, which gives the empty call log at the end
  // its meaning.
  meas_visible = 1;
  (void)ui::operate_value(sel_panel, sel_ctrl[0], 0);  // tries to clear it
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[0]), 1);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[1]), 0);
  EXPECT_EQ(act_mod, 0);
  EXPECT_EQ(sp_f(SP_CFD_LL), before);
  EXPECT_TRUE(display_calls.log.empty());
}

// The full effect of a click on another row: pointers, file name, system set, description, rate
// counters and display all go over to module 1, while module 0's description is left alone.
TEST_F(ModuleSelection, OperatorSwitchTakesOverTheModuleAndRedraws) {
  modules_with_texts({0, 1});
  give_values(0);
  give_values(1);
  // The arrays get elements because data() of an empty vector may be null, and the pointer
  // comparisons after the click would then prove little.
  m_block_info[1].assign(3, nullptr);
  tpx_buf[1].assign(16, 0);
  spec_fname[0] = "/data/a_m1.wfx";
  spec_fname[1] = "/data/a_m2.wfx";
  spec_filename = spec_fname[0];
  init_sel_mod_panel();
  meas_visible = 1;
  // Non-zero counters, so that their reset by the switch can be seen.
  rates_accum_count = 3;
  rate_read_failures = 2;
  rates_stay_time = 1;
  const int32_t xy_gain = sp_i(SP_XY_GAIN);
  // Called before the click, so that decay_plots_deleted can afterwards tell what the switch did
  // to the plots.
  watch_plot_handles();

  click_row(1);

  EXPECT_EQ(act_mod, 1);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[0]), 0);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[1]), 1);
  EXPECT_EQ(block_info, m_block_info[1].data());
  EXPECT_EQ(meas_info, m_meas_info[1]);
  EXPECT_EQ(cur_meas_info, m_meas_info[1][0]);
  EXPECT_EQ(tpx_buffer, tpx_buf[1].data());
  EXPECT_EQ(spec_filename, "/data/a_m2.wfx");
  // the twelve values of module 1 in the system set and its description
  EXPECT_EQ(sp_f(SP_CFD_LL), -11.0f);
  EXPECT_EQ(sp_f(SP_CFD_LH), 51.0f);
  EXPECT_EQ(sp_f(SP_CFD_ZC), 4.0f);
  EXPECT_EQ(sp_f(SP_CFD_HF), 8.0f);
  EXPECT_EQ(sp_f(SP_SYN_ZC), -5.0f);
  EXPECT_EQ(sp_i(SP_SYN_FD), 4);
  EXPECT_EQ(sp_f(SP_SYN_FQ), -31.0f);
  EXPECT_EQ(sp_f(SP_SYN_HF), 9.0f);
  EXPECT_EQ(sp_f(SP_TAC_LL), 13.0f);
  EXPECT_EQ(sp_f(SP_TAC_LH), 71.0f);
  EXPECT_EQ(sp_i(SP_TRIGGER), 0x13);
  EXPECT_EQ(sp_f(SP_TAC_OF), 6.0f);
  EXPECT_EQ(sp_i(SP_XY_GAIN), xy_gain);  // not a copied parameter
  const meas_info_block* d = m_meas_info[1][0];
  EXPECT_EQ(get_meas_info_f32(d, mi::kCfdLimitLow), -11.0f);
  EXPECT_EQ(get_meas_info_i16(d, mi::kSyncFreqDiv), 4);
  EXPECT_EQ(get_meas_info_f32(d, mi::kSyncThreshold), -31.0f);
  EXPECT_EQ(get_meas_info_i16(d, mi::kTrigger), 0x13);
  EXPECT_EQ(get_meas_info_f32(d, mi::kTacOffset), 6.0f);
  // Module 0 was given -10 in its parameter set, yet its description still holds 0: the switch
  // fills only the description of the module it goes to.
  EXPECT_EQ(get_meas_info_f32(m_meas_info[0][0], mi::kCfdLimitLow), 0.0f);
  // the rate display starts again and the main window shows module 1
  EXPECT_EQ(rates_accum_count, 0);
  EXPECT_EQ(rate_read_failures, 0);
  EXPECT_EQ(rates_stay_time, 0);
  EXPECT_EQ(display_calls.log, (Log{"display_all_traces()"}));
  EXPECT_TRUE(decay_plots_deleted());
}

// Under common settings the system set applies to all modules, so a switch copies nothing from
// module 1. Its description stays at 0 as well, which shows that the copy to the description is
// skipped together with the one to the system set.
TEST_F(ModuleSelection, WithCommonSettingsTheSystemSetStays) {
  modules_with_texts({0, 1});
  give_values(1);
  common_settings = 1;
  init_sel_mod_panel();
  const float cfd = sp_f(SP_CFD_LL);
  const int32_t trigger = sp_i(SP_TRIGGER);
  click_row(1);
  EXPECT_EQ(act_mod, 1);
  EXPECT_EQ(sp_f(SP_CFD_LL), cfd);
  EXPECT_EQ(sp_i(SP_TRIGGER), trigger);
  EXPECT_EQ(get_meas_info_f32(m_meas_info[1][0], mi::kCfdLimitLow), 0.0f);
}

// A switch by program code takes over the same module data as a click but leaves the rate counters
// and the main window alone. Panels flagged as shown are still refilled or retitled.
TEST_F(ModuleSelection, ProgramSwitchRefillsPanelsWithoutRedrawing) {
  modules_with_texts({0, 1, 2});
  give_values(2);
  spec_fname[2] = "/data/x_m3.wfx";
  init_sel_mod_panel();
  meas_visible = 1;
  rates_accum_count = 5;
  spar_visible = tpar_visible = wpar_visible = dpar_visible = apar_visible = 1;
  // The panels start with empty titles, so the texts checked at the end can only come from the
  // switch.
  tpar_panel = ui::new_panel(0, "", 0, 0, 10, 10);
  wpar_panel = ui::new_panel(0, "", 0, 0, 10, 10);
  dpar_panel = ui::new_panel(0, "", 0, 0, 10, 10);

  change_active_module(2);

  EXPECT_EQ(act_mod, 2);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[2]), 1);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[0]), 0);
  EXPECT_EQ(sp_f(SP_CFD_LL), -12.0f);
  EXPECT_EQ(cur_meas_info, m_meas_info[2][0]);
  EXPECT_EQ(spec_filename, "/data/x_m3.wfx");
  EXPECT_EQ(rates_accum_count, 5);  // only the operator's switch touches the display
  // the System Parameters panel is flagged shown but not loaded: its refill has nothing to fill
  EXPECT_TRUE(display_calls.log.empty());
  // the adjust panel, flagged shown, holds the EEPROM record of the module now selected
  EXPECT_STREQ(eep.serial_no, "0003");
  // retitled with the module text of the module now shown
  EXPECT_EQ(panel_title(tpar_panel), "A2 Simulation - Trace Attributes");
  EXPECT_EQ(panel_title(wpar_panel), "A2 Simulation - Window Intervals");
  EXPECT_EQ(panel_title(dpar_panel), "A2 Simulation - Display Parameters");
}

TEST_F(ModuleSelection, DisplayParametersAreRetitledOnlyFor2DHistograms) {
  const struct {
    const char* name;
    int disp3d;
    int16_t fifo;
    bool retitled;
  } kCases[] = {{"histogram_2d", 0, 0, true}, {"3d", 1, 0, false}, {"fifo", 0, 1, false}};
  modules_with_texts({0, 1});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    act_mod = 0;
    init_sel_mod_panel();
    dpar_visible = 1;
    // A new untitled panel for each case; an empty title afterwards means that the switch did not
    // touch it.
    dpar_panel = ui::new_panel(0, "", 0, 0, 10, 10);
    disp3d = c.disp3d;
    fifo_mode = c.fifo;
    change_active_module(1);
    EXPECT_EQ(panel_title(dpar_panel), c.retitled ? "A1 Simulation - Display Parameters" : "");
  }
}

// What a click redraws depends on the main window, the 3D display and the number of 3D windows. A
// hidden main window is not drawn but marked through redisplay, while a visible 3D panel is still
// redrawn. With a single 3D window, that window is moved to the new module.
TEST_F(ModuleSelection, RedrawFollowsTheDisplay) {
  const struct {
    const char* name;
    int visible, disp3d, windows3d, d3d, tpar3;
    int16_t fifo;
    Log calls;
    bool decay_deleted, curves_deleted;  // the measurement graph's plots, the 3D panel's
  } kCases[] = {
      {"2d", 1, 0, 0, 0, 0, 0, {"display_all_traces()"}, true, true},
      {"2d_fifo", 1, 0, 0, 0, 0, 1, {"display_all_traces()"}, true, true},
      {"one_3d_window", 1, 1, 1, 0, 1, 0, {"update_tpar3(8,0)", "display_all_traces()"}, false, false},
      {"one_3d_window_no_tpar3", 1, 1, 1, 0, 0, 0, {"display_all_traces()"}, false, false},
      {"several_3d_windows", 1, 1, 2, 0, 1, 0, {"display_all_traces()"}, false, false},
      {"hidden_main_window", 0, 0, 0, 0, 0, 0, {}, false, false},
      {"hidden_main_window_3d_panel", 0, 1, 1, 1, 0, 0, {"display_traces(2)"}, false, true},
  };
  modules_with_texts({0, 1});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    act_mod = 0;
    init_sel_mod_panel();
    graph_windows_reset();
    active_wnd = &grdata[kFirstGraphWindow];
    // Marked valid beforehand, so that the invalidation by the switch can be seen.
    active_wnd->trace3d_valid = 1;
    meas_visible = c.visible;
    disp3d = c.disp3d;
    no_of_active_3dtraces = c.windows3d;
    dd3_visible = c.d3d;
    tpar3_visible = c.tpar3;
    fifo_mode = c.fifo;
    redisplay = 0;
    // Cleared after the setup and right before the click, so that the log holds only the calls
    // made by the switch.
    reset_display_calls();
    watch_plot_handles();
    click_row(1);
    EXPECT_EQ(display_calls.log, c.calls);
    EXPECT_EQ(decay_plots_deleted(), c.decay_deleted);
    EXPECT_EQ(curve_plots_deleted(), c.curves_deleted);
    EXPECT_EQ(redisplay, c.visible == 0 ? 1 : 0);
    // All three conditions are needed. Then the window shows module 1 and its 3D trace is no
    // longer valid; in the other cases it stays on module 0 with a valid trace.
    const bool one_window = c.visible != 0 && c.disp3d != 0 && c.windows3d == 1;
    EXPECT_EQ(active_wnd->module, one_window ? 1 : 0);
    EXPECT_EQ(active_wnd->trace3d_valid, one_window ? 0 : 1);
  }
}

// The number is set to -1 for source 2 outside FIFO mode and for source 1 in FIFO mode; the other
// pairings keep 7. Only the entry of the module switched to is affected.
TEST_F(ModuleSelection, RateMeasurementOfFileDataIsForgotten) {
  const struct {
    int16_t from_file, fifo;
    int32_t want;
  } kCases[] = {{2, 0, -1}, {1, 1, -1}, {1, 0, 7}, {2, 1, 7}, {0, 0, 7}};
  modules_with_texts({0, 1});
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from_file << "/" << c.fifo);
    act_mod = 0;
    init_sel_mod_panel();
    rate_meas_no = {7, 7, 7, 7};
    data_from_file = c.from_file;
    fifo_mode = c.fifo;
    change_active_module(1);
    EXPECT_EQ(rate_meas_no[1], c.want);
    EXPECT_EQ(rate_meas_no[0], 7);
  }
}

// With two blocks per page and no bank offset, page 1 is blocks 0 and 1. Their use code becomes 5
// in the module being left, and only when a run is in progress and exactly one 3D window is open;
// the new module's codes stay 0.
TEST_F(ModuleSelection, SwitchDuringARunWithOne3DWindowInvalidatesTheOldPage) {
  modules_with_texts({0, 1});
  init_sel_mod_panel();
  can_use_binfo = 1;
  blocks_per_page = 2;
  bank_offset = 0;
  meas_page = 1;
  for (int m : {0, 1}) m_block_used[m].assign(6, 0);
  const struct {
    int running, windows3d;
    int32_t code;
  } kCases[] = {{1, 1, 5}, {0, 1, 0}, {1, 2, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.running << "/" << c.windows3d);
    for (int m : {0, 1}) m_block_used[m].assign(6, 0);
    act_mod = 0;
    init_sel_mod_panel();
    measure_in_progress = c.running;
    no_of_active_3dtraces = c.windows3d;
    change_active_module(1);
    EXPECT_EQ(m_block_used[0][0], c.code);
    EXPECT_EQ(m_block_used[0][1], c.code);
    EXPECT_EQ(m_block_used[1][0], 0);
  }
  // The last case leaves the run flag set, so it is cleared before the fixture is torn down.
  measure_in_progress = 0;
}

// The panel switch and the two menu items show the same policy, so operating the switch must move
// the check mark between the items. The active module is not affected.
TEST_F(ModuleSelection, SwitchOnThePanelChoosesThePolicy) {
  modules_with_texts({0, 1});
  init_sel_mod_panel();
  (void)ui::operate_value(sel_panel, SEL_MOD_COMMON, 1);
  EXPECT_EQ(common_settings, 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_INDIVIDUAL), 0);
  (void)ui::operate_value(sel_panel, SEL_MOD_COMMON, 0);
  EXPECT_EQ(common_settings, 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_INDIVIDUAL), 1);
  EXPECT_EQ(act_mod, 0);
}

// Module 3 has a control on the panel, but its row is hidden. The request must be dropped before
// any mark moves, or the panel would show no active module among the visible rows.
TEST_F(ModuleSelection, RequestForAModuleNotInUseChangesNothing) {
  modules_with_texts({0, 1});
  init_sel_mod_panel();
  change_active_module(3);
  EXPECT_EQ(act_mod, 0);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[3]), 0);
  EXPECT_EQ(ctrl_val(sel_panel, sel_ctrl[0]), 1);
}

}  // namespace
}  // namespace tpxm_test
