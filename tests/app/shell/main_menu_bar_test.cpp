// The main menu bar, the start-up adaptation of the main window and the panel titles.
#include "app/shell/main_menu_bar.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/conversion_menu.h"
#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "app/params/module_parameter_setter.h"
#include "common/app_settings.h"
#include "platform/registry/registry.h"
#include "tests/app/shell/status_line_fixture.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Function keys are numbered consecutively from F1, so Fn is kKeyF1 + n - 1.
constexpr int kF2 = ui::kKeyF1 + 1;
constexpr int kF3 = ui::kKeyF1 + 2;
constexpr int kF6 = ui::kKeyF1 + 5;

// The helpers read the current meas_bar and meas_panel on each call, so they stay valid in tests
// that reload the panel and reassign both handles.
class MainMenuBar : public StatusLineTest {
 protected:
  // The main panel's groups as the attribute check leaves a new record: all shown.
  MainMenuBar() { AppAttr.main_panel_groups = 7; }
  static int dimmed(int item) {
    // Starts at -1, which is neither enabled nor dimmed, so a failed read cannot pass for a real
    // state.
    int v = -1;
    EXPECT_EQ(ui::get_menu_bar_attr(meas_bar, item, ui::kMenuDimmed, &v), 0) << item;
    return v;
  }
  // Unlike in dimmed(), -1 is also a value that a test may expect, because the view test writes it
  // as a marker. A failed read is therefore told apart only by the check on the return code.
  static int key(int item) {
    int v = -1;
    EXPECT_EQ(ui::get_menu_bar_attr(meas_bar, item, ui::kMenuShortcut, &v), 0) << item;
    return v;
  }
  static bool exists(int item) { return ui::menu_item_exists(meas_bar, item); }
  // Counts the entries of a list control on the main panel, which shows whether the adaptation
  // deleted some of them.
  static int items(int ctrl) {
    int n = -1;
    EXPECT_EQ(ui::get_num_list_items(meas_panel, ctrl, &n), 0);
    return n;
  }
  static int visible(int panel, int ctrl) { return ctrl_attr(panel, ctrl, ui::kAttrVisible); }
};

// The view-rule matrix: per command its dimmed state in view 0 idle, view 0 measuring, view 1
// and view 2; U leaves the state as it was.
constexpr int E = 0, D = 1, U = -1;
struct ViewRow {
  const char* name;
  int item;
  // The index is the row number of kViews in the test below, so the columns here and the rows
  // there must keep the same order.
  std::array<int, 4> dim;
};
// The values hold for the fixture's starting state, with no optional program, 3D display or block
// bookkeeping set. For example, block_3d is dimmed when idle, untouched while measuring, dimmed in
// view 1 and enabled in view 2. Switches that change single entries are tested separately further
// down.
const ViewRow kViewRows[] = {
    {"exit_command", MEASBAR_QUIT, {E, D, U, U}},
    {"file_menu", MEASBAR_FILE, {E, D, U, U}},
    {"load", MEASBAR_FILE_LOAD, {E, E, D, D}},
    {"save", MEASBAR_FILE_SAVE, {E, E, D, D}},
    {"save_setup", MEASBAR_FILE_SAVE_SETUP, {E, E, D, D}},
    {"convert", MEASBAR_FILE_CONVERT, {E, E, D, D}},
    {"tauvis", MEASBAR_FILE_TAUVIS, {D, D, D, D}},
    {"lumora", MEASBAR_FILE_LUMORA, {D, D, D, D}},
    {"print", MEASBAR_FILE_PRINT, {E, E, U, D}},
    {"parameter_menu", MEASBAR_PARAMETERS, {E, D, U, U}},
    {"system_parameters", MEASBAR_PARAMETERS_SPAR, {E, E, D, D}},
    {"adjust_parameters", MEASBAR_PARAMETERS_APAR, {E, E, D, D}},
    {"trace_2d", MEASBAR_PARAMETERS_TPAR, {E, E, U, D}},
    {"trace_3d", MEASBAR_PARAMETERS_T3PAR, {D, D, D, D}},
    {"window_intervals", MEASBAR_PARAMETERS_WPAR, {E, E, E, D}},
    {"display_menu", MEASBAR_DISPLAY, {E, D, E, E}},
    {"display_2d", MEASBAR_DISPLAY_DISP2D, {E, U, D, D}},
    {"display_3d", MEASBAR_DISPLAY_DISP3D, {D, U, D, D}},
    {"block_2d", MEASBAR_DISPLAY_BLOCK2D, {D, U, D, D}},
    {"block_3d", MEASBAR_DISPLAY_BLOCK3D, {D, U, D, E}},
    {"start", MEASBAR_START, {E, D, D, D}},
    {"run_command", MEASBAR_BREAK, {D, E, D, D}},
    {"stop", MEASBAR_STOP, {D, E, D, D}},
    {"window_menu", MEASBAR_WINDOW, {E, E, D, D}},
};

