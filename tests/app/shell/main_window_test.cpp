// The main window: its geometry over screen size, stored geometry and the size settings, graph
// window 1 from a setup named on the command line, the pending command load, the end flag
// ending the loop, and nothing left in the model afterwards.
#include "app/shell/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/file_view_panel.h"
#include "app/datafiles/load_command.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/dde_links.h"
#include "app/shell/exit_handling.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/load_command_record.h"
#include "tests/app/doubles/setup_load_doubles.h"
#include "tests/app/doubles/status_display_doubles.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using tpxm::WindowGeometry;

std::vector<ui::Monitor> screen(int h, int w) { return {ui::Monitor{0, 0, h, w, true}}; }

qd::panel_settings_record stored(int state, int top, int left, int h, int w) {
  qd::panel_settings_record r;
  r.state = state;
  r.attr = {top, left, h, w, 1};
  return r;
}

// Ends the loop a minute (fake clock) after it starts, should nothing else end it; sets
// *fallback then.
int end_guard(bool* fallback) {
  return ui::new_async_timer(
      60.0, 1, true,
      [](int, int, int, void* data, int, int) {
        *static_cast<bool*>(data) = true;
        ui::quit_user_interface(0);
        return 0;
      },
      fallback);
}

TEST(MainWindowGeometry, ScreenStoredGeometryAndSize) {
  struct Case {
    const char* name;
    int screen_h, screen_w;
    qd::panel_settings_record rec;
    int default_size;
    WindowGeometry want;
  };
  const qd::panel_settings_record none;
  // The main panel as its file gives it, and a frame of 48 pixels above (title bar, menu bar
  // and frame), 4 on either side and below.
  const WindowGeometry own{0, 0, 728, 1024};
  const tpxm::WindowFrame frame{48, 4, 4};
  // Centred with its frame on 1280 x 1024: (1024 - 780) / 2 above the frame's top.
  const WindowGeometry centred{48 + 122, 4 + 124, 728, 1024};
  const std::vector<Case> cases = {
      {"panel size on 1280 x 1024", 1024, 1280, none, 0, centred},
      {"800 x 600: the most that shows the frame whole", 600, 800, none, 0, {48, 4, 548, 792}},
      {"a screen just large enough", 780, 1032, none, 0, {48, 4, 728, 1024}},
      {"stored geometry", 1024, 1280, stored(1, 10, 20, 500, 700), 0, {10, 20, 500, 700}},
      {"stored geometry cut to the screen", 1024, 1280, stored(1, 10, 20, 2000, 3000), 0,
       {10, 20, 1024, 1280}},
      {"stored geometry with default size", 1024, 1280, stored(1, 10, 20, 500, 700), 1, centred},
      {"geometry captured, not read", 1024, 1280, stored(2, 10, 20, 500, 700), 0, centred},
      {"stored geometry off every monitor", 1024, 1280, stored(1, 3000, 4000, 500, 700), 0,
       centred},
      {"stored geometry partly on the screen", 1024, 1280, stored(1, 900, 1200, 500, 700), 0,
       {900, 1200, 500, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tpxm::main_window_geometry(c.screen_h, c.screen_w, screen(c.screen_h, c.screen_w),
                                         c.rec, c.default_size, own, frame),
              c.want);
  }
}

class MainWindowTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    reset();
    ui::set_panel_dir(
        std::filesystem::path(tpxm_test::installed_message_file()).parent_path().string());
    tpxm::register_program_callbacks();
    tpxm_test::create_program_parameter_sets(1);
    ui::set_monitors(screen(1024, 1280));
    ui::set_responder(&responder_);
    tpxm::hardware = 0;
    tpxm::module_type = 184;
    tpxm::no_of_active_tpx = 1;
    tpxm::mod_active[0] = 1;
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    reset();
  }
  static void reset() {
    ui::reset();
    tpxm::default_size = 0;
    tpxm::event_loop_started = false;
    tpxm_test::record_load_commands();
  }
  static WindowGeometry geometry(int panel) {
    WindowGeometry g;
    (void)ui::get_panel_attr(panel, ui::kAttrTop, &g.top);
    (void)ui::get_panel_attr(panel, ui::kAttrLeft, &g.left);
    (void)ui::get_panel_attr(panel, ui::kAttrHeight, &g.height);
    (void)ui::get_panel_attr(panel, ui::kAttrWidth, &g.width);
    return g;
  }
  // Runs the main window; `inside` sees it while its loop runs, then the loop is ended.
  void run(std::function<void()> inside) {
    responder_.act([inside] {
      inside();
      ui::quit_user_interface(0);
    });
    tpxm::manage_meas_panel();
  }
  // Whatever the main window loaded is gone again.
  void expect_nothing_left(const std::vector<int>& bars) {
    EXPECT_TRUE(ui::top_level_panels(false).empty());
    for (int bar : bars) EXPECT_TRUE(ui::menu_items(bar, 0).empty()) << bar;
    EXPECT_EQ(tpxm::meas_panel, 0);
    EXPECT_EQ(tpxm::meas_bar, 0);
    EXPECT_EQ(tpxm::grdata[tpxm::kMainGraph].panel, 0);
  }

  qd_test::TempDir dir_;
  qd_test::ScopedEnv user_{"QD_REGISTRY_USER_DIR", dir_.file("user")};
  qd_test::ScopedEnv machine_{"QD_REGISTRY_MACHINE_DIR", dir_.file("machine")};
  tpxm_test::ReportFiles files_{dir_.path(), ""};
  ui::ScriptedResponder responder_;
};

