/*
 * Drives the System Parameters panel's controls as an operator would and checks what a commit
 * leaves behind: the stored parameter, the panel's own display, the main window's fields, the
 * program's global flags and the logged or invalidated drawings. A test opens the panel with
 * `open_clean`, sets globals and parameters, forgets earlier calls or popups where they would blur
 * the result, then acts through `commit`, `fire` or `press`. The tests share the program's global
 * state, so preparation has to follow `open_clean`, and many tests put the globals they changed
 * back at the end. Table tests reopen the panel for each row.
 */
#include "app/panels/spar_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/state_machine.h"
#include "app/shell/panel_handles.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "common/app_settings.h"
#include "tests/app/panels/spar_ctrl_fixture.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using namespace tpxm;

// Adds a loadable main window to the control fixture, for tests whose commits must also appear
// there.
class SparControls : public SparCtrlTest {
 protected:
  // Reads a main window field as a double. A failed read is reported as a test failure and returns
  // the starting -1 instead of stopping the test.
  static double main_value(int ctrl) {
    double v = -1;
    EXPECT_EQ(ui::get_ctrl_val(meas_panel, ctrl, &v), 0);
    return v;
  }
  // A main panel with the quick displays, loaded as the program does.
  void load_main() {
    // The handle goes into the global `meas_panel`, which is how the panel's handlers find the
    // main window. The ASSERT below leaves only this helper when loading fails, not the calling
    // test.
    meas_panel = ui::load_panel_by_name(0, kPanelFileName, "MAIN");
    ASSERT_GT(meas_panel, 0);
  }
  static constexpr const char* kPanelFileName = "tpx_meas.uir";
};

// ---- the simple controls and the main window's mirrors ----

TEST_F(SparControls, SimpleControlsShowTheStoredValueAndTheirMainWindowMirrors) {
  // `main_sel` and `sel_item` choose which parameter a shared main window field shows:
  // MAIN_CFD_VAL serves four parameters, told apart by selector items 0 to 3. A row with
  // `main_ctrl` but no selector has a main window field of its own; a row with both at 0 has no
  // mirror to check.
  const struct {
    int ctrl;
    int16_t id;
    double typed;
    int main_sel;      // selector of the main window's display, 0 none
    int sel_item;
    int main_ctrl;     // the main window's field that shows the value
  } kCases[] = {
      {SPAR_STOPT, SP_STOPT, 1, 0, 0, MAIN_STOPT},
      {SPAR_REPEAT, SP_REPEAT, 1, 0, 0, MAIN_REPEAT},
      {SPAR_CFD_LL, SP_CFD_LL, -50, MAIN_CFD_SEL, 0, MAIN_CFD_VAL},
      {SPAR_CFD_LH, SP_CFD_LH, 40, MAIN_CFD_SEL, 1, MAIN_CFD_VAL},
      {SPAR_CFD_ZC, SP_CFD_ZC, 5, MAIN_CFD_SEL, 2, MAIN_CFD_VAL},
      {SPAR_CFD_HF, SP_CFD_HF, 20, MAIN_CFD_SEL, 3, MAIN_CFD_VAL},
      {SPAR_SYN_ZC, SP_SYN_ZC, 3, MAIN_SYNC_SEL, 1, MAIN_SYNC_VAL},
      {SPAR_SYN_HF, SP_SYN_HF, 4, MAIN_SYNC_SEL, 2, MAIN_SYNC_VAL},
      {SPAR_TAC_OF, SP_TAC_OF, 10, MAIN_TAC_SEL, 2, MAIN_TAC_VAL},
      {SPAR_TAC_LL, SP_TAC_LL, 8, MAIN_TAC_SEL, 3, MAIN_TAC_VAL},
      {SPAR_TAC_LH, SP_TAC_LH, 90, MAIN_TAC_SEL, 4, MAIN_TAC_VAL},
      {SPAR_DIS_T, SP_DIS_T, 2, MAIN_TIME_SEL, 1, MAIN_TIME_VAL},
      {SPAR_DTCOMP, SP_DTCOMP, 1, 0, 0, 0},
      {SPAR_OFFSET, SP_OFFSET, 3, 0, 0, 0},
      {SPAR_INCR, SP_INCR, 2, 0, 0, 0},
      {SPAR_EAL_DE, SP_EAL_DE, 20, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    open_clean(164, 0);
    load_main();
    if (c.main_sel != 0) {
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, c.main_sel, c.sel_item), 0);
    }
    if (c.main_ctrl != 0) {
      // -999 is a marker no row stores, so the later match proves that the commit wrote the field.
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, c.main_ctrl, -999.0), 0);
    }
    commit(c.ctrl, c.typed);
    // The comparison uses the stored value, not the typed one, because the parameter model may
    // round or limit an entry. Both displays must show what was really stored.
    const double stored = sp_d(c.id);
    EXPECT_NEAR(value(c.ctrl), stored, 1e-6);
    if (c.main_ctrl != 0) {
      EXPECT_NEAR(main_value(c.main_ctrl), stored, 1e-6);
    }
    EXPECT_TRUE(called("check_all_measure_mode()"));
    // Another selector item leaves the main window's display alone.
    if (c.main_sel != 0) {
      // Moves the selector to a different item: item 0 goes to 1, and any other goes to 0. The
      // field now belongs to another parameter, so the marker -999 must survive the second commit.
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, c.main_sel, c.sel_item == 0 ? 1 : 0), 0);
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, c.main_ctrl, -999.0), 0);
      commit(c.ctrl, c.typed);
      EXPECT_EQ(main_value(c.main_ctrl), -999.0);
    }
    (void)ui::discard_panel(meas_panel);
    // Clears the global so that it does not keep the handle of the discarded panel into the next
    // row.
    meas_panel = 0;
  }
}