TEST_F(MainMenuBar, ViewRulesOfEveryCommand) {
  // In the shortcut columns -1 means that the command was left alone, since the test writes -1
  // beforehand, while 0 means that the shortcut was taken away.
  const struct {
    const char* name;
    int view;
    int measuring;
    const char* exit_label;
    int f2, f3, f6_2d, f6_3d;
  } kViews[] = {
      {"idle", 0, 0, "Exit", kF2, kF3, -1, -1},
      {"measuring", 0, 1, "Exit", kF2, kF3, -1, -1},
      {"display_2d", 1, 0, "Return", kF2, kF3, 0, 0},
      {"display_3d", 2, 0, "Return", 0, 0, 0, kF6},
  };
  for (size_t v = 0; v < 4; ++v) {
    const auto& view = kViews[v];
    // Running from both states separates "left alone" from "set to the same value". The exit
    // command in view 1 must come out as 0 when it started at 0 and as 1 when it started at 1.
    for (const int before : {0, 1}) {
      SCOPED_TRACE(std::string(view.name) + (before != 0 ? " from dimmed" : " from enabled"));
      for (const ViewRow& r : kViewRows) (void)ui::set_menu_bar_attr(meas_bar, r.item, ui::kMenuDimmed, before);
      // The F6 shortcuts are put back to the marker, because an earlier round may have left 0 or
      // F6 in them.
      for (const int item : {MEASBAR_DISPLAY_BLOCK2D, MEASBAR_DISPLAY_BLOCK3D})
        (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuShortcut, -1);
      measure_in_progress = view.measuring;
      initialize_meas_bar(view.view);
      for (const ViewRow& r : kViewRows) {
        // U stands for the state written at the top of this round; the other values are compared
        // as they are.
        const int want = r.dim[v] == U ? before : r.dim[v];
        EXPECT_EQ(dimmed(r.item), want) << r.name;
      }
      // The menu bar's exit command and the one inside the file menu must carry the same label.
      EXPECT_EQ(menu_name(MEASBAR_QUIT), view.exit_label);
      EXPECT_EQ(menu_name(MEASBAR_FILE_EXIT), view.exit_label);
      EXPECT_EQ(key(MEASBAR_PARAMETERS_TPAR), view.f2);
      EXPECT_EQ(key(MEASBAR_PARAMETERS_WPAR), view.f3);
      EXPECT_EQ(key(MEASBAR_DISPLAY_BLOCK2D), view.f6_2d);
      EXPECT_EQ(key(MEASBAR_DISPLAY_BLOCK3D), view.f6_3d);
    }
  }
}

