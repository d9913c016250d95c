// The main panel's control dispatch: each committed control's effect through the real setters,
// the mirrored System Parameters controls, the focus and the predefined-setups refresh after a
// commit, and the statistics button's toggle over both statistics windows.
#include <functional>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/tpx_status.h"
#include "tests/app/measure/main_panel_fixture.h"
#include "tests/app/support/panel_checks.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
using tpxm_test::display_calls;
using tpxm_test::kHidden;
using tpxm_test::kShown;
using tpxm_test::expect_looks;

// Re-arms `set_loaded_no` on every `start_case`, so a test that later reads -1 knows that a commit
// dropped the setup in force, and one that still reads 3 knows that nothing did.
class MainPanelDispatchTest : public tpxm_test::MainPanelTest {
 protected:
  void start_case() override {
    // The base goes first because it resets and reloads the panels; the value set after it is then
    // the one the test body starts with.
    MainPanelTest::start_case();
    // a predefined setup is in force until a parameter changes
    set_loaded_no = 3;
  }
};

// Each row builds its own program state, commits one control as the operator would, and then runs
// its own check plus the two that hold for every row: focus and dropped setup. Selector rows
// compare the field with the parameter read back, not with the number set, and threshold fields
// allow 2.0 of difference from the number entered.
TEST_F(MainPanelDispatchTest, ControlsReachTheirEffects) {
  const struct {
    const char* name;
    int16_t type;
    // Runs after the module and both panels are in place, so it may operate controls as well as
    // set parameters. It may be null, as in the repeat rows.
    std::function<void()> before;   // state set up ahead of the commit
    int ctrl;
    // Not used for `MAIN_TIME_SEL`, which the loop operates by index; the -1 in that row is never
    // entered.
    double v;                        // the value the operator gives (a ring's item value)
    std::function<void()> check;
  } kRows[] = {
      {"time_selector", 164, [] { set_param(SP_REP_T, 4); }, MAIN_TIME_SEL, -1,
       [] { EXPECT_EQ(value(meas_panel, MAIN_TIME_VAL), 4); }},
      {"time_field", 164, [] { operate_index(MAIN_TIME_SEL, 1); }, MAIN_TIME_VAL, 0.75,
       [] { EXPECT_EQ(param(SP_DIS_T), 0.75); }},
      {"tac_selector", 164, [] { set_param(SP_TAC_LL, 22); }, MAIN_TAC_SEL, 3,
       [] { EXPECT_EQ(value(meas_panel, MAIN_TAC_VAL), param(SP_TAC_LL)); }},
      {"tac_field", 164, [] { operate(MAIN_TAC_SEL, 3); }, MAIN_TAC_VAL, 33,
       [] { EXPECT_NEAR(param(SP_TAC_LL), 33, 2.0); }},
      {"cfd_selector_evt", 136, [] { set_param(SP_SYN_FQ, -30); }, MAIN_CFD_EVT_SEL, 6,
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_SYN_FQ)); }},
      {"cfd_selector_x30", 184, [] { set_param(SP_CFD_HF, 12); }, MAIN_CFD_X30_SEL, 3,
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_CFD_HF)); }},
      {"cfd_selector_other", 164, [] { set_param(SP_CFD_ZC, -7); }, MAIN_CFD_SEL, 2,
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_CFD_ZC)); }},
      {"cfd_field_x30_reads_its_selector", 184,
       [] {
         // Both selectors are set, to different thresholds, so the field has to pick one. On this
         // X30 type, 15 must land in `SP_CFD_HF`, and `SP_CFD_LH` must still read 80.
         operate(MAIN_CFD_X30_SEL, 3);
         operate(MAIN_CFD_SEL, 1);
       },
       MAIN_CFD_VAL, 15, [] { EXPECT_NEAR(param(SP_CFD_HF), 15, 2.0); EXPECT_EQ(param(SP_CFD_LH), 80); }},
      {"cfd_field_evt", 136, [] { operate(MAIN_CFD_EVT_SEL, 7); }, MAIN_CFD_VAL, 55,
       [] { EXPECT_NEAR(param(SP_TAC_LH), 55, 2.0); }},
      {"sync_selector_x30", 184, [] { set_param(SP_SYN_ZC, 9); }, MAIN_SYNC_X30_SEL, 1,
       [] { EXPECT_EQ(value(meas_panel, MAIN_SYNC_VAL), param(SP_SYN_ZC)); }},
      {"sync_selector_other", 164, [] { set_param(SP_SYN_HF, 6); }, MAIN_SYNC_SEL, 2,
       [] { EXPECT_EQ(value(meas_panel, MAIN_SYNC_VAL), param(SP_SYN_HF)); }},
      {"sync_field_other_reads_its_selector", 164,
       [] {
         // The mirror image of the CFD case: type 164 is not X30, so -12 must go to `SP_SYN_ZC`
         // through `MAIN_SYNC_SEL`, while `SP_SYN_FQ` stays 0 despite the X30 selector.
         operate(MAIN_SYNC_SEL, 1);
         operate(MAIN_SYNC_X30_SEL, 3);
       },
       MAIN_SYNC_VAL, -12, [] { EXPECT_NEAR(param(SP_SYN_ZC), -12, 2.0); EXPECT_EQ(param(SP_SYN_FQ), 0); }},
      {"repeat_tpx", 164, nullptr, MAIN_REPEAT, 1,
       [] {
         EXPECT_EQ(param(SP_REPEAT), 1);
         EXPECT_EQ(value(spar_panel, SPAR_REPEAT), 1);
       }},
      {"repeat_evt", 136, nullptr, MAIN_REPEAT, 1,
       [] {
         // An EVT module loads the `DSPAR` layout of the System Parameters panel, so the mirrored
         // control has a different id from the one in the row above.
         EXPECT_EQ(param(SP_REPEAT), 1);
         EXPECT_EQ(value(spar_panel, DSPAR_REPEAT), 1);
       }},
      {"stop_on_time_tpx", 164, [] { stime = 5.0f; }, MAIN_STOPT, 0,
       [] {
         EXPECT_EQ(param(SP_STOPT), 0);
         EXPECT_EQ(value(meas_panel, MAIN_STOPT), 0);
         EXPECT_EQ(value(spar_panel, SPAR_STOPT), 0);
         // Clearing stop on time leaves these two counters at fixed values, while `stime` keeps
         // the 5 given beforehand.
         EXPECT_EQ(c_count, 0xFFFF);
         EXPECT_EQ(r_count, 0);
         EXPECT_EQ(stime, 5.0f);
       }},
      {"stop_on_time_evt", 136, [] { stime = 5.0f; }, MAIN_STOPT, 0,
       [] {
         EXPECT_EQ(param(SP_STOPT), 0);
         EXPECT_EQ(value(spar_panel, DSPAR_STOPT), 0);
         // The EVT row starts from the same 5, but here the commit must zero it.
         EXPECT_EQ(stime, 0.0f);
       }},
      // the setter keeps stop on time in a sequence mode: the field shows what it kept
      {"stop_on_time_kept_by_the_setter", 164, [] { flow_mode = 1; }, MAIN_STOPT, 0,
       [] {
         EXPECT_EQ(param(SP_STOPT), 1);
         EXPECT_EQ(value(meas_panel, MAIN_STOPT), 1);
         EXPECT_EQ(value(spar_panel, SPAR_STOPT), 1);
       }},
      {"page_shows_the_settled_page", 164, [] { max_page = 8; }, MAIN_PAGE, 100,
       [] {
         // The 100 entered is above `max_page`, so the page settles at 8. Both panels must show
         // that 8 and not the number typed.
         EXPECT_EQ(meas_page, 8);
         EXPECT_EQ(value(meas_panel, MAIN_PAGE), 8);
         EXPECT_EQ(value(spar_panel, SPAR_PAGE), 8);
       }},
      {"page_evt", 136, [] { max_page = 8; }, MAIN_PAGE, 3,
       [] {
         EXPECT_EQ(meas_page, 3);
         EXPECT_EQ(value(spar_panel, DSPAR_PAGE), 3);
       }},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    // The rows share one test body, so each has to load its panels and set the starting state
    // again; otherwise it would inherit the parameters and focus of the previous row.
    start_case();
    module(r.type);
    // Has to follow `module`: the layout loaded depends on `evt_module`.
    show_spar();
    if (r.before) r.before();
    // `before` may itself commit a control, which leaves -1 here. Without setting 3 again, the
    // final check could pass without the commit under test doing anything.
    set_loaded_no = 3;
    if (r.ctrl == MAIN_TIME_SEL)
      operate_index(r.ctrl, 2);
    else
      operate(r.ctrl, r.v);
    r.check();
    EXPECT_EQ(ui::get_active_ctrl(meas_panel), r.ctrl);
    EXPECT_EQ(set_loaded_no, -1);
  }
}