TEST_F(MainWindowTest, DefaultLayoutAndNothingLeftAfterTheLoop) {
  std::vector<int> bars;
  WindowGeometry main, graph;
  int visible = 0, shown = 0, area_visible = 1;
  run([&] {
    bars = {tpxm::meas_bar, tpxm::disp_bar, tpxm::disp2d_bar, tpxm::m2_bar, tpxm::empty_bar};
    main = geometry(tpxm::meas_panel);
    graph = geometry(tpxm::grdata[tpxm::kMainGraph].panel);
    visible = tpxm::meas_visible;
    (void)ui::get_panel_attr(tpxm::meas_panel, ui::kAttrVisible, &shown);
    (void)ui::get_ctrl_attr(tpxm::meas_panel, MAIN_GRAPH_AREA, ui::kAttrVisible, &area_visible);
    EXPECT_EQ(ui::get_panel_menu_bar(tpxm::meas_panel), tpxm::meas_bar);
    EXPECT_GT(tpxm::rate_panel, 0);
    EXPECT_GT(tpxm::print_info_panel, 0);
    for (int w = tpxm::kFirstGraphWindow; w <= tpxm::kLastGraphWindow; ++w)
      EXPECT_GT(tpxm::grdata[w].panel, 0) << w;
    EXPECT_TRUE(tpxm::event_loop_started);
  });
  // The panel's own size, centred with its frame (title bar 24, menu bar 20, frame 4).
  EXPECT_EQ(main, (WindowGeometry{48 + (1024 - 780) / 2, 4 + (1280 - 1032) / 2, 728, 1024}));
  // Graph window 1 takes the graph area's place and size.
  EXPECT_EQ(graph, (WindowGeometry{140, 0, 560, 870}));
  EXPECT_EQ(tpxm::GRpar[0].wattr.height, 560);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(area_visible, 0);
  for (int bar : bars) EXPECT_GT(bar, 0);
  expect_nothing_left(bars);
}

TEST_F(MainWindowTest, StoredGeometryIsCutToTheScreen) {
  // Two monitors side by side: the stored width fits the desktop, not the main screen.
  ui::set_monitors({ui::Monitor{0, 0, 1024, 1280, true}, ui::Monitor{0, 1280, 1024, 1280, false}});
  std::array<qd::panel_settings_record, 1> rec{};
  rec[0] = stored(1, 10, 20, 900, 2000);
  std::snprintf(rec[0].name, sizeof rec[0].name, "%s", "Main");
  ASSERT_EQ(qd::SavePanelSettings(tpxm::kAppAttrApp, 1, rec.data()), 0);
  WindowGeometry main;
  run([&] { main = geometry(tpxm::meas_panel); });
  EXPECT_EQ(main, (WindowGeometry{10, 20, 900, 1280}));
}

TEST_F(MainWindowTest, ASmallScreenTurnsTheFullScreenSizeOff) {
  ui::set_monitors(screen(600, 800));
  tpxm::parameter_value full{};
  full.i = 1;
  ASSERT_EQ(tpxm::set_parameter(tpxm::disp_params, tpxm::DI_SIZE, full), 0);
  WindowGeometry main;
  run([&] { main = geometry(tpxm::meas_panel); });
  EXPECT_EQ(tpxm::read_parameter(tpxm::disp_params, tpxm::DI_SIZE).i, 0);
  EXPECT_EQ(tpxm::full_screen, 0);
  EXPECT_EQ(main, (WindowGeometry{48, 4, 600 - 52, 800 - 8}));
}