TEST_F(MainMenuBar, ConditionsOfSingleCommands) {
  // Each row changes only what its condition needs and checks one command. The structures in two
  // of the setups are static because the program keeps pointers to them after the lambda has
  // returned.
  const struct {
    const char* name;
    std::function<void()> setup;
    int view;
    int item;
    int want_dimmed;
  } kCases[] = {
      {"tauvis_installed", [] { image_installed = 1; }, 0, MEASBAR_FILE_TAUVIS, 0},
      {"lumora_installed", [] { lumora_installed = 1; }, 0, MEASBAR_FILE_LUMORA, 0},
      {"tauvis_in_2d", [] { image_installed = 1; }, 1, MEASBAR_FILE_TAUVIS, 1},
      {"bar_display", [] { disp_mode = 1; }, 0, MEASBAR_DISPLAY_DISP2D, 1},
      {"3d_display", [] { disp3d = 1; }, 0, MEASBAR_DISPLAY_DISP3D, 0},
      {"3d_trace_params", [] { disp3d = 1; }, 0, MEASBAR_PARAMETERS_T3PAR, 0},
      {"3d_surface_view",
       [] { disp3d = 1; static style3d_par s{}; s.style = 2; active_gr->style3d = &s; }, 0,
       MEASBAR_PARAMETERS_T3PAR, 1},
      {"wpar_evt_histogram", [] { evt_module = 121; }, 0, MEASBAR_PARAMETERS_WPAR, 1},
      {"wpar_fifo", [] { fifo_mode = 1; }, 0, MEASBAR_PARAMETERS_WPAR, 1},
      {"wpar_fifo_image", [] { fifo_mode = 1; fifo_image_mode = 1; }, 0,
       MEASBAR_PARAMETERS_WPAR, 0},
      {"wpar_fifo_in_2d", [] { fifo_mode = 1; }, 1, MEASBAR_PARAMETERS_WPAR, 0},
      {"start_file_view", [] { fileview_in_progress = 1; }, 0, MEASBAR_START, 1},
      {"stop_file_view", [] { fileview_in_progress = 1; }, 0, MEASBAR_STOP, 0},
      {"stop_after_break", [] { system_status = STAT_BREAK; }, 0, MEASBAR_STOP, 0},
      {"start_monochromator_moving",
       [] { static MTRmotordata m{}; m.stepping = 1; step_motor = &m; use_monochr = 1; }, 0,
       MEASBAR_START, 1},
      {"run_command_evt_fifo", [] { measure_in_progress = 1; evt_module = 121; evt_mode = 1; fifo_mode = 1; }, 0,
       MEASBAR_BREAK, 1},
      {"run_command_evt_hard_hist",
       [] { measure_in_progress = 1; evt_module = 121; evt_mode = 1; evt_hard_hist = 1; }, 0,
       MEASBAR_BREAK, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new program state per row keeps one row's switches from reaching the next. The order
    // matters: fresh state, then the fixture's start, then the row's setup, which would otherwise
    // be overwritten.
    FreshProgram fresh_row;
    start_case();
    c.setup();
    initialize_meas_bar(c.view);
    EXPECT_EQ(dimmed(c.item), c.want_dimmed);
  }
}

// Without can_use_binfo the matrix above has this command dimmed in the 2D view and its shortcut
// at 0. The flag alone enables it and gives it F6.
TEST_F(MainMenuBar, Block2DCommandNeedsBlockBookkeeping) {
  can_use_binfo = 1;
  initialize_meas_bar(kView2D);
  EXPECT_EQ(dimmed(MEASBAR_DISPLAY_BLOCK2D), 0);
  EXPECT_EQ(key(MEASBAR_DISPLAY_BLOCK2D), kF6);
}

TEST_F(MainMenuBar, ModuleLedsFollowTheRun) {
  // Slots count from 0, so 0 and 2 are M1 and M3, and M2 between them must stay dark during the
  // run.
  modules(164, {0, 2});
  measure_in_progress = 1;
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_MLED_1), 1);
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_MLED_2), 0);  // inactive
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_MLED_3), 1);
  // The LEDs have to be switched off again by the same call once the run is over, not just left as
  // they are.
  measure_in_progress = 0;
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_MLED_1), 0);
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_MLED_3), 0);
}

TEST_F(MainMenuBar, SmallScreenKeepsTheWindowMenu) {
  // The monitor is given as top, left, height and width, so this is a screen 800 wide and 600
  // high, as the size checks below confirm.
  ui::set_monitors({ui::Monitor{0, 0, 600, 800, true}});
  for (const int view : {0, 1, 2}) {
    SCOPED_TRACE(view);
    initialize_meas_bar(view);
    EXPECT_EQ(dimmed(MEASBAR_WINDOW_SIZE1024), 1);
    // On a larger screen the matrix has this menu dimmed in views 1 and 2. Here it stays enabled
    // in all three views, and only the command for 1024 is dimmed.
    EXPECT_EQ(dimmed(MEASBAR_WINDOW), 0);
    EXPECT_EQ(f_width, 800);
    EXPECT_EQ(f_height, 600);
  }
}

