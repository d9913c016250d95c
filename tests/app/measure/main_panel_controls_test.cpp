// The main panel's parameter groups through the real setters on simulated modules: what each
// set operation applies and shows in the field and on the System Parameters panel, the field
// increments, the time group's dimming and refreshes, the stepped CFD parameter and the digital
// ADC zoom controls.
#include <cmath>
#include <limits>

#include "app/analysis/portion_sizing.h"
#include "app/measure/state_machine.h"
#include "app/shell/tpx_status.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/measure/main_panel_fixture.h"
#include "tests/app/support/display_effects.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
using tpxm_test::display_calls;

// Operates the main panel's selectors and value fields as a user would, then compares the module
// parameter, the field, the System Parameters panel and the recorded display calls. A selector
// decides which parameter its group's field edits, so it is operated before the value is typed.
// Display calls are collected in a shared log, which is reset after the set-up so that only the
// step under test counts. The zoom tests at the end send events to the zoom controls and check
// their visibility and dimming. NaN marks a table cell that is not given, since it cannot be
// mistaken for a real value.
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();

// Combines a relative margin of 1e-6 with an absolute one of 1e-12, so a wanted value of 0 still
// has some room. For small increments the absolute part dominates: 3e-8 is accepted within about
// 1.03e-12.
void expect_near_rel(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, std::fabs(want) * 1e-6 + 1e-12) << what;
}

// The module applies front-end levels in steps of its DACs: an applied level lies within 2 mV,
// ns or per cent of the request, a time within a per cent, an integer exactly.
void expect_applied(int16_t id, double got, double want) {
  // Divider and gain are whole numbers, so no rounding by the module can excuse a difference.
  const bool integral = id == SP_SYN_FD || id == SP_TAC_G;
  // Values below 1e-3 need a relative margin: a range of 5e-6 is accepted within 5e-8, whereas the
  // fixed 2.0 would accept any range at all.
  const double tol = integral ? 0.0 : std::fabs(want) < 1e-3 ? std::fabs(want) * 0.01 : 2.0;
  EXPECT_NEAR(got, want, tol) << "applied value";
}

class MainPanelControlsTest : public tpxm_test::MainPanelTest {};