TEST_F(MainWindowTest, ASetupOnTheCommandLinePlacesGraphWindowOne) {
  tpxm::setup_from_command_line = 1;
  tpxm::GRpar[0].wattr = {50, 60, 300, 400, 1};
  tpxm::GRpar[2].wattr = {100, 110, 200, 250, 1};
  WindowGeometry graph, second, third;
  run([&] {
    graph = geometry(tpxm::grdata[tpxm::kMainGraph].panel);
    second = geometry(tpxm::grdata[tpxm::graph_window_record(1)].panel);
    third = geometry(tpxm::grdata[tpxm::graph_window_record(2)].panel);
  });
  EXPECT_EQ(graph, (WindowGeometry{50, 60, 300, 400}));
  // A window without geometry of its own lies on window 1; one with it keeps it.
  EXPECT_EQ(second, graph);
  EXPECT_EQ(third, (WindowGeometry{100, 110, 200, 250}));
}

TEST_F(MainWindowTest, APendingCommandLoadOpensOnceTheWindowIsShown) {
  tpxm::cmd_load_file = 1;
  tpxm::client_fname = dir_.file("data.wfx");
  size_t loads_in_loop = 0;
  run([&] { loads_in_loop = tpxm_test::load_command_double.load_calls.size(); });
  ASSERT_EQ(tpxm_test::load_command_double.load_calls.size(), 1u);
  EXPECT_EQ(loads_in_loop, 1u);
  EXPECT_EQ(tpxm_test::load_command_double.load_calls[0].cmd_load_file, 1);
  EXPECT_EQ(tpxm_test::load_command_double.load_calls[0].client_fname, dir_.file("data.wfx"));
  EXPECT_EQ(tpxm::cmd_load_file, 0);
}

TEST_F(MainWindowTest, TheFileViewCommandOpensItsPanel) {
  int visible = 0;
  run([&] {
    EXPECT_GE(ui::operate_menu(tpxm::meas_bar, MEASBAR_FILE_FILEVIEW), 0);
    visible = tpxm::fview_visible;
  });
  EXPECT_EQ(visible, 1);
  tpxm::file_view_reset();
}

TEST_F(MainWindowTest, NoLoadWithoutAPendingFile) {
  run([] {});
  EXPECT_TRUE(tpxm_test::load_command_double.load_calls.empty());
}

TEST_F(MainWindowTest, ALinkClientsQuitEndsTheLoop) {
  plat::clock::FakeClock clock;
  bool fallback = false;
  ASSERT_GT(end_guard(&fallback), 0);
  tpxm::server_active = 1;
  responder_.act([] { tpxm::quit_server(); });
  tpxm::manage_meas_panel();
  EXPECT_FALSE(fallback);
  EXPECT_EQ(tpxm::done, 1);
  EXPECT_TRUE(ui::top_level_panels(false).empty());
}

// A "Quit" handled while the start-up still runs (no event loop yet) ends the program as soon as
// the main window is up, instead of being lost.
TEST_F(MainWindowTest, AQuitHandledBeforeTheLoopEndsTheProgram) {
  plat::clock::FakeClock clock;
  bool fallback = false;
  ASSERT_GT(end_guard(&fallback), 0);
  tpxm::server_active = 1;
  tpxm::quit_server();
  (void)ui::process_system_events();   // the start-up's event processing runs the request
  tpxm::manage_meas_panel();
  EXPECT_FALSE(fallback);
  EXPECT_TRUE(ui::top_level_panels(false).empty());
}

// The end flag alone ends nothing: Exit from a window without exit handling of its own sets it,
// and the program goes on until it is ended another way.
TEST_F(MainWindowTest, ExitFromAWindowWithoutExitHandlingLeavesTheLoopRunning) {
  plat::clock::FakeClock clock;
  bool fallback = false;
  ASSERT_GT(end_guard(&fallback), 0);
  responder_.act([] { tpxm::ExitCallback(0, 0, nullptr, 0); });
  tpxm::manage_meas_panel();
  EXPECT_TRUE(fallback);
  EXPECT_EQ(tpxm::done, 1);
}