// DI_SIZE is written only when full_screen changes. The test sets it to the opposite value before
// a call, so that a write and an omitted write give different results.
TEST_F(MainMenuBar, PanelSizeChecksItsItemAndFollowsFullScreenOnce) {
  const auto di_size = [] { return read_parameter(disp_params, DI_SIZE).i; };
  // ASSERT needs a function returning void, which this lambda is. A failure leaves the lambda only
  // and does not end the test.
  const auto set_di = [](int v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(disp_params, DI_SIZE, p), 0);
  };
  // The size is passed as height, then width, so this is the 1024 by 768 panel.
  ASSERT_EQ(ui::set_panel_size(meas_panel, 768, 1024), 0);
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(menu_checked(MEASBAR_WINDOW_SIZE1024), 1);
  EXPECT_EQ(menu_checked(MEASBAR_WINDOW_SIZE640), 0);
  EXPECT_EQ(full_screen, 1);
  EXPECT_EQ(di_size(), 1);
  set_di(0);  // no change of size: DI_SIZE is left alone
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(di_size(), 0);
  ASSERT_EQ(ui::set_panel_size(meas_panel, 460, 640), 0);
  // DI_SIZE is still 0 from the step before, so without this line the 0 expected after shrinking
  // would prove nothing.
  set_di(1);
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(menu_checked(MEASBAR_WINDOW_SIZE1024), 0);
  EXPECT_EQ(menu_checked(MEASBAR_WINDOW_SIZE640), 1);
  EXPECT_EQ(full_screen, 0);
  EXPECT_EQ(di_size(), 0);
  // The panel stays at 640, so full_screen does not change and the 1 written here must survive the
  // next call.
  set_di(1);
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(di_size(), 1);
}

TEST_F(MainMenuBar, ScaleAndDefaultSizeAreChecked) {
  // Going from 1 to 0 shows that the check marks are also removed, not only set.
  for (const int v : {1, 0}) {
    scale_on_resize = v;
    default_size = v;
    initialize_meas_bar(kViewMeasurement);
    EXPECT_EQ(menu_checked(MEASBAR_WINDOW_SCALE), v);
    EXPECT_EQ(menu_checked(MEASBAR_WINDOW_DEFAULT), v);
  }
}

TEST_F(MainMenuBar, TwoModulesReapplySettingsAndShowMasters) {
  modules(164, {0, 1});
  master_trig_possible = 1;
  module_116 = 1;
  common_settings = 0;
  // The master is an index from 0, so 1 is M2, and -1 further down means none.
  trig_master = 1;
  set_sp(SP_MST_CLK, 1);
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_INDIVIDUAL), 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_TRIGGER_NONE), 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_TRIGGER_M1), 0);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_TRIGGER_M2), 1);
  EXPECT_EQ(menu_name(MEASBAR_MODULES_TRIGGER), "Trigger Master M2");
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_CLOCK_ON), 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_CLOCK_OFF), 0);
  EXPECT_EQ(menu_name(MEASBAR_MODULES_CLOCK), "Master Clock On");
  // The second pass turns every setting round on the same menu, so marks and names left from the
  // first pass would show up.
  common_settings = 1;
  trig_master = -1;
  set_sp(SP_MST_CLK, 0);
  initialize_meas_bar(kViewMeasurement);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_COMMON), 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_TRIGGER_NONE), 1);
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_TRIGGER_M2), 0);
  EXPECT_EQ(menu_name(MEASBAR_MODULES_TRIGGER), "Trigger Master None");
  EXPECT_EQ(menu_checked(MEASBAR_MODULES_CLOCK_OFF), 1);
  EXPECT_EQ(menu_name(MEASBAR_MODULES_CLOCK), "Master Clock Off");
}