// Each row selects an item, types a value and reads back what the module took. The divider rows
// show that a typed 3 moves to the neighbour on the side it was changed towards: from 2 it becomes
// 4, from 4 it becomes 2. A typed 100 from 16 stays at 16, and 8 is taken directly. A limit of 200
// is cut to 80, and the field must then show the applied 80.
TEST_F(MainPanelControlsTest, SetOperationsApplyAndShowTheAppliedValue) {
  const struct {
    const char* name;
    int16_t type;
    // The same id can mean something else on another module type: on type 136 SP_CFD_ZC is edited
    // as the threshold of CFD 3 and SP_SYN_ZC as the zero cross of CFD 1, so id and type must be
    // read together.
    int16_t id;        // the parameter the row edits
    double start;      // its value before (NaN: the default)
    // Item numbers depend on the selector: item 2 is the holdoff in MAIN_SYNC_SEL but the
    // threshold in MAIN_SYNC_X30_SEL.
    int selector, item, field;
    double typed;
    double want;       // the parameter afterwards, shown in the field and on the panel
    // Needed where a value is not applied and yet stays in the field: on type 136 a typed gain of
    // 7 leaves the parameter at 1 while the field keeps 7. On type 164 a refused gain of -2 puts
    // the old 3 back instead.
    double shown;      // what the field shows when not the parameter (NaN: the parameter)
    int spar;          // System Parameters control showing it, 0 none
    double inc;        // the field's increment afterwards, 0 not checked
  } kRows[] = {
      {"divider_3_from_2_selects_4", 164, SP_SYN_FD, 2, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL, 3, 4,
       kNoCheck, SPAR_SYN_FD, 1},
      {"divider_3_from_4_selects_2", 164, SP_SYN_FD, 4, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL, 3, 2,
       kNoCheck, SPAR_SYN_FD, 0},
      {"divider_100_from_16_keeps_16", 164, SP_SYN_FD, 16, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL, 100,
       16, kNoCheck, SPAR_SYN_FD, 0},
      {"divider_in_list_taken", 164, SP_SYN_FD, 1, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL, 8, 8,
       kNoCheck, SPAR_SYN_FD, 0},
      {"tac_range_5us", 164, SP_TAC_R, kNoCheck, MAIN_TAC_SEL, 0, MAIN_TAC_VAL, 5e-6, 5e-6,
       kNoCheck, SPAR_TAC_R, 3e-8},
      {"tac_range_3us", 164, SP_TAC_R, kNoCheck, MAIN_TAC_SEL, 0, MAIN_TAC_VAL, 3e-6, 3e-6,
       kNoCheck, SPAR_TAC_R, 2e-8},
      {"tac_range_1us", 164, SP_TAC_R, kNoCheck, MAIN_TAC_SEL, 0, MAIN_TAC_VAL, 1e-6, 1e-6,
       kNoCheck, SPAR_TAC_R, 1e-8},
      {"tac_offset", 164, SP_TAC_OF, kNoCheck, MAIN_TAC_SEL, 2, MAIN_TAC_VAL, 20, 20, kNoCheck,
       SPAR_TAC_OF, 1},
      {"tac_gain", 164, SP_TAC_G, kNoCheck, MAIN_TAC_SEL, 1, MAIN_TAC_VAL, 4, 4, kNoCheck,
       SPAR_TAC_G, 1},
      {"negative_gain_not_applied", 164, SP_TAC_G, 3, MAIN_TAC_SEL, 1, MAIN_TAC_VAL, -2, 3,
       kNoCheck, SPAR_TAC_G, 0},
      {"evt_tac_gain_not_applied", 136, SP_TAC_G, kNoCheck, MAIN_TAC_SEL, 1, MAIN_TAC_VAL, 7, 1,
       7, 0, 0},
      {"evt_tac_limit_low_not_applied", 136, SP_TAC_LL, kNoCheck, MAIN_TAC_SEL, 3, MAIN_TAC_VAL,
       50, 10, 50, 0, 0},
      {"evt_tac_limit_high_not_applied", 136, SP_TAC_LH, kNoCheck, MAIN_TAC_SEL, 4,
       MAIN_TAC_VAL, 50, 80, 50, 0, 0},
      {"evt_tac_offset", 136, SP_TAC_OF, kNoCheck, MAIN_TAC_SEL, 2, MAIN_TAC_VAL, 20, 20,
       kNoCheck, DSPAR_TAC_OF, 0},
      {"long_serdac_sync_item2_is_threshold", 112, SP_SYN_FQ, kNoCheck, MAIN_SYNC_X30_SEL, 2,
       MAIN_SYNC_VAL, -100, -100, kNoCheck, SPAR_SYN_FQ, 2},
      {"sync_item2_is_holdoff", 164, SP_SYN_HF, kNoCheck, MAIN_SYNC_SEL, 2, MAIN_SYNC_VAL, 8, 8,
       kNoCheck, SPAR_SYN_HF, 1},
      {"sync_zero_cross", 184, SP_SYN_ZC, kNoCheck, MAIN_SYNC_X30_SEL, 1, MAIN_SYNC_VAL, -10,
       -10, kNoCheck, SPAR_SYN_ZC, 1},
      {"x30_sync_threshold", 184, SP_SYN_FQ, kNoCheck, MAIN_SYNC_X30_SEL, 3, MAIN_SYNC_VAL, -50,
       -50, kNoCheck, SPAR_SYN_FQ, 2},
      {"evt_cfd1_threshold", 136, SP_CFD_LL, kNoCheck, MAIN_CFD_EVT_SEL, 0, MAIN_CFD_VAL, -50,
       -50, kNoCheck, DSPAR_CFD1_TH, 2},
      {"evt_cfd2_threshold", 136, SP_CFD_LH, kNoCheck, MAIN_CFD_EVT_SEL, 1, MAIN_CFD_VAL, -30, -30,
       kNoCheck, DSPAR_CFD2_TH, 2},
      {"evt_cfd3_threshold", 136, SP_CFD_ZC, kNoCheck, MAIN_CFD_EVT_SEL, 2, MAIN_CFD_VAL, -20, -20,
       kNoCheck, DSPAR_CFD3_TH, 2},
      {"evt_cfd4_threshold", 136, SP_CFD_HF, kNoCheck, MAIN_CFD_EVT_SEL, 3, MAIN_CFD_VAL, -10, -10,
       kNoCheck, DSPAR_CFD4_TH, 2},
      {"evt_cfd1_zero_cross", 136, SP_SYN_ZC, kNoCheck, MAIN_CFD_EVT_SEL, 4, MAIN_CFD_VAL, -20,
       -20, kNoCheck, DSPAR_CFD1_ZC, 1},
      {"evt_cfd2_zero_cross", 136, SP_SYN_HF, kNoCheck, MAIN_CFD_EVT_SEL, 5, MAIN_CFD_VAL, 8, 8,
       kNoCheck, DSPAR_CFD2_ZC, 1},
      {"evt_cfd3_zero_cross", 136, SP_SYN_FQ, kNoCheck, MAIN_CFD_EVT_SEL, 6, MAIN_CFD_VAL, -40,
       -40, kNoCheck, DSPAR_CFD3_ZC, 1},
      {"evt_cfd4_zero_cross", 136, SP_TAC_LH, kNoCheck, MAIN_CFD_EVT_SEL, 7, MAIN_CFD_VAL, 60, 60,
       kNoCheck, DSPAR_CFD4_ZC, 1},
      {"x30_cfd_limit_low", 184, SP_CFD_LL, kNoCheck, MAIN_CFD_X30_SEL, 0, MAIN_CFD_VAL, -100,
       -100, kNoCheck, SPAR_CFD_LL, 2},
      {"cfd_limit_low", 164, SP_CFD_LL, kNoCheck, MAIN_CFD_SEL, 0, MAIN_CFD_VAL, 40, 40,
       kNoCheck, SPAR_CFD_LL, 1},
      {"limited_value_shown_as_applied", 164, SP_CFD_LH, kNoCheck, MAIN_CFD_SEL, 1, MAIN_CFD_VAL,
       200, 80, kNoCheck, SPAR_CFD_LH, 1},
      {"collection_time", 164, SP_COL_T, kNoCheck, MAIN_TIME_SEL, 0, MAIN_TIME_VAL, 2.5, 2.5,
       kNoCheck, SPAR_COL_T, 0},
      {"evt_repeat_time", 136, SP_REP_T, kNoCheck, MAIN_TIME_SEL, 2, MAIN_TIME_VAL, 20, 20,
       kNoCheck, DSPAR_REP_T, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(r.type);
    show_spar();
    // Tested with isnan because NaN compares unequal to everything, itself included.
    if (!std::isnan(r.start)) set_param(r.id, r.start);
    if (r.selector == MAIN_TIME_SEL)
      operate_index(r.selector, r.item);
    else
      operate(r.selector, r.item);
    operate(r.field, r.typed);
    // The field and the panel are compared exactly with this value, not with the typed one, so
    // rounding by the module has to show up in both.
    const double applied = param(r.id);
    expect_applied(r.id, applied, r.want);
    EXPECT_EQ(value(meas_panel, r.field), std::isnan(r.shown) ? applied : r.shown) << "field";
    if (r.spar != 0) {
      EXPECT_EQ(value(spar_panel, r.spar), applied) << "panel control";
    }
    if (r.inc != 0)
      expect_near_rel(double_attr(meas_panel, r.field, ui::kAttrIncrValue), r.inc, "increment");
    // The range is the one parameter in the table whose increment is also checked on the System
    // Parameters panel; the two fields must step alike.
    if (r.id == SP_TAC_R && r.inc != 0)
      expect_near_rel(double_attr(spar_panel, SPAR_TAC_R, ui::kAttrIncrValue), r.inc,
                      "panel increment");
  }
}

TEST_F(MainPanelControlsTest, HiddenPanelIsNotWritten) {
  module(164);
  show_spar();
  ASSERT_EQ(ui::hide_panel(spar_panel), 0);
  // The flag is cleared along with hiding the panel, so the program's own record agrees with what
  // is on screen.
  spar_visible = 0;
  operate(MAIN_CFD_SEL, 2);
  operate(MAIN_CFD_VAL, 12);
  EXPECT_NEAR(param(SP_CFD_ZC), 12, 2);
  // The control still holds 0 although the parameter has moved to about 12, which shows that the
  // setter skipped the panel rather than writing the same value.
  EXPECT_EQ(value(spar_panel, SPAR_CFD_ZC), 0);
}

TEST_F(MainPanelControlsTest, ItemsOutsideTheTablesChangeNothing) {
  module(164);
  show_spar();
  // a selector item the tables do not have, as a shortened or foreign ring could give
  ASSERT_EQ(ui::insert_list_item(meas_panel, MAIN_CFD_SEL, -1, "extra", 9), 0);
  ASSERT_EQ(ui::insert_list_item(meas_panel, MAIN_SYNC_SEL, -1, "extra", 9), 0);
  ASSERT_EQ(ui::insert_list_item(meas_panel, MAIN_TAC_SEL, -1, "extra", 9), 0);
  // The unknown items are selected before the parameters are sampled, so the comparison covers
  // only the typing of 33.
  for (int sel : {MAIN_CFD_SEL, MAIN_SYNC_SEL, MAIN_TAC_SEL}) operate(sel, 9);
  const double cfd = param(SP_CFD_LL), sync = param(SP_SYN_ZC), tac = param(SP_TAC_R);
  operate(MAIN_CFD_VAL, 33);
  operate(MAIN_SYNC_VAL, 33);
  operate(MAIN_TAC_VAL, 33);
  EXPECT_EQ(param(SP_CFD_LL), cfd);
  EXPECT_EQ(param(SP_SYN_ZC), sync);
  EXPECT_EQ(param(SP_TAC_R), tac);
  // The streamed front() is evaluated only when the expectation fails, that is when the log has an
  // entry, so it never touches an empty list.
  EXPECT_TRUE(display_log().empty()) << display_log().front();
  // The time group's items are 0 to 2, so 3 is the first number beyond them; it must be ignored
  // without a display call.
  prepare_time_para(3);
  EXPECT_TRUE(display_calls.log.empty());
}

// Selecting an item must set up the shared field completely, since the previous item may have left
// another data type, format or step. The offset step depends on the module as well: 1 normally,
// 0.1 with the zoom on, and 100 / 255, about 0.39, on type 113 even though zoom_on is set there.
TEST_F(MainPanelControlsTest, PrepareSetsTypeFormatAndIncrement) {
  const struct {
    const char* name;
    int16_t type;
    int16_t zoom;  // zoom_on
    int selector, item, field;
    int data_type, format;
    double inc;
    int16_t shown_id;
  } kRows[] = {
      {"tac_range", 164, 0, MAIN_TAC_SEL, 0, MAIN_TAC_VAL, ui::kTypeFloat, ui::kFormatScientific,
       1e-8, SP_TAC_R},
      {"tac_gain", 164, 0, MAIN_TAC_SEL, 1, MAIN_TAC_VAL, ui::kTypeInt, ui::kFormatDecimal, 1,
       SP_TAC_G},
      {"tac_offset", 164, 0, MAIN_TAC_SEL, 2, MAIN_TAC_VAL, ui::kTypeFloat, ui::kFormatFloating,
       1, SP_TAC_OF},
      {"tac_offset_zoomed", 184, 1, MAIN_TAC_SEL, 2, MAIN_TAC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 0.1, SP_TAC_OF},
      {"tac_offset_long_serdac", 113, 1, MAIN_TAC_SEL, 2, MAIN_TAC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 100.0 / 255.0, SP_TAC_OF},
      {"tac_limit_high", 164, 0, MAIN_TAC_SEL, 4, MAIN_TAC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 1, SP_TAC_LH},
      {"sync_divider", 164, 0, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL, ui::kTypeInt, ui::kFormatDecimal,
       1, SP_SYN_FD},
      {"sync_holdoff", 164, 0, MAIN_SYNC_SEL, 2, MAIN_SYNC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 1, SP_SYN_HF},
      {"sync_threshold_other", 164, 0, MAIN_SYNC_SEL, 3, MAIN_SYNC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 1, SP_SYN_FQ},
      {"sync_item2_long_serdac", 112, 0, MAIN_SYNC_X30_SEL, 2, MAIN_SYNC_VAL, ui::kTypeFloat,
       ui::kFormatFloating, 2, SP_SYN_FQ},
      {"cfd_limit_high_x30", 184, 0, MAIN_CFD_X30_SEL, 1, MAIN_CFD_VAL, ui::kTypeDouble,
       ui::kFormatFloating, 1, SP_CFD_LH},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(r.type);
    // the field comes from another item first, so every attribute must be set again
    operate(r.selector, r.item == 0 ? 1 : 0);
    zoom_on = r.zoom;
    // Set while another item is selected, so the later selection has to fetch the current value.
    // The divider gets 8 and the gain 5 because they are whole numbers; the other parameters get
    // 3e-6.
    set_param(r.shown_id, r.shown_id == SP_SYN_FD ? 8 : r.shown_id == SP_TAC_G ? 5 : 3e-6);
    operate(r.selector, r.item);
    EXPECT_EQ(int_attr(meas_panel, r.field, ui::kAttrDataType), r.data_type);
    EXPECT_EQ(int_attr(meas_panel, r.field, ui::kAttrFormat), r.format);
    expect_near_rel(double_attr(meas_panel, r.field, ui::kAttrIncrValue), r.inc, "increment");
    // Compared with the parameter as read back, because the module may have rounded or limited the
    // value set above.
    expect_near_rel(value(meas_panel, r.field), param(r.shown_id), "shown");
  }
}

TEST_F(MainPanelControlsTest, EvtRangeIncrementIsTwoCurvesOfTheTimeBin) {
  module(136);
  // Has to be set before the range item is selected, because the step is worked out from the block
  // length at that moment.
  block_length = 1024;
  float bin = 0;
  // On this module type the id returns the time bin in picoseconds, hence the factor 1e-12 below.
  // A bin of 2 ps would give 2e-12 * 2 * 1024 = 4.096e-9 s.
  ASSERT_EQ(TPX_get_parameter(0, TAC_ENABLE_HOLD, &bin), 0);
  // Goes to another item first, so that selecting the range is a real change and computes the
  // increment again.
  operate(MAIN_TAC_SEL, 2);
  operate(MAIN_TAC_SEL, 0);
  expect_near_rel(double_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue),
                  static_cast<double>(bin) * 1e-12 * 2 * 1024, "increment");
}

