// Test support for the main timer tick: the stop fixture with the real main panel and its menu
// bar loaded, the tick and the commands on their controls, and the unlocking of the side
// panels recorded in the display doubles' log ("unlock", seen on the step-device panel).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/file_view_state.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/main_timer.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/measurement_start.h"
#include "app/measure/photon_files.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/sleep_policy.h"
#include "platform/threads/threads.h"
#include "tests/app/measure/stop_fixture.h"

namespace tpxm_test {

// Puts the after-run analysis's question into the display log ("analysis question") and the
// EVT raw-data conversion's file dialog as "convert_evt_raw_data()", in their order among the
// displays and the unlocking. The dialog is cancelled (nothing is converted); every other
// popup is answered through the scripted responder.
class QuestionLog : public plat::ui::Responder {
 public:
  explicit QuestionLog(plat::ui::ScriptedResponder* inner) : inner_(inner) {}
  plat::ui::PopupAnswer popup(const plat::ui::PopupRequest& r) override {
    if (r.kind == plat::ui::PopupKind::kFileSelect && r.title == "Select .tpx file name") {
      display_calls.log.push_back("convert_evt_raw_data()");
      return {};
    }
    if (r.text.rfind("Analyze saved photons file(s)", 0) == 0)
      display_calls.log.push_back("analysis question");
    return inner_->popup(r);
  }
  bool progress(int dialog, std::string_view title, int percent) override {
    return inner_->progress(dialog, title, percent);
  }
  bool idle(double seconds) override { return inner_->idle(seconds); }

 private:
  plat::ui::ScriptedResponder* inner_;
};

class TickTest : public StopTest {
 protected:
  void SetUp() override {
    StopTest::SetUp();
    using namespace tpxm;
    clean_tick();
    plat::ui::set_responder(&question_log_);
    (void)plat::ui::discard_panel(meas_panel);
    register_main_panel_callbacks();
    meas_panel = plat::ui::load_panel(0, "tpx_meas.uir", MAIN);
    ASSERT_GT(meas_panel, 0);
    meas_bar = plat::ui::get_panel_menu_bar(meas_panel);
    ASSERT_GT(meas_bar, 0);
    install_main_timer(meas_panel);
    dev_panel = plat::ui::new_panel(0, "Step device", 0, 0, 100, 100);
    step_visible = 1;
    observer_ = plat::ui::add_observer([](const plat::ui::Change& c) {
      if (c.kind == plat::ui::ChangeKind::kCtrlAttr && c.panel == dev_panel && c.ctrl == 0) {
        int mode = 0;
        const int ctrl = plat::ui::panel_ctrls(dev_panel).front();
        (void)plat::ui::get_input_mode(dev_panel, ctrl, &mode);
        display_calls.log.push_back(mode != 0 ? "unlock" : "lock");
      }
    });
    (void)plat::ui::new_ctrl(dev_panel, plat::ui::ControlType::kNumeric, "x", 10, 10);
  }
  void TearDown() override {
    plat::ui::remove_observer(observer_);
    clean_tick();
    tpxm::step_visible = 0;
    tpxm::dev_panel = 0;
    tpxm::meas_bar = 0;
    StopTest::TearDown();
  }
  static void clean_tick() {
    using namespace tpxm;
    main_timer_reset();
    measurement_start_reset();
    main_panel_dispatch_reset();
    app_attr_reset();
    for (auto& h : HSTpar) h.enable = 0;
    MIMGpar.mcs_image_on = 0;
    measure_in_progress = 0;
    fifo_mode = fifo_image_mode = 0;
    fifo_autosave = 0;
    no_of_cycles = 1;
    user_break = 0;
    disp3d = 0;
    incr_page_address = 0;
    tpar_visible = 0;
    change_cursor = 0;
    measure_data_available = measure_data3D_available = 0;
    display_data = 0;
    redisplay = 0;
    display_interrupted = display_3D_in_progress = 0;
    fileview_in_progress = fileview_status = 0;
    evt_module = 0;
    evt_mode = 0;
    save_in_progress = 0;
    use_monochr = 0;
    display_after_each_step = display_after_each_cycle = 0;
    c_count = 0;
    repeat = 0;
    limit_reached.fill(0);
    stopped_already.fill(0);
    stored_bytes.fill(0);
    stored_evt_bytes.fill(0);
    phot_file_no.fill(0);
  }
  // Slot 0 has saved photons: the after-run analysis asks its question (unanswered: No).
  static void saved_run() {
    using namespace tpxm;
    mod_active[0] = 1;
    stored_bytes[0] = stored_evt_bytes[0] = 1;
    phot_file_no[0] = 1;
  }
  // One tick of timer control 76, as the event loop gives it.
  static int tick76() {
    return plat::ui::call_ctrl_callback(tpxm::meas_panel, MAIN_TIMER, plat::ui::kEventTimerTick,
                                        0, 0);
  }
  // Ticks of the event loop every `step` seconds on the fake clock until `done` or `max` ticks.
  template <class Done>
  void loop_until(Done done, int max, double step) {
    for (int i = 0; i < max && !done(); ++i) {
      clock_.advance(step);
      (void)plat::ui::process_system_events();
      // the fake time stands still for the pool's threads: the analysis tasks a tick scheduled
      // end before the time moves on
      (void)plat::threads::wait_until([] { return plat::threads::pool_pending() == 0; }, -1);
    }
  }
  static int ctrl_int(int ctrl, int attr) {
    int v = -1;
    if (attr == 0)
      (void)plat::ui::get_ctrl_val(tpxm::meas_panel, ctrl, &v);
    else
      (void)plat::ui::get_ctrl_attr(tpxm::meas_panel, ctrl, attr, &v);
    return v;
  }
  // The sync LEDs were refreshed since arm_sync_display: module 0's last shown sync state,
  // marked with a value no module reports, was replaced.
  static constexpr int16_t kUnseenSyncState = 99;
  static void arm_sync_display() { tpxm::last_sync_state[0] = kUnseenSyncState; }
  static bool sync_displayed() { return tpxm::last_sync_state[0] != kUnseenSyncState; }
  static std::vector<std::string> take_log() {
    std::vector<std::string> out;
    out.swap(display_calls.log);
    return out;
  }

  int observer_ = 0;
  QuestionLog question_log_{&responder_};
};

}  // namespace tpxm_test