// With a single module in the third slot the tables swap entries: index 2 gets the controls of the
// first position and index 0 those of the third. Code that goes through the tables then finds M3
// at the first position.
TEST_F(MainMenuBar, SingleModuleM3TakesTheFirstPosition) {
  modules(164, {2});
  AppAttr.main_panel_groups = 0x8007;
  adapt_main_window();
  EXPECT_EQ(mled_ctrl[0], MAIN_MLED_3);
  EXPECT_EQ(mled_ctrl[2], MAIN_MLED_1);
  EXPECT_EQ(sled_ctrl[2], MAIN_SLED_1);
  EXPECT_EQ(scled_ctrl[2], MAIN_SCLED_1);
  EXPECT_EQ(fled_ctrl[2], MAIN_FLED_1);
  EXPECT_EQ(fslide_ctrl[2], MAIN_FSLIDE_1);
  EXPECT_EQ(frled_ctrl[2], SCANCLK_FRLED_1);
  // the module's indicators are those of the first position, the others are hidden
  EXPECT_EQ(visible(meas_panel, MAIN_MLED_1), 1);
  // These are checked by control constant and not through the tables, since the tables have just
  // been swapped and would hide a mistake.
  for (const int c : {MAIN_MLED_2, MAIN_MLED_3, MAIN_MLED_4, MAIN_SLED_3, MAIN_FLED_3})
    EXPECT_EQ(visible(meas_panel, c), 0) << c;
  // These commands are deleted, not dimmed, so later code must not read or set their attributes.
  for (const int item : {MEASBAR_MODULES_SELECT, MEASBAR_MODULES_ALL_RATES,
                         MEASBAR_MODULES_TRIGGER, MEASBAR_MODULES_CLOCK,
                         MEASBAR_MODULES_TRIGGER_M1, MEASBAR_PARAMETERS_SDEL})
    EXPECT_FALSE(exists(item)) << item;
  // The list has 3 entries with one module and keeps 4 with several, as the next test checks.
  EXPECT_EQ(items(MAIN_OVERFL), 3);
  for (const int cap : {MAIN_CAP_1, MAIN_CAP_2, MAIN_CAP_3, MAIN_CAP_4})
    EXPECT_EQ(visible(meas_panel, cap), 0);
  // This is an index and not a number of modules: a lone M3 gives 2, and so do the three modules
  // M1 to M3 below.
  EXPECT_EQ(last_fled, 2);
  // a removed command is not addressed
  initialize_meas_bar(kViewMeasurement);
  EXPECT_FALSE(exists(MEASBAR_MODULES_TRIGGER));
}

TEST_F(MainMenuBar, SeveralModulesKeepOrLoseTheMasterMenus) {
  const struct {
    const char* name;
    int16_t type;
    int possible;
    bool trigger, clock, m4_item;
  } kCases[] = {
      {"no_master", 164, 0, false, false, false},
      {"master", 164, 1, true, true, false},
      {"type_112", 112, 1, true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The adaptation deletes menu items for good, so every row needs a newly loaded panel. Both
    // handles must be fetched again because the reset invalidates the old ones.
    ui::reset();
    ASSERT_GT(meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN), 0);
    meas_bar = ui::get_panel_menu_bar(meas_panel);
    modules(c.type, {0, 1, 2});
    master_trig_possible = static_cast<int16_t>(c.possible);
    adapt_main_window();
    EXPECT_EQ(exists(MEASBAR_MODULES_TRIGGER), c.trigger);
    // The clock menu needs more than the trigger menu: type 112 can have a trigger master but
    // loses the clock commands.
    EXPECT_EQ(exists(MEASBAR_MODULES_CLOCK), c.clock);
    EXPECT_EQ(exists(MEASBAR_MODULES_TRIGGER_M4), c.m4_item);  // M4 is inactive
    EXPECT_EQ(exists(MEASBAR_MODULES_TRIGGER_M3), c.trigger);
    EXPECT_TRUE(exists(MEASBAR_MODULES_SELECT));
    EXPECT_EQ(items(MAIN_OVERFL), 4);
    // With several modules the positions are not swapped, even though the fourth one is unused.
    EXPECT_EQ(mled_ctrl[0], MAIN_MLED_1);
    EXPECT_EQ(visible(meas_panel, MAIN_MLED_4), 0);
    EXPECT_EQ(visible(meas_panel, MAIN_MLED_3), 1);
    EXPECT_EQ(last_fled, 2);
  }
}