// Range and gain change the time axis, so both must refresh the traces and the graph window; the
// offset must not. While a measurement runs the same calls are made, but the decay plots are kept
// and the 3D drawing is not invalidated. In 3D display the drawing is invalidated and the decay
// plots stay.
TEST_F(MainPanelControlsTest, TacRangeAndGainRefreshTheDisplays) {
  const struct {
    const char* name;
    int item;
    double typed;
    int running, d3, mode, fifo, stats;
    std::vector<std::string> want;
    bool plots_deleted, invalidated_3d;  // the decay traces' plots, the main graph's 3D drawing
  } kRows[] = {
      {"range_idle", 0, 1e-6, 0, 0, 0, 0, 1,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "graph_window_setup(0)"},
       true, true},
      {"gain_idle_3d", 1, 2, 0, 1, 5, 0, 1,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "graph_window_setup(0)"},
       false, true},
      {"gain_running", 1, 2, 1, 0, 0, 0, 1,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "graph_window_setup(0)"},
       false, false},
      {"offset_no_refresh", 2, 30, 0, 0, 0, 0, 1, {}, false, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(164);
    show_spar();
    operate(MAIN_TAC_SEL, r.item);
    measure_in_progress = r.running;
    disp3d = r.d3;
    meas_mode = r.mode;
    fifo_mode = static_cast<int16_t>(r.fifo);
    display_statistics = r.stats;
    redisplay = 0;
    (void)ui::set_ctrl_val(spar_panel, SPAR_TAC_TC, 0.0);
    // Comes after the item selection and the state changes, so that their display calls do not end
    // up in the compared log.
    tpxm_test::reset_display_calls();
    tpxm_test::watch_plots();
    operate(MAIN_TAC_VAL, r.typed);
    EXPECT_EQ(display_log(), r.want);
    EXPECT_EQ(tpxm_test::decay_plots_deleted(), r.plots_deleted);
    EXPECT_EQ(tpxm_test::main_3d_invalidated(), r.invalidated_3d);
    // A row without expected calls ends here, because the redisplay request and the derived times
    // belong to the refresh only.
    if (r.want.empty()) continue;
    EXPECT_EQ(redisplay, 1);
    // the time per channel follows the range on the shown panel
    expect_near_rel(value(spar_panel, SPAR_TAC_TC), param(SP_TAC_TC), "time per channel");
    expect_near_rel(value(spar_panel, SPAR_TAC_TD), param(SP_TAC_TD), "time per division");
  }
}