TEST_F(SparControls, TheOverflowRingGoesByIndexIntoBothRings) {
  open_clean(164, 0, 2);
  load_main();
  // Operates the ring by position, not by item value. Position 2 must come back as the parameter's
  // index and as the main window ring's index.
  ASSERT_EQ(ui::operate_index(spar_panel, SPAR_OVERFL, 2), 0);
  EXPECT_EQ(read_parameter_index(syst_params, SP_OVERFL), 2);
  int main_index = -1;
  (void)ui::get_ctrl_index(meas_panel, MAIN_OVERFL, &main_index);
  EXPECT_EQ(main_index, 2);
}

TEST_F(SparControls, TacRangeAndGainRefreshAndRedrawUnlessThreeDShowsThem) {
  open_clean(164, 0);
  // The redraw request depends on measured data being available: in the 2D rows of
  // RedisplayRulesOfTheCommonEnd, `redisplay` stays 0 without it. The flag therefore has to be set
  // before the commit.
  measure_data_available = 1;
  commit(SPAR_TAC_G, 2);
  EXPECT_TRUE(refreshed());
  EXPECT_EQ(redisplay, 1);
  measure_data_available = 0;
}

TEST_F(SparControls, TheBeepSwitchIsAnOptionFlag) {
  open_clean(164, 0);
  // Starts with another bit set to show that the switch touches bit 0 alone: 4 becomes 5 when
  // switched on and returns to 4 when switched off.
  AppAttr.misc_flags = 4;
  commit(SPAR_BEEP, 1);
  EXPECT_EQ(AppAttr.misc_flags, 5);
  commit(SPAR_BEEP, 0);
  EXPECT_EQ(AppAttr.misc_flags, 4);
}

TEST_F(SparControls, DisplayAfterEachStepByMode) {
  const struct {
    int mode;
    int daes;
    int32_t disp3d;
    int expected;
  } kCases[] = {
      {2, 1, 0, 1}, {2, 0, 0, 1},  // without 3D display every step is shown
      {2, 0, 1, 0}, {0, 0, 0, 0},  // with 3D display, and in the single mode, only on request
      {11, 1, 0, 0},                // never in FIFO modes
  };
  for (const auto& c : kCases) {
    // Packs the row into one number for the failure message: mode 2, switch 0 and 3D display 1
    // read as 201.
    SCOPED_TRACE(c.mode * 100 + c.daes * 10 + c.disp3d);
    open_clean(164, c.mode);
    disp3d = c.disp3d;
    D2_disp_mode = 0;
    // Uses `fire` because the switch may be dimmed or hidden in some of these modes, where an
    // operator's commit could not reach it.
    fire(SPAR_DAES, c.daes);
    EXPECT_EQ(display_after_each_step, c.expected);
    disp3d = 0;
  }
}

