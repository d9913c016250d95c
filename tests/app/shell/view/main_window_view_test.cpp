// The main window of the running program through its real widgets: the commands on the bar and
// their keys, every command of the menu bar reaching its callback, System Parameters from the
// Parameters menu, and the main window adapted to a single TPX-184 before it is shown.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <string>
#include <vector>

#include "app/conversion/conversion_menu.h"
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/save_panel.h"
#include "app/display/graph_windows.h"
#include "app/measure/common_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_start.h"
#include "app/measure/stop_interrupt.h"
#include "app/measure/trigger_clock_menus.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_panel.h"
#include "app/shell/app_attr.h"
#include "app/shell/exit_handling.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/main_window.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_menu_commands.h"
#include "app/shell/print_panel.h"
#include "app/shell/status_line.h"
#include "app/shell/tauvis_link.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/view/program_view_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
namespace qv = plat::ui::qt;
using program_view::ProgramView;

bool dimmed(int item) {
  int v = 0;
  (void)ui::get_menu_bar_attr(tpxm::meas_bar, item, ui::kMenuDimmed, &v);
  return v != 0;
}

// Presses the command button of a shown panel as the operator does.
void press(int panel, int ctrl) {
  QWidget* w = qv::ctrl_widget(panel, ctrl);
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton);
}