// In mode 11 the display and repeat times (1 and 2) are dimmed but the collection time (0) is not;
// mode 9 dims the repeat time and mode 12 neither. A FIFO or moments mode lifts the dimming even
// in mode 11.
TEST_F(MainPanelControlsTest, TimeFieldDimming) {
  const struct {
    int mode, fifo, moments, which;
    bool dimmed;
  } kRows[] = {
      {11, 0, 0, 1, true},  {11, 0, 0, 2, true},  {11, 0, 0, 0, false}, {12, 0, 0, 1, false},
      {12, 0, 0, 2, false}, {9, 0, 0, 2, true},   {11, 1, 0, 1, false}, {11, 0, 1, 2, false},
      {5, 0, 0, 2, false},
  };
  // One module serves all rows, because each row assigns all three mode variables itself.
  module(164);
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " fifo " << r.fifo << " moments "
                                    << r.moments << " which " << r.which);
    meas_mode = r.mode;
    fifo_mode = static_cast<int16_t>(r.fifo);
    moments_mode = static_cast<int16_t>(r.moments);
    // start from the other state so each row shows its own decision
    (void)ui::set_ctrl_attr(meas_panel, MAIN_TIME_VAL, ui::kAttrDimmed, r.dimmed ? 0 : 1);
    prepare_time_para(r.which);
    EXPECT_EQ(dimmed(meas_panel, MAIN_TIME_VAL), r.dimmed);
  }
}