TEST_F(MainMenuBar, EvtModulesGetTheTdcSelector) {
  modules(121, {0});
  // Follows modules(), which sets up the slots, and derives the type's switches before the
  // adaptation reads them.
  set_type_properties(121);
  // Set on purpose alongside the EVT type: the X30 selector must still be hidden, because the EVT
  // selector takes precedence.
  tpx_x30 = 1;
  adapt_main_window();
  std::string label;
  ASSERT_EQ(ui::get_ctrl_attr(meas_panel, MAIN_TAC_SEL, ui::kAttrLabelText, &label), 0);
  EXPECT_EQ(label, "TDC");
  // of Range, Gain, Offset, Limit low and Limit high: Range and Offset stay
  ASSERT_EQ(items(MAIN_TAC_SEL), 2);
  std::string l0, l1;
  ASSERT_EQ(ui::get_label_from_index(meas_panel, MAIN_TAC_SEL, 0, &l0), 0);
  ASSERT_EQ(ui::get_label_from_index(meas_panel, MAIN_TAC_SEL, 1, &l1), 0);
  EXPECT_EQ(l0, "Range");
  EXPECT_EQ(l1, "Offset");
  EXPECT_EQ(visible(meas_panel, MAIN_CFD_SEL), 0);
  EXPECT_EQ(visible(meas_panel, MAIN_CFD_X30_SEL), 0);
  EXPECT_EQ(visible(meas_panel, MAIN_CFD_EVT_SEL), 1);
  EXPECT_EQ(visible(meas_panel, MAIN_SYNC_SEL), 0);
  EXPECT_EQ(ctrl_val(meas_panel, MAIN_SYNC_X30_SEL), 0);
  // the second stream's FIFO indicators of the active EVT module stay
  EXPECT_EQ(visible(meas_panel, MAIN_FLED_2), 1);
  EXPECT_EQ(visible(meas_panel, MAIN_FLED_3), 0);
}

TEST_F(MainMenuBar, TpxSelectorsByModuleFamilyAndLongSerdac) {
  // Of the two CFD selectors exactly one is visible in each row. The long serdac changes only the
  // sync list, which drops from 4 entries to 3.
  const struct {
    const char* name;
    int16_t x30, serdac;
    int cfd_visible, cfd_x30_visible, sync_x30_items;
  } kCases[] = {
      {"tpx", 0, 0, 1, 0, 4},
      {"x30", 1, 0, 0, 1, 4},
      {"x30_long_serdac", 1, 1, 0, 1, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::reset();
    ASSERT_GT(meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN), 0);
    meas_bar = ui::get_panel_menu_bar(meas_panel);
    modules(164, {0});
    tpx_x30 = c.x30;
    long_serdac = c.serdac;
    adapt_main_window();
    EXPECT_EQ(visible(meas_panel, MAIN_CFD_EVT_SEL), 0);
    EXPECT_EQ(visible(meas_panel, MAIN_CFD_SEL), c.cfd_visible);
    EXPECT_EQ(visible(meas_panel, MAIN_CFD_X30_SEL), c.cfd_x30_visible);
    // The plain sync selector shares the column of the plain CFD selector, since both are shown or
    // hidden together.
    EXPECT_EQ(visible(meas_panel, MAIN_SYNC_SEL), c.cfd_visible);
    EXPECT_EQ(items(MAIN_SYNC_X30_SEL), c.sync_x30_items);
    EXPECT_EQ(visible(meas_panel, MAIN_FLED_5), 0);
    EXPECT_EQ(visible(meas_panel, MAIN_FSLIDE_8), 0);
    // All five entries stay for these modules, whereas the EVT type above keeps just two.
    EXPECT_EQ(items(MAIN_TAC_SEL), 5);
  }
}

