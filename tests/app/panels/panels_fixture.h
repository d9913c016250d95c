// Test fixture of the external-device panels: the program's parameter sets as after start, the
// UI model reset with a scripted operator whose popups are timed on a fake clock, the panel
// files installed beside the program, the external-device record at its defaults and the
// scripted focus drive at rest. The settings hives (file histories among them) lie in the
// case's own folder, so cases running side by side do not share them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/panels/axio_panel.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/sdel_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/focus_drive.h"
#include "tests/app/support/report_files.h"
#include "tests/app/support/system_fixture.h"

namespace panels_test {

namespace ui = plat::ui;

// A scripted operator that notes the clock's time of every popup.
class TimedResponder : public ui::ScriptedResponder {
 public:
  ui::PopupAnswer popup(const ui::PopupRequest& r) override {
    times.push_back(plat::clock::now());
    return ScriptedResponder::popup(r);
  }
  std::vector<double> times;
};

class PanelsTest : public tpxm_test::SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir_.path());
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, dir_.path());
    ui::reset();
    ui::set_responder(&responder);
    const std::string msg = tpxm_test::installed_message_file();
    ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
    ui::set_monitors({ui::Monitor{0, 0, 1080, 1920, true}});
    focus_drive.reset();
    tpxm::default_ext_dev_data(&tpxm::ExtDev_data);
    set_cycles(1);
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    ui::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
    SystemTest::TearDown();
  }
  // A row of a table starts from the state after load and the case's start.
  void start_row() {
    tpxm::program_state_reset();
    start_case();
  }
  static void set_cycles(uint32_t n) {
    tpxm::parameter_value v{};
    v.u = n;
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_CYCLES, v), 0);
  }
  static uint32_t sp_cycles() { return tpxm::read_parameter(tpxm::syst_params, tpxm::SP_CYCLES).u; }

  // The focus part's positions, read by value: the record's doubles are not aligned.
  static double focus_pos() { return tpxm::ExtDev_data.focus_pos; }
  static double focus_start() { return tpxm::ExtDev_data.focus_start; }
  static double focus_step() { return tpxm::ExtDev_data.focus_step; }

  static double num(int panel, int ctrl) {
    double v = 0.0;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  static std::string text(int panel, int ctrl) {
    std::string v;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  static int panel_attr(int panel, int a) {
    int v = -1;
    EXPECT_EQ(ui::get_panel_attr(panel, a, &v), 0);
    return v;
  }
  // The popups shown since the last call, as "title|text".
  std::vector<std::string> popups() {
    std::vector<std::string> out;
    const auto& shown = responder.shown();
    for (size_t i = popups_seen_; i < shown.size(); ++i)
      out.push_back(shown[i].title + "|" + shown[i].text);
    popups_seen_ = shown.size();
    return out;
  }

  plat::clock::FakeClock clock{1000.0};
  TimedResponder responder;
  tpxm_test::FocusDrive focus_drive;
  tpxm_test::ReportFiles files{dir_.path()};

 private:
  size_t popups_seen_ = 0;
};

}  // namespace panels_test