// The format follows the size of the value: 0.5 is shown in floating notation, 12345 in
// scientific.
TEST_F(MainPanelControlsTest, TimeSelectorShowsTheTimeWithItsPrecision) {
  module(164);
  set_param(SP_DIS_T, 0.5);
  set_param(SP_REP_T, 12345);
  operate_index(MAIN_TIME_SEL, 1);
  EXPECT_EQ(value(meas_panel, MAIN_TIME_VAL), 0.5);
  EXPECT_EQ(int_attr(meas_panel, MAIN_TIME_VAL, ui::kAttrFormat), ui::kFormatFloating);
  operate_index(MAIN_TIME_SEL, 2);
  EXPECT_EQ(value(meas_panel, MAIN_TIME_VAL), 12345);
  EXPECT_EQ(int_attr(meas_panel, MAIN_TIME_VAL, ui::kAttrFormat), ui::kFormatScientific);
}

// A new display time during a running FIFO measurement throws away the old display when one is
// still owed: the decay plots are deleted, both statistics panels are hidden and the data no
// longer counts as available. In the other rows the parameter changes and nothing is dropped.
TEST_F(MainPanelControlsTest, DisplayTimeInAFifoRunWithADisplayOwed) {
  const struct {
    const char* name;
    // Reads the opposite way to its name: 0 in display_data is the case in which a display is
    // still owed, 1 means it has been done.
    int16_t owed_display;  // display_data
    int running, cursors;
    std::vector<std::string> want;
    bool dropped;
  } kRows[] = {
      {"owed", 0, 1, 1, {"init_cur_panel()"}, true},
      {"owed_no_cursors", 0, 1, 0, {}, true},
      {"displayed", 1, 1, 1, {}, false},
      {"not_running", 0, 0, 1, {}, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(164);
    show_spar();
    fifo_mode = 1;
    display_data = r.owed_display;
    measure_in_progress = r.running;
    measure_data_available = 1;
    // The cursor panel is set up again only if cursors are on, which is the sole difference
    // between the first two rows.
    active_gr->cursors_on = r.cursors;
    stat_panel = ui::new_panel(meas_panel, "Trace Statistics", 0, 0, 100, 100);
    fstat_panel = ui::new_panel(0, "Fit Statistics", 0, 0, 100, 100);
    // Both panels must really be on screen first, otherwise finding them hidden later would prove
    // nothing.
    ASSERT_EQ(ui::display_panel(stat_panel), 0);
    ASSERT_EQ(ui::display_panel(fstat_panel), 0);
    display_statistics = display_fit_stat = 1;
    operate_index(MAIN_TIME_SEL, 1);
    tpxm_test::reset_display_calls();
    tpxm_test::watch_plots();
    // Cleared so that any non-zero value afterwards must come from the operation. It is expected
    // in every row, whether or not the display is dropped.
    max_ph_read = 0;
    operate(MAIN_TIME_VAL, 0.5);
    EXPECT_NE(max_ph_read, 0u) << "the portion size follows the display time";
    EXPECT_EQ(display_log(), r.want);
    EXPECT_EQ(tpxm_test::decay_plots_deleted(), r.dropped);
    EXPECT_EQ(param(SP_DIS_T), 0.5);
    EXPECT_EQ(value(spar_panel, SPAR_DIS_T), 0.5);
    EXPECT_EQ(panel_shown(stat_panel), !r.dropped);
    EXPECT_EQ(panel_shown(fstat_panel), !r.dropped);
    EXPECT_EQ(visible(meas_panel, MAIN_STAT), !r.dropped);
    EXPECT_EQ(display_statistics, r.dropped ? 0 : 1);
    EXPECT_EQ(display_fit_stat, r.dropped ? 0 : 1);
    EXPECT_EQ(measure_data_available, r.dropped ? 0 : 1);
  }
}

// The refresh depends on the state. Idle FTT mode redraws everything and fits the cursors; fit
// mode with statistics skips the window set-up and the redrawing of traces; a running measurement
// also keeps its plots and asks for no redisplay; 3D display leaves the cursors alone.
TEST_F(MainPanelControlsTest, RepeatTimeRefreshesTheWindows) {
  const struct {
    const char* name;
    int mode, d3, running, stats, level;
    std::vector<std::string> want;
    int redisplay;
    bool plots_deleted, invalidated_3d;  // the decay traces' plots, the main graph's 3D drawing
    bool level_kept;  // the main graph's attributes were kept for the zoom level (by the set-up too)
  } kRows[] = {
      {"ftt_idle", 3, 0, 0, 0, 2,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "graph_window_setup(0)",
        "display_all_traces()", "fit_cursors_to_view()"},
       1, true, true, true},
      {"fit_with_statistics", 6, 0, 0, 1, 0,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "fit_cursors_to_view()"},
       1, true, true, true},
      {"running", 0, 0, 1, 1, 1,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "fit_cursors_to_view()"},
       0, false, false, true},
      {"display_3d", 3, 1, 0, 0, 0,
       {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "graph_window_setup(0)",
        "display_all_traces()"},
       0, false, true, true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tpxm_test::FreshProgram fresh_row;
    start_case();
    module(164);
    meas_mode = r.mode;
    disp3d = r.d3;
    measure_in_progress = r.running;
    display_statistics = r.stats;
    zoomlevel = r.level;
    redisplay = 0;
    // Starts from 0 so that the 65535 expected below can only have been stored by the repeat time
    // operation.
    r_count = 0;
    operate_index(MAIN_TIME_SEL, 2);
    tpxm_test::reset_display_calls();
    tpxm_test::watch_plots();
    // Fills every zoom level with a value no real step would have, so that an entry still at -7
    // was not written by the operation.
    for (display_attributes& a : disp_attr) a.x_per_point = -7;
    operate(MAIN_TIME_VAL, 3);
    EXPECT_EQ(display_log(), r.want);
    // kept: the main graph's X step per shown point
    const graph_window& g = grdata[kMainGraph];
    // The step is the shown span divided by the gaps between points: a span of 10 with 11 points
    // gives 1. A single point has no gap, so the whole span is used and a division by zero is
    // avoided.
    const double step = g.disp_points == 1 ? g.x_disp_last - g.x_disp_first
                                           : (g.x_disp_last - g.x_disp_first) / (g.disp_points - 1);
    EXPECT_EQ(disp_attr[static_cast<size_t>(r.level)].x_per_point, r.level_kept ? step : -7);
    EXPECT_EQ(tpxm_test::decay_plots_deleted(), r.plots_deleted);
    EXPECT_EQ(tpxm_test::main_3d_invalidated(), r.invalidated_3d);
    EXPECT_EQ(redisplay, r.redisplay);
    EXPECT_EQ(r_count, 65535);
    EXPECT_EQ(param(SP_REP_T), 3);
  }
}