TEST_F(MainWindowTest, OpenGraphWindowsComeBackOnlyInThe3DDisplay) {
  struct Case {
    const char* name;
    int disp3d;   // the mode's display: 0 2D, 1 3D
    int default_size;
    std::vector<std::string> calls;
    int open_after;
    size_t arranged;
  };
  const int third = tpxm::graph_window_record(2);
  const std::vector<Case> cases = {
      {"2D display", 0, 0, {}, 0, 0},
      {"3D display", 1, 0, {"update_all_3dtraces(3,-1)"}, 1, 0},
      {"3D display in the default size", 1, 1, {"update_all_3dtraces(3,-1)"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm_test::reset_display_calls();
    tpxm_test::setup_load_doubles.arrange_calls.clear();
    tpxm::graph_windows_reset();
    tpxm::meas_mode = c.disp3d != 0 ? 2 : 0;   // a sequence mode shows its curves in 3D
    // The default size is an option kept with the application attributes.
    tpxm::AppAttr.default_size = c.default_size;
    ASSERT_EQ(tpxm::save_app_attr(), 0);
    tpxm::grdata[third].open = 1;
    tpxm::GRpar[2].active = 1;
    tpxm::GRpar[2].style3d.xwin = 99;  // a routing-X window beyond the axis's windows
    run([] {});
    std::vector<std::string> seen;
    for (const std::string& call : tpxm_test::display_calls.log)
      if (call.starts_with("update_all_3dtraces")) seen.push_back(call);
    EXPECT_EQ(seen, c.calls);
    // A window that comes back is activated: its window selections are lowered to the axes'.
    EXPECT_EQ(tpxm::GRpar[2].style3d.xwin, c.open_after != 0 ? tpxm::wind[tpxm::kRoutingXAxis].count : 99);
    EXPECT_EQ(tpxm::grdata[third].open, c.open_after);
    EXPECT_EQ(tpxm::GRpar[2].active, c.open_after);
    EXPECT_EQ(tpxm_test::setup_load_doubles.arrange_calls.size(), c.arranged);
  }
  tpxm::meas_mode = 0;
}

TEST_F(MainWindowTest, AnEndTaskRequestRunsTheExitCommand) {
  int rc = -1, dialogs = 0;
  run([&] {
    // The Exit command's dialog comes up; the operator cancels it.
    responder_.act([&] {
      const int dialog = tpxm::exit_dialog_panel();
      if (dialog > 0) ++dialogs;
      (void)ui::operate_commit(dialog, DONE_CANCEL);
    });
    rc = ui::operate_end_task();
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(tpxm::exit_dialog_panel(), 0);
  // After the loop the program's main callback is gone with the window.
  EXPECT_EQ(ui::operate_end_task(), 0);
  EXPECT_EQ(dialogs, 1);
}

// The panels open at the last exit come back once the window is up and before the loop runs,
// and the rate texts are fitted then.
std::vector<std::string> g_reopened;
void note_spar(int, int, void*, int) {
  g_reopened.push_back(tpxm::meas_visible != 0 ? "spar, window shown" : "spar, window hidden");
}
void note_other(int, int, void*, int) { g_reopened.push_back("other"); }
void note_hvk() { g_reopened.push_back("hvk"); }

TEST_F(MainWindowTest, PanelsOpenAtTheLastExitOpenBeforeTheLoop) {
  const tpxm::ReopenCalls calls = {
      .dpar = note_other, .tpar = note_other, .wpar = note_other, .spar = note_spar,
      .apar = note_other, .step = note_other, .conv_fifo = note_other, .conv_wfx = note_other,
      .setups = note_other, .load = note_other, .save = note_other, .t3par = note_other,
      .scan = note_other, .file_view = note_other, .axio = note_other, .sdel = note_other,
      .start_hvk = note_hvk};
  (void)tpxm::set_reopen_calls(&calls);
  const std::vector<uint8_t> open_record = {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0,
                                            100, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(plat::registry::set_binary(plat::registry::Hive::kUser,
                                       "Software\\QD\\TPXM\\PanelAttr", "Spar", open_record),
            0);
  g_reopened.clear();
  tpxm_test::status_display_calls = {};
  // a control of the lists fit_rate_texts sets: one point above the rates switch's label
  tpxm::txt_ctrl_list = {MAIN_INFO};
  std::vector<std::string> seen_in_loop;
  int size_before_loop = -1, lists_before_loop = -1;
  run([&] {
    seen_in_loop = g_reopened;
    (void)ui::get_ctrl_attr(tpxm::meas_panel, MAIN_INFO, ui::kAttrTextPointSize, &size_before_loop);
    lists_before_loop = tpxm_test::status_display_calls.mshift_lists;
  });
  tpxm::txt_ctrl_list.clear();
  EXPECT_EQ(seen_in_loop, (std::vector<std::string>{"spar, window shown"}));
  EXPECT_EQ(size_before_loop, 13);
  EXPECT_EQ(lists_before_loop, 1);
  EXPECT_EQ(g_reopened.size(), 1u);   // once per start
}

}  // namespace