// The chosen index can be cut down twice, by the parameter's upper limit and by the measurement
// mode. With a limit of 1, choosing 2 gives 1; with a limit of 3 in mode 5, choosing 2 also gives
// 1. Both panels must show the resulting index, and `correct_overflow` is 1 only when 2 survives.
TEST_F(MainPanelDispatchTest, OverflowRingReadsBackTheIndexItGot) {
  const struct {
    const char* name;
    int mode;
    int last_entry;  // the list's last index
    int index;       // chosen
    int shown;       // read back
    int16_t correct;
  } kRows[] = {
      {"correction_in_single_mode", 0, 3, 2, 2, 1},
      {"stop", 0, 3, 1, 1, 0},
      // outside the single mode the setter turns correction into a stop
      {"correction_elsewhere", 5, 3, 2, 1, 0},
      {"shorter_list_clamps", 0, 1, 2, 1, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(164);
    show_spar();
    meas_mode = r.mode;
    syst_params->records[SP_OVERFL]->max.i = r.last_entry;
    // Starts at the opposite of the expected value, so a commit that leaves the flag alone fails
    // the row.
    correct_overflow = r.correct != 0 ? 0 : 1;
    operate_index(MAIN_OVERFL, r.index);
    EXPECT_EQ(read_parameter_index(syst_params, SP_OVERFL), r.shown);
    int shown = -1;
    EXPECT_EQ(ui::get_ctrl_index(meas_panel, MAIN_OVERFL, &shown), 0);
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(ui::get_ctrl_index(spar_panel, SPAR_OVERFL, &shown), 0);
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(correct_overflow, r.correct);
  }
}

// Calls the callback directly with a commit on `MAIN_STEPDEV`. The focus moves and the setup is
// dropped as for other controls, but no parameter changes and nothing is drawn.
TEST_F(MainPanelDispatchTest, LabelOnlyTakesTheFocus) {
  module(164);
  // Puts the focus on another control first, so its move to `MAIN_STEPDEV` can be seen. This
  // commit also drops the setup, hence the 3 set again below.
  operate(MAIN_TIME_SEL, 0);
  set_loaded_no = 3;
  const double col = param(SP_COL_T);
  // Clears what the preparation drew, so an empty log speaks for the callback alone.
  tpxm_test::reset_display_calls();
  EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_STEPDEV, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_STEPDEV);
  EXPECT_EQ(set_loaded_no, -1);
  EXPECT_EQ(param(SP_COL_T), col);
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(MainPanelDispatchTest, EventsOtherThanCommitAreIgnored) {
  module(164);
  // Writes the control without committing it. The ring of events below then finds a 1 on the
  // panel, and `SP_REPEAT` would become 1 if one of them were acted on.
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_REPEAT, 1), 0);
  ASSERT_EQ(ui::set_active_ctrl(meas_panel, MAIN_PAGE), 0);
  for (int event : {ui::kEventValueChanged, ui::kEventKeyPress, ui::kEventGotFocus}) {
    EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_REPEAT, event, nullptr, 0, 0), 0);
    EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_STAT, event, nullptr, 0, 0), 0);
  }
  EXPECT_EQ(param(SP_REPEAT), 0);
  EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_PAGE);
  EXPECT_EQ(set_loaded_no, 3);
  EXPECT_TRUE(display_calls.log.empty());
}