// Within a flow mode the collection time refreshes the windows much as the repeat time does,
// without fitting the cursors. In the moments mode the repeat time updates the moments windows
// only, and only when its value has changed.
TEST_F(MainPanelControlsTest, CollectionTimeInAFlowModeAndRepeatTimeInTheMomentsMode) {
  module(164);
  flow_mode = 1;
  c_count = 0;
  operate_index(MAIN_TIME_SEL, 0);
  tpxm_test::reset_display_calls();
  tpxm_test::watch_plots();
  operate(MAIN_TIME_VAL, 0.25);
  EXPECT_EQ(display_log(), (std::vector<std::string>{"check_all_measure_mode()", "update_all_3dtraces(0,0)",
                                                     "graph_window_setup(0)", "display_all_traces()"}));
  EXPECT_TRUE(tpxm_test::main_3d_invalidated());
  EXPECT_TRUE(tpxm_test::decay_plots_deleted());
  EXPECT_EQ(c_count, 65535);

  // The flow mode is switched off before the second half, so the expected single call belongs to
  // the moments mode alone.
  flow_mode = 0;
  moments_mode = 1;
  fifo_mode = 1;
  operate_index(MAIN_TIME_SEL, 2);
  tpxm_test::reset_display_calls();
  operate(MAIN_TIME_VAL, 7);
  EXPECT_EQ(display_log(), std::vector<std::string>{"update_mom_wnd(-1,1)"});
  // the same repeat time again leaves the moments windows alone
  tpxm_test::reset_display_calls();
  operate(MAIN_TIME_VAL, 7);
  EXPECT_TRUE(display_log().empty());
}