TEST_F(SparControls, TheSavePhotonsSwitchKeepsTheAutoSaveMode) {
  open_clean(164, 11);
  // Starts from 18, which is mode 2 plus bit 4. The switch works inversely on that bit: on gives
  // 2, off gives 18 again. Bit 5 is masked out of both comparisons, so its state is not tested.
  set_sp(SP_ASAVE, 2 | 16);
  commit(SPAR_SAVE_PHOT, 1);
  EXPECT_EQ(sp_i(SP_ASAVE) & ~32, 2);  // the photons are saved: bit 4 clear, the mode kept
  EXPECT_EQ(value(SPAR_SAVE_PHOT), 1);
  commit(SPAR_SAVE_PHOT, 0);
  EXPECT_EQ(sp_i(SP_ASAVE) & ~32, 2 | 16);
  EXPECT_EQ(value(SPAR_SAVE_PHOT), 0);
}

// ---- times ----

TEST_F(SparControls, ALongerCollectionTimeLengthensTheRepeatTimeInBothPlaces) {
  open_clean(164, 2);
  load_main();
  // Item 2 makes the main window's time field show the repeat time, the value that changes here as
  // a side effect of the collection time.
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_TIME_SEL, 2), 0);
  (void)spar_apply(SP_REP_T, 1.0);
  commit(SPAR_COL_T, 5.0);
  // Repeat time starts at 1.0, shorter than the new collection time of 5.0, so it has to be
  // raised. Only the lower bound is fixed; the displays are then compared with whatever was
  // stored.
  ASSERT_GE(sp_d(SP_REP_T), 5.0);
  EXPECT_NEAR(value(SPAR_REP_T), sp_d(SP_REP_T), 1e-6);
  EXPECT_NEAR(main_value(MAIN_TIME_VAL), sp_d(SP_REP_T), 1e-6);
  EXPECT_NEAR(value(SPAR_COL_T), sp_d(SP_COL_T), 1e-6);
}

TEST_F(SparControls, AChangedTimeRedrawsWhereTheDisplayDependsOnIt) {
  const struct {
    int ctrl;
    int mode;
    int32_t disp3d;
    bool redraws;
  } kCases[] = {
      {SPAR_COL_T, 3, 0, true},  {SPAR_COL_T, 6, 1, true}, {SPAR_COL_T, 2, 0, false},
      {SPAR_REP_T, 3, 1, true},  {SPAR_REP_T, 2, 0, true}, {SPAR_REP_T, 2, 1, false},
  };
  // Each row starts with repeat time 20 and collection time 1, so a commit of 2.0 is a real change
  // for either control and still leaves the collection time no longer than the repeat time.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl * 100 + c.mode * 10 + c.disp3d);
    open_clean(164, c.mode);
    disp3d = c.disp3d;
    (void)spar_apply(SP_REP_T, 20.0);
    (void)spar_apply(SP_COL_T, 1.0);
    // Drops what the preparation invalidated, so that `refreshed` reports on the commit alone. The
    // same is done again before the repeated commit.
    forget_calls();
    commit(c.ctrl, 2.0);
    EXPECT_EQ(refreshed(), c.redraws);
    forget_calls();
    commit(c.ctrl, 2.0);  // unchanged: nothing to redraw
    EXPECT_FALSE(refreshed());
    disp3d = 0;
  }
}

TEST_F(SparControls, TheAccumulateSwitchDimsTheFlowCycles) {
  // Mode 14 sets the flow mode. The cycles field is usable and the accumulation mark visible just
  // while accumulating.
  open_clean(116, 14);
  flow_accu_cycles = 3;
  commit(SPAR_ACCUM, 1);
  ASSERT_EQ(accumulate, 1);
  EXPECT_FALSE(dimmed(SPAR_FCYCLES));
  EXPECT_TRUE(shown(SPAR_ACCU_MARK));
  commit(SPAR_ACCUM, 0);
  EXPECT_TRUE(dimmed(SPAR_FCYCLES));
  EXPECT_FALSE(shown(SPAR_ACCU_MARK));
}