TEST_F(ProgramView, TheCommandsOnTheBarAndCtrlSRunTheMeasurementAndTheExit) {
  int exit_dialog = 0;
  const int rc = run_program({"-s184"}, [&] {
    ASSERT_FALSE(dimmed(MEASBAR_START));
    click_menu(MEASBAR_START);
    EXPECT_EQ(tpxm::measure_in_progress, 1);
    run_for(0.5);
    click_menu(MEASBAR_BREAK);   // the run command: a break of the histogram run
    EXPECT_NE(tpxm::user_break, 0);
    run_for(0.5);
    if (tpxm::measure_in_progress != 0) click_menu(MEASBAR_STOP);
    run_for(0.5);
    EXPECT_EQ(tpxm::measure_in_progress, 0);
    // Ctrl+S is the Start command's key, wherever the focus is in the main window: the graph
    // lies on a child panel of it.
    const tpxm::graph_window& graph = tpxm::grdata[tpxm::kMainGraph];
    const struct {
      const char* name;
      QWidget* focus;
    } kFocus[] = {
        {"the window", qv::panel_window(tpxm::meas_panel)},
        {"a field of the window", qv::ctrl_widget(tpxm::meas_panel, MAIN_TIME_VAL)},
        {"the graph", qv::ctrl_widget(graph.panel, graph.graph_ctrl)},
    };
    for (const auto& f : kFocus) {
      SCOPED_TRACE(f.name);
      ASSERT_NE(f.focus, nullptr);
      QTest::keyClick(f.focus, Qt::Key_S, Qt::ControlModifier);
      EXPECT_EQ(tpxm::measure_in_progress, 1);
      if (tpxm::measure_in_progress != 0) click_menu(MEASBAR_STOP);
      run_for(0.5);
      EXPECT_EQ(tpxm::measure_in_progress, 0);
    }
    // Exit asks in its dialog; Cancel there keeps the program.
    later(0.5, [&] {
      exit_dialog = tpxm::exit_dialog_panel();
      ASSERT_GT(exit_dialog, 0);
      EXPECT_TRUE(qv::panel_window(exit_dialog)->isVisible());
      press(exit_dialog, DONE_CANCEL);
    });
    click_menu(MEASBAR_QUIT);
    EXPECT_EQ(tpxm::exit_dialog_panel(), 0);
    EXPECT_EQ(tpxm::done, 0);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_GT(exit_dialog, 0);
}

// Every command of the menu bar with its callback, by the function the command table names.
struct Command {
  const char* name;
  int item;
  ui::MenuCallback cb;
};
const Command kCommands[] = {
    {"load", MEASBAR_FILE_LOAD, tpxm::InitLoadCallback},
    {"save", MEASBAR_FILE_SAVE, tpxm::InitSaveCallback},
    {"save_setup", MEASBAR_FILE_SAVE_SETUP, tpxm::InitSaveCallback},
    {"file_view", MEASBAR_FILE_FILEVIEW, tpxm::InitFileViewCallback},
    {"convert_data_file", MEASBAR_FILE_CONVERT_CONV_WFX, tpxm::InitConvWFXCallback},
    {"convert_fifo_file", MEASBAR_FILE_CONVERT_CONV_FIFO, tpxm::InitConvFIFOCallback},
    {"tauvis", MEASBAR_FILE_TAUVIS, tpxm::Image_Callback},
    {"lumora", MEASBAR_FILE_LUMORA, tpxm::Lumora_Callback},
    {"print", MEASBAR_FILE_PRINT, tpxm::InitPrintCallback},
    {"file_exit", MEASBAR_FILE_EXIT, tpxm::ExitCallback},
    {"system_parameters", MEASBAR_PARAMETERS_SPAR, tpxm::InitSparCallback},
    {"display_parameters", MEASBAR_PARAMETERS_DPAR, tpxm::InitDparCallback},
    {"trace_2d", MEASBAR_PARAMETERS_TPAR, tpxm::InitTparCallback},
    {"trace_3d", MEASBAR_PARAMETERS_T3PAR, tpxm::InitT3parCallback},
    {"window_intervals", MEASBAR_PARAMETERS_WPAR, tpxm::InitWparCallback},
    {"adjust", MEASBAR_PARAMETERS_APAR, tpxm::InitAparCallback},
    {"step_device", MEASBAR_PARAMETERS_STEP, tpxm::InitStepCallback},
    {"scanner", MEASBAR_PARAMETERS_SCAN, tpxm::InitScanCallback},
    {"microscope", MEASBAR_PARAMETERS_AXIO, tpxm::InitAxioCallback},
    {"delay_device", MEASBAR_PARAMETERS_SDEL, tpxm::InitSdelCallback},
    {"common_settings", MEASBAR_MODULES_COMMON, tpxm::ComSetCallback},
    {"individual_settings", MEASBAR_MODULES_INDIVIDUAL, tpxm::ComSetCallback},
    {"synchronize", MEASBAR_MODULES_SYNCHRONIZE, tpxm::ComSetCallback},
    {"trigger_none", MEASBAR_MODULES_TRIGGER_NONE, tpxm::TrigSetCallback},
    {"trigger_m1", MEASBAR_MODULES_TRIGGER_M1, tpxm::TrigSetCallback},
    {"trigger_m2", MEASBAR_MODULES_TRIGGER_M2, tpxm::TrigSetCallback},
    {"trigger_m3", MEASBAR_MODULES_TRIGGER_M3, tpxm::TrigSetCallback},
    {"trigger_m4", MEASBAR_MODULES_TRIGGER_M4, tpxm::TrigSetCallback},
    {"clock_off", MEASBAR_MODULES_CLOCK_OFF, tpxm::ClockSetCallback},
    {"clock_on", MEASBAR_MODULES_CLOCK_ON, tpxm::ClockSetCallback},
    {"display_2d", MEASBAR_DISPLAY_DISP2D, tpxm::Disp2DCallback},
    {"display_3d", MEASBAR_DISPLAY_DISP3D, tpxm::Disp3DCallback},
    {"scale_on_resize", MEASBAR_WINDOW_SCALE, tpxm::ScaleCallback},
    {"default_size", MEASBAR_WINDOW_DEFAULT, tpxm::DefaultCallback},
    {"size_1024", MEASBAR_WINDOW_SIZE1024, tpxm::DispSizeCallback},
    {"size_640", MEASBAR_WINDOW_SIZE640, tpxm::DispSizeCallback},
    {"options", MEASBAR_OPTIONS_SETTINGS, tpxm::InitOptionCallback},
    {"about", MEASBAR_OPTIONS_ABOUT, tpxm::AboutCallback},
    {"start", MEASBAR_START, tpxm::StartCommand},
    {"run_command", MEASBAR_BREAK, tpxm::IntrCallback},
    {"stop", MEASBAR_STOP, tpxm::IntrCallback},
    {"exit", MEASBAR_QUIT, tpxm::ExitCallback},
};
// The commands whose callback the command table leaves to owners that are not there yet.
const int kWithoutCallback[] = {MEASBAR_MODULES_SELECT, MEASBAR_MODULES_ALL_RATES,
                                MEASBAR_DISPLAY_BLOCK2D, MEASBAR_DISPLAY_BLOCK3D};

// The commands of a bar below `parent` (0: the bar): the items that run something, with the
// menus that hold them left out.
void commands_below(int bar, int parent, std::vector<int>* out) {
  for (const int item : ui::menu_items(bar, parent)) {
    int submenu = 0;
    (void)ui::get_menu_bar_attr(bar, item, ui::kMenuSubmenuId, &submenu);
    if (submenu != 0) {
      commands_below(bar, submenu, out);
    } else if (parent == 0 && !ui::menu_items(bar, item).empty()) {
      commands_below(bar, item, out);
    } else {
      out->push_back(item);
    }
  }
}

// The menu bar as loaded with the main panel: every command has the callback of the command
// table, bound by its name.
TEST(MeasBar, EveryCommandHasTheCallbackOfTheCommandTable) {
  ui::reset();
  ui::set_panel_dir(shell_test::installed_panel_dir());
  tpxm::register_program_callbacks();
  const int panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
  ASSERT_GT(panel, 0) << ui::error_text(panel);
  const int bar = ui::get_panel_menu_bar(panel);
  std::vector<int> items;
  commands_below(bar, 0, &items);
  for (const int item : items) {
    SCOPED_TRACE(testing::Message() << "item " << item);
    std::string name;
    ASSERT_EQ(ui::get_menu_bar_attr(bar, item, ui::kMenuCallbackName, &name), 0);
    const auto row = std::ranges::find(kCommands, item, &Command::item);
    if (row == std::end(kCommands)) {
      EXPECT_NE(std::ranges::find(kWithoutCallback, item), std::end(kWithoutCallback));
      EXPECT_EQ(name, "");
      continue;
    }
    SCOPED_TRACE(row->name);
    EXPECT_EQ(ui::find_menu_callback(name), row->cb) << name;
  }
  for (const Command& c : kCommands) EXPECT_NE(std::ranges::find(items, c.item), items.end()) << c.name;
  ui::reset();
}

// What the clicks reached: the commands, in order.
std::vector<int> g_reached;
void reached(int, int item, void*, int) { g_reached.push_back(item); }

// A click on each command of the running program's bar reaches the function bound to it. The
// commands are un-dimmed first (which are dimmed when is another test's), and each one's
// binding is taken over by a recorder once the table's function is seen bound there.
TEST_F(ProgramView, AClickOnEveryCommandOfTheMenuBarReachesItsCallback) {
  std::vector<int> clicked;
  const int rc = run_program({"-s184", "-m2"}, [&] {
    for (const Command& c : kCommands) {
      if (!ui::menu_item_exists(tpxm::meas_bar, c.item)) continue;   // removed for these modules
      std::string name;
      ASSERT_EQ(ui::get_menu_bar_attr(tpxm::meas_bar, c.item, ui::kMenuCallbackName, &name), 0);
      EXPECT_EQ(ui::find_menu_callback(name), c.cb) << c.name;
      ASSERT_EQ(ui::install_menu_callback(tpxm::meas_bar, c.item, reached, nullptr), 0);
      (void)ui::set_menu_bar_attr(tpxm::meas_bar, c.item, ui::kMenuDimmed, 0);
    }
    for (const Command& c : kCommands) {
      if (!ui::menu_item_exists(tpxm::meas_bar, c.item)) continue;
      SCOPED_TRACE(c.name);
      const size_t before = g_reached.size();
      click_menu(c.item);
      ASSERT_EQ(g_reached.size(), before + 1);
      EXPECT_EQ(g_reached.back(), c.item);
      clicked.push_back(c.item);
    }
  });
  EXPECT_EQ(rc, 0);
  // Only the delay device is removed whatever the modules.
  EXPECT_GE(clicked.size(), std::size(kCommands) - 8);
  EXPECT_EQ(std::ranges::find(clicked, MEASBAR_PARAMETERS_SDEL), clicked.end());
}

TEST_F(ProgramView, ParametersSystemParametersOpensThePanel) {
  int shown = 0;
  const int rc = run_program({"-s184"}, [&] {
    EXPECT_EQ(tpxm::spar_panel, 0);
    click_menu(MEASBAR_PARAMETERS_SPAR);
    ASSERT_GT(tpxm::spar_panel, 0);
    (void)ui::get_panel_attr(tpxm::spar_panel, ui::kAttrVisible, &shown);
    EXPECT_TRUE(qv::panel_window(tpxm::spar_panel)->isVisible());
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(shown, 1);
}

// One TPX-184: before the main window shows, the start-up adapted it to the module.
TEST_F(ProgramView, OneTpx184ShowsOneCfdAndSyncSelectorAndOneModulesLeds) {
  const int rc = run_program({"-s184"}, [&] {
    const int p = tpxm::meas_panel;
    // Shown in the model and in the window alike.
    const auto shown = [p](int ctrl) {
      int visible = -1;
      EXPECT_EQ(ui::get_ctrl_attr(p, ctrl, ui::kAttrVisible, &visible), 0);
      EXPECT_EQ(qv::ctrl_widget(p, ctrl)->isVisible(), visible != 0) << ctrl;
      return visible != 0 ? 1 : 0;
    };
    const struct {
      const char* name;
      std::vector<int> ctrls;
      int shown;
    } kGroups[] = {
        {"cfd_rings", {MAIN_CFD_SEL, MAIN_CFD_X30_SEL, MAIN_CFD_EVT_SEL}, 1},
        {"sync_rings", {MAIN_SYNC_SEL, MAIN_SYNC_X30_SEL}, 1},
        {"module_leds", {MAIN_MLED_1, MAIN_MLED_2, MAIN_MLED_3, MAIN_MLED_4}, 1},
        {"module_captions", {MAIN_CAP_1, MAIN_CAP_2, MAIN_CAP_3, MAIN_CAP_4}, 0},
    };
    for (const auto& g : kGroups) {
      SCOPED_TRACE(g.name);
      int n = 0;
      for (const int ctrl : g.ctrls) n += shown(ctrl);
      EXPECT_EQ(n, g.shown);
    }
    EXPECT_EQ(shown(tpxm::mled_ctrl[0]), 1);
    EXPECT_FALSE(ui::menu_item_exists(tpxm::meas_bar, MEASBAR_PARAMETERS_SDEL));
    EXPECT_FALSE(ui::menu_item_exists(tpxm::meas_bar, MEASBAR_MODULES_TRIGGER));
    EXPECT_EQ(qv::menu_action(tpxm::meas_bar, MEASBAR_PARAMETERS_SDEL), nullptr);
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