// In these rows the stepped id is one above the selector item: id 1 goes with item 0 and id 3 with
// item 2. The panel control always follows the stepping, while the field changes only if its
// selector stands on that parameter; otherwise it would show one parameter's value under another's
// name.
TEST_F(MainPanelControlsTest, SteppedCfdParameterShownWhereSelected) {
  const struct {
    int step_id, item;
    int panel_ctrl;
    bool field_shows;
  } kRows[] = {
      {1, 0, SPAR_CFD_LL, true},
      {1, 2, SPAR_CFD_LL, false},
      {3, 2, SPAR_CFD_ZC, true},
      {3, 0, SPAR_CFD_ZC, false},
  };
  for (int16_t type : {164, 184}) {
    for (const auto& r : kRows) {
      SCOPED_TRACE(testing::Message() << "type " << type << " stepping " << r.step_id
                                      << " item " << r.item);
      tpxm_test::FreshProgram fresh_row;
      start_case();
      module(type);
      show_spar();
      stepping_para_id = r.step_id;
      // Modules with tpx_x30 set use a CFD selector of their own, so the item has to be chosen in
      // the selector that belongs to the type.
      operate(tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL, r.item);
      // Read after the selection, because selecting an item loads the field with that item's
      // value.
      const double before = value(meas_panel, MAIN_CFD_VAL);
      // -37.5 is exact in binary, so the float compares equal to the double read back from the
      // controls.
      update_step_para_ctrls(-37.5f);
      EXPECT_EQ(value(meas_panel, MAIN_CFD_VAL), r.field_shows ? -37.5 : before);
      EXPECT_EQ(value(spar_panel, r.panel_ctrl), -37.5);
    }
  }
}

// The zoom controls with a module whose ADC can zoom and the TAC group shown.
class ZoomTest : public tpxm_test::MainPanelTest {
 protected:
  // The base set-up comes first because module() and show_spar() work on its panels. Eight ADC
  // bits and the group value 1 make the zoom possible; individual tests take one of these
  // conditions away.
  void SetUp() override {
    MainPanelTest::SetUp();
    module(184);
    show_spar();
    AppAttr.main_panel_groups = 1;
    no_of_adc_bits = 8;
  }
  // Sends the set-up event through the switch's own callback, the one that also handles its
  // commits. It brings switch, offset and labels on both panels into line with the parameter and
  // the module state.
  static void setup_event() {
    EXPECT_EQ(ui::call_ctrl_callback(meas_panel, MAIN_DZOOM, kEventZoomSetup, 0, 0), 0);
  }
};

// The parameter holds switch and offset in one number: 16 for on, plus the offset. The start value
// 3 therefore means off with offset 3, and the offset control is hidden at first. Committing 5
// there gives 16 + 5 = 21.
TEST_F(ZoomTest, OffsetCommitTurnsTheZoomOn) {
  set_param(SP_ADC_ZOOM, 3);
  setup_event();
  EXPECT_FALSE(visible(meas_panel, MAIN_ZOFFS));
  // Shows the TAC offset in the field, so the change of its increment from 1 to 0.1 can be
  // observed there.
  operate(MAIN_TAC_SEL, 2);
  tpxm_test::reset_display_calls();
  tpxm_test::watch_plots();
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_ZOFFS, 5), 0);
  ASSERT_EQ(ui::call_ctrl_callback(meas_panel, MAIN_ZOFFS, ui::kEventCommit, 0, 0), 0);
  EXPECT_EQ(param(SP_ADC_ZOOM), 16 + 5);
  EXPECT_EQ(value(meas_panel, MAIN_ZOFFS), 5);
  EXPECT_EQ(value(spar_panel, SPAR_ZOFFS), 5);
  // the offset steps finer while the zoom is on, in the field and on the panel
  EXPECT_EQ(zoom_on, 1);
  EXPECT_EQ(double_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue), 0.1);
  EXPECT_EQ(double_attr(spar_panel, SPAR_TAC_OF, ui::kAttrIncrValue), 0.1);
  EXPECT_EQ(display_log(), (std::vector<std::string>{"check_all_measure_mode()", "update_all_3dtraces(0,0)",
                                                     "graph_window_setup(0)"}));
  EXPECT_TRUE(tpxm_test::decay_plots_deleted());
}