// The panel stays loaded while hidden, so its controls can still be read and must hold the values
// they had before the commits.
TEST_F(MainPanelDispatchTest, HiddenSystemParametersPanelIsNotWritten) {
  module(164);
  show_spar();
  ASSERT_EQ(ui::hide_panel(spar_panel), 0);
  // `show_spar` set this flag by hand next to displaying the panel, so hiding has to undo both.
  spar_visible = 0;
  // Leaves room for page 5, which would otherwise be cut to the highest page.
  max_page = 8;
  operate(MAIN_REPEAT, 1);
  operate(MAIN_STOPT, 0);
  operate(MAIN_PAGE, 5);
  operate_index(MAIN_OVERFL, 3);
  EXPECT_EQ(value(spar_panel, SPAR_REPEAT), 0);
  EXPECT_EQ(value(spar_panel, SPAR_STOPT), 0);
  EXPECT_EQ(value(spar_panel, SPAR_PAGE), 1);
  int index = -1;
  EXPECT_EQ(ui::get_ctrl_index(spar_panel, SPAR_OVERFL, &index), 0);
  EXPECT_EQ(index, 0);
  // Proves that the page commit took effect: `meas_page` is 5 while `SPAR_PAGE` still reads 1.
  EXPECT_EQ(meas_page, 5);
}