TEST_F(MainMenuBar, ConvertRunsTheConversionPanelForTypes172To174) {
  ui::register_menu_callback("InitConvCallback", InitConvCallback);  // to read its name back
  for (const int16_t type : {int16_t{164}, int16_t{172}, int16_t{174}}) {
    SCOPED_TRACE(type);
    ui::reset();
    ASSERT_GT(meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN), 0);
    meas_bar = ui::get_panel_menu_bar(meas_panel);
    modules(164, {0});
    // Only the type number is replaced, after modules() has set up the rest for 164, so the rows
    // differ in nothing else.
    module_type = type;
    adapt_main_window();
    const bool direct = type != 164;
    EXPECT_EQ(exists(MEASBAR_FILE_CONVERT_SUBMENU), !direct);
    EXPECT_EQ(exists(MEASBAR_FILE_CONVERT_CONV_WFX), !direct);
    EXPECT_TRUE(exists(MEASBAR_FILE_CONVERT));
    std::string cb;
    ASSERT_EQ(ui::get_menu_bar_attr(meas_bar, MEASBAR_FILE_CONVERT, ui::kMenuCallbackName, &cb), 0);
    // When the submenu is gone the command itself must start the conversion. With the submenu in
    // place it has no callback of its own.
    EXPECT_EQ(cb, direct ? "InitConvCallback" : "");
  }
}

TEST_F(MainMenuBar, OffColourAndFifoLedStatesAtStart) {
  modules(164, {0, 1});
  (void)ui::set_ctrl_attr(meas_panel, MAIN_MLED_2, ui::kAttrOffColor, 0x112233);
  // The index counts from 0 and so names M2, whose LED was given the colour just above.
  act_mod = 1;
  fifo_led_on.fill(1);
  adapt_main_window();
  EXPECT_EQ(led_off_color, 0x112233);
  // A value-initialised array is all zeros, so the comparison covers all eight entries at once.
  EXPECT_EQ(fifo_led_on, (std::array<int16_t, 8>{}));
}

TEST_F(MainMenuBar, ScanClockPanelIsNarrowedToTheModules) {
  // The last column is the number of LED distances by which the panel shrinks: three for one
  // module, two for two modules and none for four.
  const struct {
    const char* name;
    std::vector<int> slots;
    int pitches;
  } kCases[] = {{"one", {2}, 3}, {"two", {0, 1}, 2}, {"four", {0, 1, 2, 3}, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::reset();
    ASSERT_GT(meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN), 0);
    meas_bar = ui::get_panel_menu_bar(meas_panel);
    if (c.slots.size() == 1) modules(164, {2});
    else if (c.slots.size() == 2) modules(164, {0, 1});
    else modules(164, {0, 1, 2, 3});
    ASSERT_GT(scanclk_panel = ui::load_panel(meas_panel, kMeasPanelFile, SCANCLK), 0);
    // Width and distance are measured before the adaptation, because the expected width is derived
    // from them. One module must leave the old width minus 3 times the distance between two
    // neighbouring LEDs.
    const int width = panel_attr(scanclk_panel, ui::kAttrWidth);
    const int pitch = ctrl_attr(scanclk_panel, SCANCLK_FRLED_2, ui::kAttrLeft) -
                      ctrl_attr(scanclk_panel, SCANCLK_FRLED_1, ui::kAttrLeft);
    no_of_scan_clk_mod = 1;
    scan_clk_available = {1, 0, 1, 0};
    int scale_writes = 0;
    // Counts writes to the scaling attribute of this panel. The final value alone would not show
    // that it was touched, as it is 1 before and after.
    const int obs = ui::add_observer([&](const ui::Change& ch) {
      if (ch.kind == ui::ChangeKind::kPanelAttr && ch.panel == scanclk_panel &&
          ch.attr == ui::kAttrScaleContentsOnResize)
        ++scale_writes;
    });
    adapt_main_window();
    // The observer refers to scale_writes, which lives only for this round, so it must be removed
    // before the round ends.
    ui::remove_observer(obs);
    EXPECT_EQ(panel_attr(scanclk_panel, ui::kAttrWidth), width - c.pitches * pitch);
    // Two writes ending at 1 mean off and on again around the resize. With four modules nothing is
    // resized and nothing is written.
    EXPECT_EQ(scale_writes, c.pitches > 0 ? 2 : 0);
    EXPECT_EQ(panel_attr(scanclk_panel, ui::kAttrScaleContentsOnResize), 1);
    for (size_t m = 0; m < 4; ++m) {
      // The LED is looked up through the table, so a lone M3, which is available here, is checked
      // at the first position, to which its LED was moved.
      EXPECT_EQ(visible(scanclk_panel, frled_ctrl[m]), scan_clk_available[m]) << m;
      EXPECT_EQ(visible(scanclk_panel, pixled_ctrl[m]), scan_clk_available[m]) << m;
    }
  }
}