// ---- steps ----

class SparSteps : public SparControls {
 protected:
  // Gives the stepping device a range of 400 to 510, the limits the step tests calculate with.
  void start_case() override {
    SparControls::start_case();
    device_.min = 400.0f;
    device_.max = 510.0f;
    motor_.position = 0.0f;
  }
  void TearDown() override {
    // The globals point at members of this fixture, so they are cleared before it is destroyed;
    // otherwise they would dangle into the next test.
    step_device = nullptr;
    step_motor = nullptr;
    SparControls::TearDown();
  }
  // Switches external stepping on from `start` in increments of `step` and connects the fixture's
  // device and motor. The device stays owned by the fixture.
  void external_stepping(double start, double step) {
    set_sp(SP_EXTST, 1);
    set_sp(SP_WL_STA, start);
    set_sp(SP_WL_STE, step);
    // A stop position of 0 lies outside the device's range, so a stop calculated by a commit is
    // recognisable.
    set_sp(SP_WL_STO, 0);
    step_device = &device_;
    step_motor = &motor_;
  }
  MTRdevicedata device_{};
  MTRmotordata motor_{};
};

TEST_F(SparSteps, TooManyStepsAskAndNoRestoresThem) {
  open_clean(164, 2);
  external_stepping(500, 2);
  const int before = no_of_steps;
  // Marks the popups shown so far as seen, so the next call returns just those caused by the
  // commit.
  popups();
  commit(SPAR_STEPS, 10);  // 9 x 2 nm > 10 nm of room; no answer: "No"
  const auto shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Warning|Too big value for stepping device - Continue ?");
  EXPECT_EQ(responder_.shown().back().buttons, (std::vector<std::string>{"Yes", "No"}));
  // Button 2 is "No", so escaping from the warning has the same effect as declining it.
  EXPECT_EQ(responder_.shown().back().escape_button, 2);
  EXPECT_EQ(no_of_steps, before);
  EXPECT_EQ(sp_i(SP_EXTST), 1);
}

TEST_F(SparSteps, YesSwitchesExternalSteppingOffAndStopsAMovingMonochromator) {
  open_clean(164, 2);
  external_stepping(500, 2);
  use_monochr = 1;
  stepping_in_progress = 1;
  // The answer is queued before the commit because the warning appears while the commit is being
  // handled. Button 1 is "Yes".
  responder_.answer(1);
  // Ten steps need 9 x 2 = 18 nm but only 10 nm remain. After "Yes" the count is accepted,
  // external stepping is turned off and the step in progress is ended.
  commit(SPAR_STEPS, 10);
  EXPECT_EQ(no_of_steps, 10);
  EXPECT_EQ(sp_i(SP_EXTST), 0);
  EXPECT_EQ(stepping_in_progress, 0);
  use_monochr = 0;
}

TEST_F(SparSteps, AnExactFitSetsTheStopPositionWithoutAsking) {
  open_clean(164, 2);
  external_stepping(500, 2);  // room up to 510: 5 steps of 2 nm fit exactly
  popups();
  // Six positions have five intervals between them: 500 + 5 x 2 = 510, exactly the device's upper
  // limit. The limit itself still counts as reachable, so no warning appears.
  commit(SPAR_STEPS, 6);
  ASSERT_EQ(no_of_steps, 6);
  EXPECT_TRUE(popups().empty());
  EXPECT_NEAR(sp_d(SP_WL_STO), 510.0, 1e-4);
}

TEST_F(SparSteps, WithoutADeviceRecordTheRoomIsNone) {
  open_clean(164, 2);
  external_stepping(500, 2);
  // With no device record the available room counts as zero, so even the 4 nm needed by three
  // steps brings up the warning, although they would fit the fixture's device.
  step_device = nullptr;
  popups();
  commit(SPAR_STEPS, 3);
  EXPECT_EQ(popups().size(), 1u);
}