// What the mode allows: bit 0 the trace statistics, bit 1 the fit statistics of a FIFO run
// with one decay trace and one fitted FCS trace.
void allow_statistics(int possible) {
  measure_data_available = 1;
  disp3d = 0;
  disp_mode = 0;
  fifo_mode = 2;
  fifo_image_mode = 0;
  moments_mode = 0;
  no_of_active_traces = 1;
  traces[0].active = 1;
  // For 0 to 3 the result equals `possible`: 3 gives 1 | 2, and 2 gives 0 | 2. Bits that are not
  // asked for are cleared, so the call also withdraws what an earlier one allowed.
  HSTpar[kHstFcs].enable = ((possible & 1) != 0 ? 1 : 0) | ((possible & 2) != 0 ? 2 : 0);
  FITset.fit_on = (possible & 2) != 0 ? 1 : 0;
  trace_2d& fcs = traces[2 * kTracesPerKind];
  fcs.active = fcs.fit_on = (possible & 2) != 0 ? 1 : 0;
}

// One shown window is enough to make the click hide both; only when neither is shown does it open
// those the mode allows. Visibility, loading and the two display flags are checked separately
// because a hidden window may still be loaded.
TEST_F(MainPanelDispatchTest, StatisticsButtonTogglesBothWindows) {
  const struct {
    const char* name;
    int possible;
    bool stat_before, fit_before;  // shown before the click
    bool stat_after, fit_after;
    bool stat_loaded, fit_loaded;  // loaded after the click
  } kRows[] = {
      {"none_shown_both_possible", 3, false, false, true, true, true, true},
      {"none_shown_trace_only", 1, false, false, true, false, true, false},
      {"none_shown_fit_only", 2, false, false, false, true, false, true},
      // a window not loaded yet is loaded, but not shown
      {"trace_shown_hides_both", 3, true, false, false, false, true, true},
      {"fit_shown_hides_both", 3, false, true, false, false, true, true},
      {"both_shown_hides_both", 3, true, true, false, false, true, true},
      {"impossible", 0, false, false, false, false, false, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(164);
    allow_statistics(r.possible);
    // windows that were shown before are loaded; the others are loaded on demand
    if (r.stat_before) {
      init_stat_panel(meas_panel);
      ASSERT_GT(stat_panel, 0);
      ASSERT_EQ(ui::display_panel(stat_panel), 0);
      // Displaying the panel directly bypasses the button, so the flag is set by hand to agree
      // with what is on screen.
      display_statistics = 1;
    }
    if (r.fit_before) {
      init_fstat_panel();
      ASSERT_GT(fstat_panel, 0);
      ASSERT_EQ(ui::display_panel(fstat_panel), 0);
      display_fit_stat = 1;
    }
    // Parks the focus on a control other than the button, so the check after the click can tell
    // whether the button took it.
    ASSERT_EQ(ui::set_active_ctrl(meas_panel, MAIN_PAGE), 0);
    ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
    // A positive handle means loaded. `panel_shown` answers false for a handle that is not
    // positive, so the rows with an unloaded window can use the same checks.
    EXPECT_EQ(stat_panel > 0, r.stat_loaded);
    EXPECT_EQ(fstat_panel > 0, r.fit_loaded);
    EXPECT_EQ(panel_shown(stat_panel), r.stat_after);
    EXPECT_EQ(panel_shown(fstat_panel), r.fit_after);
    EXPECT_EQ(display_statistics, r.stat_after ? 1 : 0);
    EXPECT_EQ(display_fit_stat, r.fit_after ? 1 : 0);
    // the statistics button is there exactly while a window is possible
    expect_looks(meas_panel, {{MAIN_STAT, r.possible != 0 ? kShown : kHidden}});
    // the button neither takes the focus nor refreshes the predefined setups
    EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_PAGE);
    EXPECT_EQ(set_loaded_no, 3);
  }
}

// The second click starts from the state the first one left, with no flag set by hand, so the
// button's own bookkeeping has to carry the toggle.
TEST_F(MainPanelDispatchTest, StatisticsButtonTwiceShowsThenHides) {
  module(164);
  allow_statistics(3);
  ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
  EXPECT_TRUE(panel_shown(stat_panel));
  EXPECT_TRUE(panel_shown(fstat_panel));
  ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
  EXPECT_FALSE(panel_shown(stat_panel));
  EXPECT_FALSE(panel_shown(fstat_panel));
  EXPECT_EQ(display_statistics + display_fit_stat, 0);
}

}  // namespace