TEST_F(MainMenuBar, GraphControlsAreStacked) {
  const int p = ui::new_panel(0, "graph", 0, 0, 100, 100);
  // Fifteen controls are created because the adaptation addresses controls by number, the highest
  // being 15.
  for (int i = 0; i < 15; ++i) ASSERT_GT(ui::new_ctrl(p, ui::ControlType::kNumeric, "x", 0, 0), 0);
  grdata[kFirstGraphWindow].panel = p;
  adapt_main_window();
  // Each pair is a control number and the plane expected for it.
  const std::array<std::array<int, 2>, 5> want{{{13, 9}, {3, 10}, {2, 11}, {15, 27}, {14, 28}}};
  for (const auto& [ctrl, plane] : want) EXPECT_EQ(ctrl_attr(p, ctrl, ui::kAttrZPlane), plane) << ctrl;
}

TEST_F(MainMenuBar, TauvisIsFoundOnlyAsARegisteredProgram) {
  adapt_main_window();
  // Nothing is registered yet, so the program counts as not installed.
  EXPECT_EQ(image_installed, 0);
  const std::string exe = dir_.file("Tauvis.exe");
  qd_test::write_bytes(exe, "#!/bin/sh\n");
  ASSERT_EQ(plat::registry::set_string(plat::registry::Hive::kUser, qd::qd_app_key(10),
                                       "FilePath", exe),
            0);
  // The registered file exists in both rounds and only its execute permission differs. An entry
  // that points to a file which cannot be run must not enable the command.
  for (const bool runnable : {false, true}) {
    SCOPED_TRACE(runnable);
    std::filesystem::permissions(exe, runnable ? std::filesystem::perms::owner_all
                                               : std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);
    ui::reset();
    ASSERT_GT(meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN), 0);
    meas_bar = ui::get_panel_menu_bar(meas_panel);
    adapt_main_window();
    EXPECT_EQ(image_installed, runnable ? 1 : 0);
  }
}

TEST_F(MainMenuBar, PanelTitles) {
  modules(164, {0, 1});
  std::snprintf(module_type_txt[0].data(), kModuleTypeTextLength, "M1  TPX-164");
  const int p = ui::new_panel(0, "", 0, 0, 10, 10);
  // Reads the title back from the panel, so the checks see what was really set.
  const auto title = [p] {
    std::string t;
    EXPECT_EQ(ui::get_panel_attr(p, ui::kAttrTitle, &t), 0);
    return t;
  };
  // The module text is "M1  TPX-164". Without keep the "M1" prefix is dropped, with keep it stays,
  // and without hardware the word "Simulation" is put in front of the title.
  const struct {
    const char* name;
    int hw, keep;
    const char* want;
  } kCases[] = {
      {"hardware", 1, 0, "TPX-164 System Parameters"},
      {"simulation", 0, 0, "TPX-164 Simulation - System Parameters"},
      {"keep_prefix", 1, 1, "M1  TPX-164 System Parameters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    hardware = c.hw;
    set_panel_title(p, "System Parameters", c.keep);
    EXPECT_EQ(title(), c.want);
  }
  // one module: its text has no prefix and is kept whole
  mod_active = {1, 0, 0, 0};
  no_of_active_tpx = 1;
  std::snprintf(module_type_txt[0].data(), kModuleTypeTextLength, "TPX-164");
  hardware = 1;
  set_panel_title(p, "Trace", 0);
  EXPECT_EQ(title(), "TPX-164 Trace");
  // a long title is cut at 127 characters
  const std::string long_title(200, 'x');
  set_panel_title(p, long_title.c_str(), 0);
  EXPECT_EQ(title().size(), 127u);
  // "TPX-164 " takes 8 characters, so 119 of the 200 letters are left. The cut removes only the
  // end and keeps the module name.
  EXPECT_EQ(title(), ("TPX-164 " + long_title).substr(0, 127));
}

}  // namespace
}  // namespace tpxm_test