// Moments mode accepts 8 to 65535 steps: 5 is raised to 8 and 70000 is lowered to 65535, the
// largest value the 16-bit field of the description can hold.
TEST_F(SparSteps, MomentsStepsAreHeldWithinTheirRangeAndWrittenIntoEachDescription) {
  const struct {
    int typed, stored;
  } kCases[] = {{5, 8}, {70000, 65535}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    open_clean(118, 15);
    ASSERT_NE(moments_mode, 0);
    // Leaves slot 0 as the one active module, the module whose description is checked below.
    mod_active.fill(0);
    mod_active[0] = 1;
    commit(SPAR_STEPS, c.typed);
    EXPECT_EQ(no_of_steps, c.stored);
    EXPECT_EQ(MOMpar[0].step_count, c.stored);
    if (m_meas_info[0] != nullptr && m_meas_info[0][cur_meas_info_no] != nullptr) {
      EXPECT_EQ(get_meas_info_u16(m_meas_info[0][cur_meas_info_no], mi::kSteps),
                static_cast<uint16_t>(c.stored));
    }
    // The current step index must stay below the new count.
    EXPECT_LT(steps, no_of_steps);
  }
}

// ---- cycles ----

TEST_F(SparControls, CyclesFitIntoTheFocusRange) {
  const struct {
    double step;
    int typed, stored;
  } kCases[] = {{1.0, 20, 11}, {-1.0, 20, 11}, {0.0, 20, 20}, {1.0, 5, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step * 100 + c.typed);
    open_clean(184, 0);
    axio_visible = 1;
    axio_used = 1;
    ExtDev_data.focus_start = 100.0;
    ExtDev_data.focus_step = c.step;
    ExtDev_data.focus_upper = 110.0;
    ExtDev_data.focus_lower = 90.0;
    commit(SPAR_CYCLES, c.typed);
    EXPECT_EQ(sp_i(SP_CYCLES), c.stored);
    EXPECT_EQ(value(SPAR_CYCLES), c.stored);
    axio_visible = 0;
    axio_used = 0;
  }
}

// ---- FIFO buffers ----

TEST_F(SparControls, ThePhotonBufferIsKeptInUnitsOf1024) {
  open_clean(164, 11);
  // The field shows units of 1024 photons and accepts fractions: 10.5 x 1024 = 10752 is stored,
  // and dividing by 1024 gives back 10.5.
  commit(SPAR_PH_BUF, 10.5);
  EXPECT_EQ(sp_i(SP_PH_BUF), 10752);
  EXPECT_DOUBLE_EQ(value(SPAR_PH_BUF), 10.5);
  // Entries whose product has no 32-bit form are held at its ends before the model limits them.
  for (double typed : {-3.0, 1e12}) {
    SCOPED_TRACE(typed);
    commit(SPAR_PH_BUF, typed);
    // No fixed limit is expected here, since the model decides it; the panel has to agree with
    // what the model stored.
    EXPECT_DOUBLE_EQ(value(SPAR_PH_BUF), read_parameter(syst_params, SP_PH_BUF).i / 1024.0);
  }
}

// With the disk limited, the stored value is limit / bytes / files, whatever was typed: 600000 / 6
// / 2 = 50000. It is not merely a ceiling: in the third row it is 300000, above the typed 100000.
// Without a limit the typed value stands.
TEST_F(SparControls, PhotonsPerFileFollowTheDiskLimit) {
  const struct {
    int32_t limited;
    uint32_t limit;
    uint16_t bytes;
    int32_t files;
    uint32_t expected;
  } kCases[] = {
      {0, 0, 4, 1, 100000},
      {1, 600000, 6, 2, 50000},
      // Without a record size or a file count the panel divides by nothing; the parameter
      // model holds both at 1.
      {1, 600000, 0, 2, 300000},
      {1, 600000, 6, 0, 100000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected + c.bytes * 10 + c.files);
    open_clean(164, 11);
    disk_space_limited = c.limited;
    disk_limit = c.limit;
    bytes_per_frame = c.bytes;
    fifo_files = c.files;
    commit(SPAR_PHOT_F, 100000.0);
    EXPECT_EQ(read_parameter(syst_params, SP_PHOT_F).u, c.expected);
    disk_space_limited = 0;
  }
}

// ---- trigger ----

