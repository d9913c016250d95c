#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
// The main panel's control dispatch: each committed control's effect through the real setters,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
// the mirrored System Parameters controls, the focus and the predefined-setups refresh after a
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
// commit, and the statistics button's toggle over both statistics windows.
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
#include <functional>
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
#include "tests/app/measure/main_panel_fixture.h"
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
namespace {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
using namespace tpxm;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
namespace ui = plat::ui;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
using tpxm_test::display_calls;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
class MainPanelDispatchTest : public tpxm_test::MainPanelTest {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
 protected:
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  void SetUp() override {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    MainPanelTest::SetUp();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    // a predefined setup is in force until a parameter changes
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    set_loaded_no = 3;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
};
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, ControlsReachTheirEffects) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  const struct {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    const char* name;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int16_t type;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    std::function<void()> before;   // state set up ahead of the commit
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int ctrl;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    double v;                        // the value the operator gives (a ring's item value)
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    std::function<void()> check;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  } kRows[] = {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"time_selector", 164, [] { set_param(SP_REP_T, 4); }, MAIN_TIME_SEL, -1,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_TIME_VAL), 4); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"time_field", 164, [] { operate_index(MAIN_TIME_SEL, 1); }, MAIN_TIME_VAL, 0.75,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(param(SP_DIS_T), 0.75); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"tac_selector", 164, [] { set_param(SP_TAC_LL, 22); }, MAIN_TAC_SEL, 3,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_TAC_VAL), param(SP_TAC_LL)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"tac_field", 164, [] { operate(MAIN_TAC_SEL, 3); }, MAIN_TAC_VAL, 33,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_NEAR(param(SP_TAC_LL), 33, 2.0); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"cfd_selector_evt", 136, [] { set_param(SP_SYN_FQ, -30); }, MAIN_CFD_EVT_SEL, 6,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_SYN_FQ)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"cfd_selector_x30", 184, [] { set_param(SP_CFD_HF, 12); }, MAIN_CFD_X30_SEL, 3,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_CFD_HF)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"cfd_selector_other", 164, [] { set_param(SP_CFD_ZC, -7); }, MAIN_CFD_SEL, 2,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), param(SP_CFD_ZC)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"cfd_field_x30_reads_its_selector", 184,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         operate(MAIN_CFD_X30_SEL, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         operate(MAIN_CFD_SEL, 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       },
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       MAIN_CFD_VAL, 15, [] { EXPECT_NEAR(param(SP_CFD_HF), 15, 2.0); EXPECT_EQ(param(SP_CFD_LH), 80); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"cfd_field_evt", 136, [] { operate(MAIN_CFD_EVT_SEL, 7); }, MAIN_CFD_VAL, 55,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_NEAR(param(SP_TAC_LH), 55, 2.0); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"sync_selector_x30", 184, [] { set_param(SP_SYN_ZC, 9); }, MAIN_SYNC_X30_SEL, 1,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_SYNC_VAL), param(SP_SYN_ZC)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"sync_selector_other", 164, [] { set_param(SP_SYN_HF, 6); }, MAIN_SYNC_SEL, 2,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] { EXPECT_EQ(value(meas_panel, MAIN_SYNC_VAL), param(SP_SYN_HF)); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"sync_field_other_reads_its_selector", 164,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         operate(MAIN_SYNC_SEL, 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         operate(MAIN_SYNC_X30_SEL, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       },
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       MAIN_SYNC_VAL, -12, [] { EXPECT_NEAR(param(SP_SYN_ZC), -12, 2.0); EXPECT_EQ(param(SP_SYN_FQ), 0); }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"repeat_tpx", 164, nullptr, MAIN_REPEAT, 1,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(param(SP_REPEAT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, SPAR_REPEAT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"repeat_evt", 136, nullptr, MAIN_REPEAT, 1,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(param(SP_REPEAT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, DSPAR_REPEAT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"stop_on_time_tpx", 164, [] { stime = 5.0f; }, MAIN_STOPT, 0,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(param(SP_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(meas_panel, MAIN_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, SPAR_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(c_count, 0xFFFF);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(r_count, 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(stime, 5.0f);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"stop_on_time_evt", 136, [] { stime = 5.0f; }, MAIN_STOPT, 0,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(param(SP_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, DSPAR_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(stime, 0.0f);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      // the setter keeps stop on time in a sequence mode: the field shows what it kept
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"stop_on_time_kept_by_the_setter", 164, [] { flow_mode = 1; }, MAIN_STOPT, 0,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(param(SP_STOPT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(meas_panel, MAIN_STOPT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, SPAR_STOPT), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"page_shows_the_settled_page", 164, [] { max_page = 8; }, MAIN_PAGE, 100,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(meas_page, 8);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(meas_panel, MAIN_PAGE), 8);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, SPAR_PAGE), 8);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"page_evt", 136, [] { max_page = 8; }, MAIN_PAGE, 3,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       [] {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(meas_page, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
         EXPECT_EQ(value(spar_panel, DSPAR_PAGE), 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       }},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  };
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  for (const auto& r : kRows) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SCOPED_TRACE(r.name);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    TearDown();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SetUp();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    module(r.type);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    show_spar();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    if (r.before) r.before();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    set_loaded_no = 3;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    if (r.ctrl == MAIN_TIME_SEL)
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      operate_index(r.ctrl, 2);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    else
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      operate(r.ctrl, r.v);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    r.check();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(ui::get_active_ctrl(meas_panel), r.ctrl);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(set_loaded_no, -1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, OverflowRingReadsBackTheIndexItGot) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  const struct {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    const char* name;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int mode;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int last_entry;  // the list's last index
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int index;       // chosen
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int shown;       // read back
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int16_t correct;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  } kRows[] = {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"correction_in_single_mode", 0, 3, 2, 2, 1},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"stop", 0, 3, 1, 1, 0},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      // outside the single mode the setter turns correction into a stop
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"correction_elsewhere", 5, 3, 2, 1, 0},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"shorter_list_clamps", 0, 1, 2, 1, 0},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  };
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  for (const auto& r : kRows) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SCOPED_TRACE(r.name);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    TearDown();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SetUp();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    show_spar();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    meas_mode = r.mode;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    syst_params->records[SP_OVERFL]->max.i = r.last_entry;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    correct_overflow = r.correct != 0 ? 0 : 1;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    operate_index(MAIN_OVERFL, r.index);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(read_parameter_index(syst_params, SP_OVERFL), r.shown);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int shown = -1;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(ui::get_ctrl_index(meas_panel, MAIN_OVERFL, &shown), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(shown, r.shown);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(ui::get_ctrl_index(spar_panel, SPAR_OVERFL, &shown), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(shown, r.shown);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(correct_overflow, r.correct);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, LabelOnlyTakesTheFocus) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  operate(MAIN_TIME_SEL, 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  set_loaded_no = 3;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  const double col = param(SP_COL_T);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  tpxm_test::reset_display_calls();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_PARAMS, ui::kEventCommit, nullptr, 0, 0), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_PARAMS);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(set_loaded_no, -1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(param(SP_COL_T), col);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_TRUE(display_calls.log.empty());
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, EventsOtherThanCommitAreIgnored) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_REPEAT, 1), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  ASSERT_EQ(ui::set_active_ctrl(meas_panel, MAIN_PAGE), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  for (int event : {ui::kEventValueChanged, ui::kEventKeyPress, ui::kEventGotFocus}) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_REPEAT, event, nullptr, 0, 0), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(MainCtrlCallback(meas_panel, MAIN_STAT, event, nullptr, 0, 0), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(param(SP_REPEAT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_PAGE);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(set_loaded_no, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_TRUE(display_calls.log.empty());
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, HiddenSystemParametersPanelIsNotWritten) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  show_spar();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  ASSERT_EQ(ui::hide_panel(spar_panel), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  spar_visible = 0;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  max_page = 8;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  operate(MAIN_REPEAT, 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  operate(MAIN_STOPT, 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  operate(MAIN_PAGE, 5);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  operate_index(MAIN_OVERFL, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(value(spar_panel, SPAR_REPEAT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(value(spar_panel, SPAR_STOPT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(value(spar_panel, SPAR_PAGE), 1);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  int index = -1;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(ui::get_ctrl_index(spar_panel, SPAR_OVERFL, &index), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(index, 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(meas_page, 5);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, StatisticsButtonTogglesBothWindows) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  const struct {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    const char* name;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    int possible;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    bool stat_before, fit_before;  // shown before the click
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    bool stat_after, fit_after;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    std::vector<std::string> want;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  } kRows[] = {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"none_shown_both_possible", 3, false, false, true, true,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       {"test_if_stat_possible()", "init_stat_panel(1)", "view_statistics()",
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
        "init_fstat_panel()", "view_fit_stat()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"none_shown_trace_only", 1, false, false, true, false,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       {"test_if_stat_possible()", "init_stat_panel(1)", "view_statistics()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"none_shown_fit_only", 2, false, false, false, true,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       {"test_if_stat_possible()", "init_fstat_panel()", "view_fit_stat()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      // a window not loaded yet is loaded, but not shown
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"trace_shown_hides_both", 3, true, false, false, false,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       {"test_if_stat_possible()", "init_fstat_panel()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"fit_shown_hides_both", 3, false, true, false, false,
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
       {"test_if_stat_possible()", "init_stat_panel(1)"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"both_shown_hides_both", 3, true, true, false, false, {"test_if_stat_possible()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      {"impossible", 0, false, false, false, false, {"test_if_stat_possible()"}},
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  };
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  for (const auto& r : kRows) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SCOPED_TRACE(r.name);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    TearDown();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    SetUp();
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    ASSERT_EQ(meas_panel, 1);  // the panel handle the log names
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    // windows that were shown before are loaded; the others are loaded on demand
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    if (r.stat_before) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      stat_panel = ui::new_panel(meas_panel, "Trace Statistics", 0, 0, 100, 100);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      ASSERT_EQ(ui::display_panel(stat_panel), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      display_statistics = 1;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    if (r.fit_before) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      fitstat_panel = ui::new_panel(0, "Fit Statistics", 0, 0, 100, 100);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      ASSERT_EQ(ui::display_panel(fitstat_panel), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
      display_fit_stat = 1;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    ASSERT_EQ(ui::set_active_ctrl(meas_panel, MAIN_PAGE), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    display_calls.stat_possible = r.possible;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(display_calls.log, r.want);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(panel_shown(stat_panel), r.stat_after);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(panel_shown(fitstat_panel), r.fit_after);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(display_statistics, r.stat_after ? 1 : 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(display_fit_stat, r.fit_after ? 1 : 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    // the button neither takes the focus nor refreshes the predefined setups
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(ui::get_active_ctrl(meas_panel), MAIN_PAGE);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
    EXPECT_EQ(set_loaded_no, 3);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  }
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
TEST_F(MainPanelDispatchTest, StatisticsButtonTwiceShowsThenHides) {
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  module(164);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  display_calls.stat_possible = 3;
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_TRUE(panel_shown(stat_panel));
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_TRUE(panel_shown(fitstat_panel));
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  ASSERT_GE(ui::operate_commit(meas_panel, MAIN_STAT), 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_FALSE(panel_shown(stat_panel));
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_FALSE(panel_shown(fitstat_panel));
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
  EXPECT_EQ(display_statistics + display_fit_stat, 0);
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"

#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
}  // namespace
