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
#include "tests/app/doubles/main_window_double.h"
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
 protected:
  PanelTest() {
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir.path());
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    plat::ui::set_panel_dir(installed_panel_dir());
    plat::ui::set_monitors({plat::ui::Monitor{0, 0, 1080, 1920, true}});
    tpxm::parameter_tables_reset();
    tpxm_test::create_program_parameter_sets();
    tpxm::measure_state_reset();
    tpxm::program_start_reset();
    tpxm::graph_windows_reset();
    tpxm::histogram_par_reset();
    tpxm::panel_handles_reset();
    tpxm::panel_conventions_reset();
    tpxm::panel_lifecycle_reset();
    tpxm::app_attr_reset();
    tpxm::sleep_policy_reset();
    tpxm_test::main_window_double = {};
    tpxm::printing_reset();
    tpxm::errmsg_to_screen = 1;
  }
  ~PanelTest() override {
    plat::ui::install_main_callback(nullptr, nullptr, false);
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
    tpxm::parameter_tables_reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
  }

  qd_test::TempDir dir;
  tpxm_test::ReportFiles files{dir.path()};
  plat::clock::FakeClock clock{1000.0};
  plat::ui::ScriptedResponder responder;
};

}  // namespace shell_test