// Switching adds or removes only the 16: 7 becomes 23 and then 7 again, so the offset survives.
// When off, the main panel hides the offset control, while the System Parameters panel keeps it in
// place and dims it.
TEST_F(ZoomTest, SwitchCommitKeepsTheOffset) {
  set_param(SP_ADC_ZOOM, 7);
  setup_event();
  operate(MAIN_DZOOM, 1);
  EXPECT_EQ(param(SP_ADC_ZOOM), 16 + 7);
  EXPECT_TRUE(visible(meas_panel, MAIN_ZOFFS));
  EXPECT_TRUE(visible(meas_panel, MAIN_ZOFFS_LABEL));
  EXPECT_FALSE(dimmed(spar_panel, SPAR_ZOFFS));
  EXPECT_FALSE(dimmed(spar_panel, SPAR_ZOFFS_LABEL));
  EXPECT_EQ(value(spar_panel, SPAR_DZOOM), 1);
  EXPECT_EQ(value(meas_panel, MAIN_ZOFFS), 7);
  operate(MAIN_DZOOM, 0);
  EXPECT_EQ(param(SP_ADC_ZOOM), 7);
  EXPECT_FALSE(visible(meas_panel, MAIN_ZOFFS));
  EXPECT_FALSE(visible(meas_panel, MAIN_ZOFFS_LABEL));
  EXPECT_TRUE(dimmed(spar_panel, SPAR_ZOFFS));
  EXPECT_TRUE(dimmed(spar_panel, SPAR_ZOFFS_LABEL));
  EXPECT_EQ(value(spar_panel, SPAR_DZOOM), 0);
}

// Zoom is refused for 12 or 0 ADC bits, in FIFO mode and with the 194 axis scaling. The switch
// stays visible but dimmed. The last row has the same 10 bits as the one before but no such
// scaling, and the controls must come back after four rows of being blocked.
TEST_F(ZoomTest, SwitchDimmedAndOffsetHiddenWhereZoomIsImpossible) {
  const struct {
    const char* name;
    int adc_bits;
    int16_t fifo, x194;
    bool impossible;
  } kRows[] = {
      {"12_adc_bits", 12, 0, 0, true},
      {"no_adc_bits", 0, 0, 0, true},
      {"fifo_mode", 8, 1, 0, true},
      {"x_axis_194_scaling", 10, 0, 1, true},
      {"10_adc_bits", 10, 0, 0, false},
  };
  // On with offset 2, set once for all rows. Every row still expects 1 and 2 in the controls, so a
  // blocked zoom must not clear the stored setting.
  set_param(SP_ADC_ZOOM, 16 + 2);
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    no_of_adc_bits = r.adc_bits;
    fifo_mode = r.fifo;
    x_scale_194adc = r.x194;
    setup_event();
    EXPECT_TRUE(visible(meas_panel, MAIN_DZOOM));
    EXPECT_EQ(dimmed(meas_panel, MAIN_DZOOM), r.impossible);
    EXPECT_EQ(visible(meas_panel, MAIN_ZOFFS), !r.impossible);
    EXPECT_EQ(visible(meas_panel, MAIN_ZOFFS_LABEL), !r.impossible);
    for (int c : {SPAR_DZOOM, SPAR_ZOFFS, SPAR_ZOFFS_LABEL})
      EXPECT_EQ(dimmed(spar_panel, c), r.impossible) << "control " << c;
    EXPECT_EQ(value(meas_panel, MAIN_DZOOM), 1);
    EXPECT_EQ(value(meas_panel, MAIN_ZOFFS), 2);
  }
}

// A module without a zoomable ADC loses the controls on both panels. If only the TAC group is not
// shown, the main panel hides them and the System Parameters panel keeps them.
TEST_F(ZoomTest, SetupEventHidesTheControlsWithoutAZoomableAdc) {
  const struct {
    const char* name;
    int16_t new_adc;
    int groups;
    bool spar_hidden;
  } kRows[] = {
      {"adc_without_zoom", 0, 1, true},
      {"tac_group_not_shown", 1, 0, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    // All controls are made visible before each row, so a hidden one was hidden by the event and
    // not left over from the row before.
    for (int c : {MAIN_DZOOM, MAIN_ZOFFS, MAIN_ZOFFS_LABEL}) (void)ui::set_ctrl_attr(meas_panel, c, ui::kAttrVisible, 1);
    for (int c : {SPAR_DZOOM, SPAR_ZOFFS, SPAR_ZOFFS_LABEL}) (void)ui::set_ctrl_attr(spar_panel, c, ui::kAttrVisible, 1);
    new_adc_module = r.new_adc;
    AppAttr.main_panel_groups = r.groups;
    setup_event();
    for (int c : {MAIN_DZOOM, MAIN_ZOFFS, MAIN_ZOFFS_LABEL})
      EXPECT_FALSE(visible(meas_panel, c)) << "control " << c;
    for (int c : {SPAR_DZOOM, SPAR_ZOFFS, SPAR_ZOFFS_LABEL})
      EXPECT_EQ(visible(spar_panel, c), !r.spar_hidden) << "control " << c;
  }
}

TEST_F(ZoomTest, OtherEventsDoNothing) {
  set_param(SP_ADC_ZOOM, 0);
  // Gives the control an offset that differs from the parameter: if one of these events were
  // treated as a commit, the parameter would become 16 + 4 = 20 instead of staying 0.
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_ZOFFS, 4), 0);
  for (int event : {ui::kEventValueChanged, ui::kEventKeyPress, ui::kEventUser}) {
    EXPECT_EQ(ui::call_ctrl_callback(meas_panel, MAIN_ZOFFS, event, 0, 0), 0);
    EXPECT_EQ(ui::call_ctrl_callback(meas_panel, MAIN_DZOOM, event, 0, 0), 0);
  }
  EXPECT_EQ(param(SP_ADC_ZOOM), 0);
  EXPECT_TRUE(display_calls.log.empty());
}

}  // namespace