TEST_F(SparControls, EachTriggerRingReplacesItsOwnBits) {
  const struct {
    int ctrl, ring;
    int expected;
  } kCases[] = {
      {SPAR_TRIGGER, 0x2, 0x212}, {SPAR_TRIG2, 0x20, 0x221}, {SPAR_TRIG3, 0x100, 0x111},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    open_clean(164, 0);
    // -1 means no module is trigger master, which keeps the master bits out of this test.
    trig_master = -1;
    set_sp(SP_TRIGGER, 0x211);
    fire(c.ctrl, c.ring);
    EXPECT_EQ(sp_i(SP_TRIGGER) & 0xFFF, c.expected);
  }
}

TEST_F(SparControls, ATriggerMasterGetsTheMasterBits) {
  open_clean(164, 0, 2);
  // The master is given by module slot, so slot 1 needs the two modules opened above.
  trig_master = 1;
  set_sp(SP_TRIGGER, 0x10);
  fire(SPAR_TRIGGER, 0x2);
  const int master = read_parameter(mod_par[1], MP_TRIGGER).i;
  // The master's own trigger word carries the two bits of 0x3000 on top. The system parameter must
  // match its lower 12 bits.
  EXPECT_EQ(master & 0x3000, 0x3000);
  EXPECT_EQ(sp_i(SP_TRIGGER), master & 0xFFF);
  trig_master = -1;
}

TEST_F(SparControls, TheTriggerDimsTheAdditionalSelection) {
  for (int trigger : {0, 1}) {
    SCOPED_TRACE(trigger);
    open_clean(164, 0);
    trig_master = -1;
    // Starts from a set selection so that its clearing can be seen: trigger 0 leaves it at 1 and
    // usable, trigger 1 resets it to 0 and dims it.
    set_sp(SP_ADD_SEL, 1);
    fire(SPAR_TRIGGER, trigger);
    EXPECT_EQ(dimmed(SPAR_ADD_SEL), trigger != 0);
    EXPECT_EQ(value(SPAR_ADD_SEL), trigger != 0 ? 0 : 1);
  }
}

// ---- file names ----

