// Test fixture of the panel frame: a user hive and report folder of the test's own, the
// program's sets built, the UI model reset with a scripted operator and a fake clock, every
// program state back to its start.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/analysis/histogram_par.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/printing.h"
#include "app/shell/program_start.h"
#include "app/shell/sleep_policy.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace shell_test {

// The folder the program's panel files are installed in.
inline std::string installed_panel_dir() {
  const std::string msg = tpxm_test::installed_message_file();
  return msg.substr(0, msg.rfind('/'));
}

class PanelTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  PanelTest() {
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir.path());
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    plat::ui::set_panel_dir(installed_panel_dir());
    plat::ui::set_monitors({plat::ui::Monitor{0, 0, 1080, 1920, true}});
  }
  void SetUp() override { start_case(); }
  // What a case starts from beside the state after load: the program's parameter sets and an
  // empty record of the main window's double. A derived fixture adds its own part after its
  // base's; a row of a table that needs the state after load takes a FreshProgram of its own
  // (with withdraw()) and calls it.
  virtual void start_case() {
    tpxm_test::create_program_parameter_sets();
  }
  // Memory of the test's own that the program holds is taken back before a reset frees it.
  virtual void withdraw() {}
  ~PanelTest() override {
    plat::ui::install_main_callback(nullptr, nullptr, false);
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
  }

  qd_test::TempDir dir;
  tpxm_test::ReportFiles files{dir.path()};
  plat::clock::FakeClock clock{1000.0};
  plat::ui::ScriptedResponder responder;
};

}  // namespace shell_test
