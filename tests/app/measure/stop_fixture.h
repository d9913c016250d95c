// Test support for the stop commands: the simulated run of the poll fixture with a main panel
// to hang the FIFWARN question on, panels loaded from the installed panel files, a scripted
// operator and the reports recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/analysis/portion_sizing.h"
#include "app/datafiles/file_view_panel.h"
#include "app/display/trace_display.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/photon_files.h"
#include "app/measure/stop_interrupt.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/measure/poll_fixture.h"
#include "tests/app/support/report_files.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {

// The slide show's steps as the stop and the tick ask for them: logged as
// "set_fileview_status(step)" and kept as the show's status (step 0 ends the show).
inline bool record_fileview_step(int step) {
  log_display_call("set_fileview_status", {step});
  tpxm::fileview_status = step;
  if (step == 0) tpxm::fileview_in_progress = 0;
  return true;
}

class StopTest : public PollTest {
 protected:
  void start_case() override {
    PollTest::start_case();
    plat::ui::reset();
    reset_display_calls();
    (void)tpxm::set_fview_step_hook(&record_fileview_step);
    plat::ui::set_responder(&responder_);
    const std::string msg = installed_message_file();
    plat::ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
    tpxm::meas_panel = plat::ui::new_panel(0, "Measurement", 10, 10, 700, 1000);
    ASSERT_GT(tpxm::meas_panel, 0);
    tpxm::col_time = 5.0f;  // longer than a deferred stop waits for
  }
  void TearDown() override {
    (void)tpxm::set_fview_step_hook(nullptr);
    plat::ui::set_responder(nullptr);
    reset_display_calls();
    PollTest::TearDown();
  }
  // Module 0 collecting without stop on time, in the run status.
  static void run_module() {
    using namespace tpxm;
    ASSERT_EQ(TPX_set_parameter(0, STOP_ON_TIME, 0.0f), 0);
    ASSERT_EQ(TPX_start_measurement(0), 0);
    ASSERT_TRUE(armed(0));
    system_status = STAT_RUN;
  }
  // A FIFO run whose photons are saved, on modules the program takes for real ones.
  static void saved_fifo_run() {
    using namespace tpxm;
    hardware = 1;
    fifo_mode = 1;
    fifo_autosave = 1;
    system_status = STAT_RUN;
  }
  // The operator's click on a button of the question shown.
  void answer(int button, int analyse_box = -1) {
    responder_.act([button, analyse_box] {
      const int p = plat::ui::top_popup();
      ASSERT_GT(p, 0);
      if (analyse_box >= 0) (void)plat::ui::operate_value(p, FIFWARN_ANALYSE, analyse_box);
      (void)plat::ui::operate_commit(p, button);
    });
  }
  // The text a control of the question shows.
  static std::string label(int panel, int ctrl) {
    std::string s;
    (void)plat::ui::get_ctrl_attr(panel, ctrl, plat::ui::kAttrLabelText, &s);
    return s;
  }
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    (void)plat::ui::get_ctrl_attr(panel, ctrl, a, &v);
    return v;
  }

  plat::ui::ScriptedResponder responder_;
};

}  // namespace tpxm_test
