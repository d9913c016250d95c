// Test support: the acquisition program itself, started in this process from its command line
// in simulation, with its windows shown by the Qt view on the offscreen platform. It runs in a
// program folder of its own (the message file, the module library's INI file and a start-up
// setup), with user and machine hives and a link-socket folder of its own, on a fake clock; the
// test acts inside its event loop through the real widgets.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/load_command.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/dde_links.h"
#include "app/shell/exit_handling.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "platform/clock/clock.h"
#include "platform/ui/qt/qt_view.h"
#include "platform/ui/ui.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace program_view {

namespace fs = std::filesystem;

// The program folder of the running test, for the start-up's own-folder call.
inline std::string& program_folder() {
  static std::string dir;
  return dir;
}

inline bool test_project_dir(std::string* dir) {
  *dir = program_folder();
  return true;
}

// The test's steps, run once inside the program's event loop.
inline std::function<void()>& steps() {
  static std::function<void()> f;
  return f;
}

// The main window: the steps run from a timer of the loop once the window is shown, then the
// loop ends as a link client's "Quit" would end it.
inline void window_with_steps() {
  const int timer = plat::ui::new_async_timer(
      0.0, -1, true,
      [](int, int timer_id, int, void*, int, int) {
        if (!tpxm::event_loop_started) return 0;
        (void)plat::ui::discard_async_timer(timer_id);
        if (steps()) steps()();
        plat::ui::quit_user_interface(0);
        return 0;
      },
      nullptr);
  EXPECT_GT(timer, 0);
  tpxm::manage_meas_panel();
}

class ProgramView : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    reset_program();
    const fs::path installed = fs::path(tpxm_test::installed_message_file()).parent_path();
    for (const char* f : {"tpx_err.dat", "tpxm.ini"}) fs::copy_file(installed / f, dir_.file(f));
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    fs::copy_file(fs::path(src != nullptr ? src : ".") / "tests/app/datafiles/data/auto.set",
                  dir_.file("auto.set"));
    ASSERT_EQ(::mkdir(dir_.file("run").c_str(), 0700), 0);
    program_folder() = dir_.path();
    plat::ui::set_panel_dir(installed.string());
    calls_ = tpxm::kProgramStartupCalls;
    calls_.project_dir = test_project_dir;
    calls_.enter_dir = [](const char*) { return 0; };
    calls_.manage_meas_panel = window_with_steps;
    (void)tpxm::set_startup_calls(&calls_);
    ASSERT_EQ(plat::ui::qt::start_view(), 0);
    // A screen that holds the main window: the offscreen platform's own is 800 x 600.
    plat::ui::set_monitors({plat::ui::Monitor{0, 0, 1024, 1280, true}});
  }
  void TearDown() override {
    plat::ui::qt::stop_view();
    steps() = nullptr;
    (void)tpxm::set_startup_calls(nullptr);  // the calls are the fixture's, gone after it
    reset_program();
  }
  static void reset_program() {
    plat::ui::install_main_callback(nullptr, nullptr, false);
    plat::ui::reset();
  }

  // Starts the program in simulation with `args` after its name ("-s184" ...); `inside` runs
  // in its event loop once the main window is shown. Returns the program's result.
  int run_program(std::vector<std::string> args, std::function<void()> inside) {
    steps() = std::move(inside);
    args.insert(args.begin(), "tpxm_32r64");
    args.push_back("-info");   // no information panel: the command line chose the module
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return tpxm::tpxm_main(static_cast<int>(argv.size()), argv.data());
  }

  // Runs the program's loop for `seconds` on its clock.
  static void run_for(double seconds) {
    const double until = plat::clock::now() + seconds;
    while (plat::clock::now() < until)
      if (plat::ui::run_loop_step() != 0) break;
  }

  // Calls `fn` once from the program's loop `seconds` from now: what happens while a call of
  // the test waits inside the program (a dialog it opened).
  static void later(double seconds, std::function<void()> fn) {
    auto* held = new std::function<void()>(std::move(fn));
    const int timer = plat::ui::new_async_timer(
        seconds, 1, true,
        [](int, int, int, void* data, int, int) {
          auto* f = static_cast<std::function<void()>*>(data);
          (*f)();
          delete f;
          return 0;
        },
        held);
    EXPECT_GT(timer, 0);
  }

  // The operator's click on a command of the main menu bar, through the menus it lies in.
  static void click_menu(int item) {
    QMenuBar* bar = plat::ui::qt::panel_menu_bar(tpxm::meas_panel);
    ASSERT_NE(bar, nullptr);
    QAction* action = plat::ui::qt::menu_action(tpxm::meas_bar, item);
    ASSERT_NE(action, nullptr) << "item " << item;
    // The chain of menus from the bar down to the item.
    std::vector<QAction*> chain{action};
    for (QWidget* w = action->associatedObjects().isEmpty()
                          ? nullptr
                          : qobject_cast<QWidget*>(action->associatedObjects().front());
         w != nullptr && w != bar;) {
      auto* menu = qobject_cast<QMenu*>(w);
      if (menu == nullptr) break;
      chain.insert(chain.begin(), menu->menuAction());
      const QList<QObject*> owners = menu->menuAction()->associatedObjects();
      w = owners.isEmpty() ? nullptr : qobject_cast<QWidget*>(owners.front());
    }
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(chain.front()).center());
    for (size_t i = 1; i < chain.size(); ++i) {
      QMenu* open = chain[i - 1]->menu();
      ASSERT_NE(open, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
      // The pointer rests on the item first, as the operator's does: a submenu opens so.
      const QPoint at = open->actionGeometry(chain[i]).center();
      QTest::mouseMove(open, at);
      QTest::mouseClick(open, Qt::LeftButton, {}, at);
    }
    QApplication::processEvents();
  }

  qd_test::TempDir dir_;
  qd_test::ScopedEnv user_{"QD_REGISTRY_USER_DIR", dir_.file("user")};
  qd_test::ScopedEnv machine_{"QD_REGISTRY_MACHINE_DIR", dir_.file("machine")};
  qd_test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.file("run")};
  tpxm_test::ReportFiles files_{dir_.path(), ""};
  // Each reading of the clock moves it on a little, as a real one does: a timer of interval 0
  // (the sleep policy "none") ticks at every turn of the loop, which would never idle.
  plat::clock::FakeClock clock_{1000.0, 1e-5};
  tpxm::StartupCalls calls_{};
};

}  // namespace program_view