TEST_F(SparControls, TheFileDialogOffersTheExtensionsOfTheModeAndAutoSaves) {
  const struct {
    int mode;
    int32_t fifo_save, data_save;
    const char* filter;
    const char* title;
    const char* ext;
  } kCases[] = {
      {0, 0, 0, "*.wfx", "Select Special File Name", ".wfx"},
      {11, 1, 0, "*.tpx", "Select base FIFO File Name", ".tpx"},
      {11, 0, 1, "*.wfx", "Select base FIFO File Name", ".wfx"},
      {11, 1, 1, "*.tpx;*.wfx", "Select base FIFO File Name", ".tpx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    open_clean(164, c.mode);
    fifo_autosave = c.fifo_save;
    autosave = c.data_save;
    const std::string chosen = std::string(dir_.path()) + "/Run_A" + c.ext;
    // Scripts the operator's choice before the button is pressed, because the dialog is answered
    // while the press is being handled.
    responder_.answer(2, chosen);
    press(SPAR_FILE_SELECT);
    const ui::PopupRequest& r = responder_.shown().back();
    EXPECT_EQ(r.kind, ui::PopupKind::kFileSelect);
    EXPECT_EQ(r.type_list, c.filter);
    EXPECT_EQ(r.title, c.title);
    const std::string stored = read_parameter(syst_params, SP_SPE_FN).s;
    EXPECT_NE(stored.find("Run_A"), std::string::npos);  // the case is kept
    fifo_autosave = autosave = 0;
  }
}

TEST_F(SparControls, ACancelledDialogChangesNothing) {
  open_clean(164, 0);
  const std::string before = read_parameter(syst_params, SP_SPE_FN).s;
  press(SPAR_FILE_SELECT);  // no answer: cancelled
  EXPECT_EQ(read_parameter(syst_params, SP_SPE_FN).s, before);
}

// Both names go through the same dialog. The plain name must arrive at the head of the history,
// which shows that the list is being filled at all; the name with `*` must not appear there.
TEST_F(SparControls, ANameWithAWildcardStaysOutOfTheHistory) {
  for (const char* name : {"Data_*", "Data_1"}) {
    SCOPED_TRACE(name);
    open_clean(164, 0);
    const std::string chosen = std::string(dir_.path()) + "/" + name + ".wfx";
    responder_.answer(2, chosen);
    press(SPAR_FILE_SELECT);
    int items = 0;
    (void)ui::get_num_list_items(spar_panel, SPAR_FILE_HIST, &items);
    std::string first;
    // An empty list is an accepted outcome for the wildcard name: `first` then stays empty and the
    // check for `*` holds.
    if (items > 0) (void)ui::get_label_from_index(spar_panel, SPAR_FILE_HIST, 0, &first);
    EXPECT_EQ(first.find('*') == std::string::npos, true);
    if (std::string(name) == "Data_1") {
      EXPECT_NE(first.find("Data_1.wfx"), std::string::npos);
    }
  }
}

TEST_F(SparControls, ARecentFileBecomesTheFileName) {
  open_clean(164, 0);
  const std::string path = std::string(dir_.path()) + "/Recent_B.wfx";
  char buf[qd::kPathBuf] = {};
  // `copy` writes no terminator; the zeroed buffer and the byte left free at its end supply it.
  path.copy(buf, sizeof buf - 1);
  ASSERT_EQ(qd::update_filehistlist(kAppAttrApp, spar_panel, SPAR_FILE_HIST, "*.wfx", buf, 0), 0);
  // Selecting the entry does not run the handler, so the commit event is sent separately below.
  ASSERT_EQ(ui::set_ctrl_index(spar_panel, SPAR_FILE_HIST, 0), 0);
  (void)ui::call_ctrl_callback(spar_panel, SPAR_FILE_HIST, ui::kEventCommit, 0, 0);
  EXPECT_NE(std::string(read_parameter(syst_params, SP_SPE_FN).s).find("Recent_B"),
            std::string::npos);
  std::string shown_name;
  (void)ui::get_ctrl_val(spar_panel, SPAR_FILE_NAME, &shown_name);
  EXPECT_NE(shown_name.find("recent_b"), std::string::npos);  // the short form is lower case
}

// ---- moments windows ----

TEST_F(SparControls, MomentsWindowSwitches) {
  open_clean(118, 15);
  measure_data_available = 1;
  MOMpar[0].flags = MOMpar[1].flags = MOMpar[2].flags = 0;
  commit(SPAR_MOM_M1, 1);
  EXPECT_EQ(MOMpar[1].flags, 1);
  EXPECT_TRUE(called("update_mom_wnd(8,1)"));
  EXPECT_TRUE(called("show_mom_wnd(8,1)"));
  // Opening the M1 window asks for a new vertical scale of window 8. The fixture starts with a
  // request of 0 and maxima of 1.0, so both values below must come from the commit.
  EXPECT_EQ(calculate_ymax, 8);
  EXPECT_EQ(max_yval[8], 0.0);
  EXPECT_EQ(display_data, 1);
  commit(SPAR_MOM_M0, 1);
  EXPECT_EQ(MOMpar[0].flags & 2, 2);
  // Clears the log and marks the plots current again, so that the hiding and the invalidation
  // below belong to switching off.
  forget_calls();
  commit(SPAR_MOM_M1, 0);
  commit(SPAR_MOM_M0, 0);
  EXPECT_TRUE(called("show_mom_wnd(8,0)"));
  EXPECT_TRUE(tpxm_test::kind_invalidated(7));
  EXPECT_EQ(display_data, 0);
  commit(SPAR_MOM_DISP, 1);
  EXPECT_EQ(MOMpar[0].flags & 1, 1);
  EXPECT_EQ(display_data, 1);
  commit(SPAR_MOM_DISP, 0);
  EXPECT_EQ(display_data, 0);
  EXPECT_TRUE(tpxm_test::kind_invalidated(0));
  measure_data_available = 0;
}

// ---- common settings, Close and the common end ----

TEST_F(SparControls, CommonSettingsAndSynchronize) {
  open_clean(164, 0, 2);
  commit(SPAR_COM_SET, 1);
  EXPECT_EQ(common_settings, 1);
  commit(SPAR_COM_SET, 0);
  EXPECT_EQ(common_settings, 0);
  parameter_value v{};
  // With common settings off, the two modules are given different thresholds, -20 and -60.
  // Synchronize must make them equal once without turning common settings on.
  v.f = -20.0f;
  (void)set_module_parameter(0, MP_CFD_LL, v);
  v.f = -60.0f;
  (void)set_module_parameter(1, MP_CFD_LL, v);
  press(SPAR_SYNCHRONIZE);
  EXPECT_EQ(common_settings, 0);
  EXPECT_FLOAT_EQ(read_parameter(mod_par[1], MP_CFD_LL).f, read_parameter(mod_par[0], MP_CFD_LL).f);
}

// Closing hands the active window back to the main panel and skips the measurement mode check that
// other commits end with.
TEST_F(SparControls, CloseHidesThePanelWithoutTheCommonEnd) {
  open_clean(164, 0);
  load_main();
  ASSERT_EQ(ui::display_panel(meas_panel), 0);
  ASSERT_EQ(ui::display_panel(spar_panel), 0);
  press(SPAR_CLOSE);
  EXPECT_EQ(spar_visible, 0);
  EXPECT_EQ(ui::get_active_panel(), meas_panel);
  EXPECT_FALSE(called("check_all_measure_mode()"));
}

TEST_F(SparControls, TheCommonEndKeepsTheFocusAndTheActiveWindow) {
  open_clean(164, 0);
  const int other = ui::new_panel(0, "other", 10, 10, 100, 100);
  // Displaying the second window makes it the active one. The redraw after the commit must not
  // take that away, nor move the focus inside the parameter panel.
  ASSERT_EQ(ui::display_panel(other), 0);
  commit(SPAR_TAC_G, 3);  // asks for the refresh
  EXPECT_TRUE(refreshed());
  EXPECT_TRUE(called("update_all_3dtraces(0,0)"));
  EXPECT_EQ(ui::get_active_panel(), other);
  EXPECT_EQ(ui::get_active_ctrl(spar_panel), SPAR_TAC_G);
}

// In 2D, `redisplay` follows the 2D data flag and the plot is invalidated even without data. In 3D
// it follows the 3D data flag, a drawing in progress is told to stop, and the 2D plot is left
// alone.
TEST_F(SparControls, RedisplayRulesOfTheCommonEnd) {
  const struct {
    int32_t disp3d;
    int16_t data, data3d;
    int in_progress;
    int expected_redisplay, interrupted;
    bool invalidated;
  } kCases[] = {
      {0, 1, 0, 0, 1, 0, true}, {0, 0, 0, 0, 0, 0, true},
      {1, 0, 1, 1, 1, 1, false}, {1, 0, 0, 0, 0, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.disp3d * 100 + c.data * 10 + c.data3d);
    open_clean(164, 0);
    disp3d = c.disp3d;
    measure_data_available = c.data;
    measure_data3D_available = c.data3d;
    display_3D_in_progress = c.in_progress;
    display_interrupted = 0;
    // Switches to the other bank, so the commit is a real change whichever bank was stored.
    fire(SPAR_MEM_BANK, sp_i(SP_MEM_BANK) == 0 ? 1 : 0);  // a redraw without the refresh
    ASSERT_FALSE(refreshed());
    EXPECT_EQ(redisplay, c.expected_redisplay);
    EXPECT_EQ(display_interrupted, c.interrupted);
    EXPECT_EQ(tpxm_test::kind_invalidated(0), c.invalidated);
    disp3d = 0;
    measure_data_available = measure_data3D_available = 0;
    display_3D_in_progress = 0;
  }
}

TEST_F(SparControls, AClickOnTheHistogramLineOpensTheHistogramPanel) {
  open_clean(184, 11);
  // The line reacts to a left click rather than a commit, and its handler returns 1. Afterwards
  // the focus is expected on the SPAR_HISTPAR control.
  EXPECT_EQ(ui::call_ctrl_callback(spar_panel, SPAR_HIST_MSG, ui::kEventLeftClick, 0, 0), 1);
  ASSERT_GT(tpxm::histpar_panel, 0);
  int visible = 0;
  ASSERT_EQ(ui::get_panel_attr(tpxm::histpar_panel, ui::kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(ui::get_active_ctrl(spar_panel), SPAR_HISTPAR);
}

}  // namespace
}  // namespace panels_test
