// Test support for the control handling of the System Parameters panel: the panel opened as
// in spar_fixture.h, commits of its controls as the operator makes them, the operator's answer
// in the warning popups, and the calls the display doubles saw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/display/trace_display.h"
#include "app/panels/spar_controls.h"
#include "app/panels/spar_mode_change.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/panels/spar_fixture.h"

namespace panels_test {

class SparCtrlTest : public SparTest {
 protected:
  void start_case() override {
    SparTest::start_case();
    tpxm::redisplay = 0;
    tpxm::spar_refresh = 0;
    tpxm::display_3D_in_progress = tpxm::display_interrupted = 0;
    tpxm::calculate_ymax = 0;
    tpxm::max_yval.fill(1.0);
  }
  void TearDown() override {
    (void)tpxm::set_spar_popup_installer(nullptr);
    tpxm::redisplay = 0;
    SparTest::TearDown();
  }

  // Simulates modules of `type` in `mode` (the mode applied through the parameter model),
  // opens the panel and forgets the calls the opening made.
  void open_clean(int16_t type, int mode, int modules = 1) {
    simulate(type, modules > 1);
    tpxm_test::create_module_sets();
    for (int m = 0; m < modules && m < tpxm::kModuleSlots; ++m) tpxm::mod_active[m] = 1;
    set_kind(type);
    tpxm::no_of_active_tpx = static_cast<int16_t>(modules);
    (void)tpxm::spar_apply(tpxm::SP_MODE, mode);
    open(type, mode, modules);
    (void)tpxm::spar_apply(tpxm::SP_MODE, mode);
    tpxm::init_spar_panel(1);
    forget_calls();
  }

  // The operator sets `ctrl` to `value` and commits it.
  static void commit(int ctrl, const plat::ui::Value& v) {
    ASSERT_EQ(plat::ui::operate_value(tpxm::spar_panel, ctrl, v), 0) << "control " << ctrl;
  }
  // A commit on a control the operator cannot reach now (dimmed or hidden), as another panel
  // replays it.
  static void fire(int ctrl, const plat::ui::Value& v) {
    ASSERT_EQ(plat::ui::set_ctrl_val(tpxm::spar_panel, ctrl, v), 0) << "control " << ctrl;
    (void)plat::ui::call_ctrl_callback(tpxm::spar_panel, ctrl, plat::ui::kEventCommit, 0, 0);
  }
  static void press(int ctrl) {
    ASSERT_EQ(plat::ui::operate_commit(tpxm::spar_panel, ctrl), 0) << "control " << ctrl;
  }

  // In the next warning popup: `look` sees the popup's handle, then the operator presses
  // `button`.
  void in_warning(int button, std::function<void(int)> look = {}) {
    responder_.act([button, look] {
      const int popup = plat::ui::top_popup();
      ASSERT_GT(popup, 0);
      if (look) look(popup);
      (void)plat::ui::operate_commit(popup, button);
    });
  }

  static bool called(const std::string& call) {
    const auto& log = tpxm_test::display_calls.log;
    return std::find(log.begin(), log.end(), call) != log.end();
  }
  static bool called_name(const std::string& name) {
    for (const auto& s : tpxm_test::display_calls.log)
      if (s.rfind(name + "(", 0) == 0) return true;
    return false;
  }
  // Forgets the calls so far; W2 is open with its 3D drawing current, so that a refresh of every
  // window's 3D drawing shows in it, and the first trace of every kind is current with a plot.
  static void forget_calls() {
    tpxm_test::reset_display_calls();
    tpxm_test::watch_plots();
    tpxm_test::watch_windows_3d();
  }
  static bool refreshed() { return tpxm_test::windows_3d_invalidated(); }

  // The popups shown since the last call, as "title|text".
  std::vector<std::string> popups() {
    std::vector<std::string> out;
    const auto& shown = responder_.shown();
    for (size_t i = seen_; i < shown.size(); ++i) out.push_back(shown[i].title + "|" + shown[i].text);
    seen_ = shown.size();
    return out;
  }

  static int sp_i(int16_t id) { return tpxm::spar_stored_int(id); }
  static double sp_d(int16_t id) { return tpxm::spar_stored(id); }

 private:
  size_t seen_ = 0;
};

}  // namespace panels_test
