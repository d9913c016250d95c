// The Exit command with scripted operators: the dialog's buttons and keep-configuration box, the
// questions while measuring or with unsaved results, the calls of the "Yes" path in their
// order, the windows the command may come from, and a link client's "Quit" with and without the
// dialog.
#include "app/shell/exit_handling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/datafiles/stop_info.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/dde_links.h"
#include "app/shell/main_window.h"
#include "app/shell/startup.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;

// The recorders in kRecorded capture nothing, so this global is their only way to the log of the
// running test. The fixture points it at its own member and sets it back to null at the end; while
// it is null, note drops the text.
std::vector<std::string>* g_log = nullptr;
void note(const std::string& s) {
  if (g_log != nullptr) g_log->push_back(s);
}

// Each entry writes one line to the log and, where a result is wanted, returns 0. Arguments a test
// wants to see go into that line, so a wrong code, mode or flag fails the same comparison as a
// wrong order.
constexpr tpxm::ExitCalls kRecorded = {
    .stop_modules = [] { note("stop modules"); },
    .test_flyback = [] { note("test_flyback"); },
    .set_status = [](int16_t code) -> int16_t {
      note("set_status " + std::to_string(code));
      return 0;
    },
    .update_app_attr = [] { note("update_app_attr"); },
    .save_app_attr = [] {
      note("save_app_attr");
      return 0;
    },
    .save_panel_positions = [] { note("save_panel_positions"); },
    .store_predifined_setups = [](int free_names) -> int32_t {
      note("store_predifined_setups " + std::to_string(free_names));
      return 0;
    },
    .save = [](int16_t, int16_t, int16_t mode, const char* name, char**, int16_t) -> int16_t {
      // Only the mode and the file name are logged; the other arguments are ignored, so no test
      // here notices a change in them.
      note("save " + std::to_string(mode) + " " + name);
      return 0;
    },
    .delete_temp_list_files = [](int exit_flag) {
      note("delete_temp_list_files " + std::to_string(exit_flag));
    },
    .quit_user_interface = [](int code) { note("quit " + std::to_string(code)); },
};

// The calls, in order, when the configuration is kept. The file name in the last line is the
// auto_set_file that the fixture's constructor sets, so the two must change together.
const std::vector<std::string> kKeep = {
    "update_app_attr", "save_app_attr", "save_panel_positions", "store_predifined_setups 1",
    "save 16 /data/auto.set"};
// The calls of an exit that goes through, whether or not the configuration is kept. They come last
// in a row's list, after kKeep or the stop calls.
const std::vector<std::string> kEnd = {"delete_temp_list_files 0", "quit 0"};

// Flattens several call lists into one, so that a row can be put together from kKeep, kEnd and the
// stop calls.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int par(tpxm::parameter_set* set, int16_t id) { return tpxm::read_parameter(set, id).i; }
// A failing ASSERT leaves only this helper: the test is marked as failed but runs on with the old
// parameter value.
void set_par(tpxm::parameter_set* set, int16_t id, int value) {
  tpxm::parameter_value v{};
  v.i = value;
  ASSERT_EQ(tpxm::set_parameter(set, id, v), 0);
}

class ExitTest : public shell_test::PanelTest {
 protected:
  // The program's state is in globals, so each test starts by setting those the exit path reads or
  // changes. The main panel is made here too, since exit_from_main passes its handle as the window
  // the command comes from.
  ExitTest() {
    tpxm::m_total_fcs_minfo_not_saved = {};
    tpxm::fifo_mode = 0;
    tpxm::tpx_state = 0;
    tpxm::done = 0;
    tpxm::server_active = 0;
    tpxm::user_break = 0;
    tpxm::auto_set_file = "/data/auto.set";
    // Two different policies, so that their packed form 2 * 4 + 3 = 11 shows if they are swapped,
    // which would give 3 * 4 + 2 = 14.
    tpxm::norm_sleep_policy = 2;
    tpxm::meas_sleep_policy = 3;
    g_log = &log;
    (void)tpxm::set_exit_calls(&kRecorded);
    tpxm::meas_panel = ui::new_panel(0, "Main", 0, 0, 768, 1024);
    EXPECT_EQ(ui::display_panel(tpxm::meas_panel), 0);
  }
  // The log is a member and dies with the fixture, so g_log must not go on pointing at it.
  ~ExitTest() override {
    tpxm::measure_in_progress = 0;
    tpxm::fifo_mode = 0;
    tpxm::server_active = 0;
    tpxm::done = 0;
    g_log = nullptr;
  }
  // The operator's answer in the dialog: the keep box, then a button.
  void answer_dialog(int button, int keep) {
    // The step is only queued here and runs once the dialog is up, so answer_dialog has to come
    // before the call that opens the dialog. It also stores the panel handle for the checks made
    // afterwards.
    responder.act([this, button, keep] {
      dialog = tpxm::exit_dialog_panel();
      ASSERT_GT(dialog, 0);
      EXPECT_EQ(ui::top_popup(), dialog);
      // Read before the box is overwritten in the next step, so keep_shown holds what the dialog
      // offered and not what the operator chose.
      EXPECT_EQ(ui::get_ctrl_val(dialog, DONE_KEEP, &keep_shown), 0);
      ASSERT_EQ(ui::set_ctrl_val(dialog, DONE_KEEP, keep), 0);
      ASSERT_EQ(ui::operate_commit(dialog, button), 0);
    });
  }
  void exit_from_main() {
    tpxm::ExitCallback(tpxm::meas_bar, MEASBAR_FILE_EXIT, nullptr, tpxm::meas_panel);
  }
  // The texts of the questions asked.
  std::vector<std::string> questions() const {
    std::vector<std::string> out;
    for (const ui::PopupRequest& r : responder.shown()) out.push_back(r.text);
    return out;
  }

  std::vector<std::string> log;
  // The -1 is neither state of the box, so a test whose dialog was never answered cannot pass a
  // check for 0 or 1.
  int dialog = 0, keep_shown = -1;
};

constexpr const char kRunning[] = "Measurement is running ! - Do You still want to exit ?";
constexpr const char kUnsaved[] = "Measurement results are not saved ! - Do You still want to exit ?";

TEST_F(ExitTest, TheDialogAndTheQuestionsDecide) {
  struct Case {
    const char* name;
    // The first four are copied into the program's globals for the row; armed becomes bit 0x0080
    // of tpx_state.
    int measuring, fifo, unsaved_fifo, unsaved_hist, armed;
    int button;              // DONE_EXIT or DONE_CANCEL
    int keep;                // the box as the operator leaves it
    int reply;               // the question's answer: 1 Yes, 2 No (0: none expected)
    const char* question;    // "" none
    std::vector<std::string> calls;
    int done;
  };
  // What "Yes" adds while measuring. The status is set only when tpx_state no longer has the armed
  // bit; the "still armed" row expects the first two calls without it.
  const std::vector<std::string> stop = {"stop modules", "test_flyback", "set_status 400"};
  const std::vector<Case> cases = {
      {"idle, nothing unsaved, keep", 0, 0, 0, 0, 0, DONE_EXIT, 1, 0, "", join({kKeep, kEnd}), 1},
      {"idle, keep off", 0, 0, 0, 0, 0, DONE_EXIT, 0, 0, "", kEnd, 1},
      {"cancel", 0, 0, 0, 3, 0, DONE_CANCEL, 1, 0, "", {}, 0},
      {"measuring, No", 1, 0, 0, 0, 0, DONE_EXIT, 1, 2, kRunning, {}, 0},
      {"measuring, Yes", 1, 0, 0, 0, 0, DONE_EXIT, 0, 1, kRunning, join({stop, kEnd}), 1},
      {"measuring, Yes, still armed", 1, 0, 0, 0, 1, DONE_EXIT, 0, 1, kRunning,
       join({{"stop modules", "test_flyback"}, kEnd}), 1},
      {"unsaved FIFO results, No", 0, 1, 2, 0, 0, DONE_EXIT, 1, 2, kUnsaved, {}, 0},
      {"unsaved FIFO results, Yes", 0, 1, 2, 0, 0, DONE_EXIT, 1, 1, kUnsaved,
       join({kKeep, kEnd}), 1},
      {"unsaved histograms, No", 0, 0, 0, 1, 0, DONE_EXIT, 1, 2, kUnsaved, {}, 0},
      // Each mode counts its own descriptions only.
      {"FIFO mode, histogram counts ignored", 0, 1, 0, 5, 0, DONE_EXIT, 0, 0, "", kEnd, 1},
      {"histogram mode, FIFO counts ignored", 0, 0, 5, 0, 0, DONE_EXIT, 0, 0, "", kEnd, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Drops the answers and the shown questions of the row before, otherwise the count of one
    // question per row would be wrong from the second question on.
    responder = {};
    // The reset comes before the recorders are installed, so whatever it does to the call table,
    // the row runs with kRecorded.
    tpxm::exit_handling_reset();
    (void)tpxm::set_exit_calls(&kRecorded);
    tpxm::measure_in_progress = c.measuring;
    tpxm::user_break = 0;
    tpxm::fifo_mode = static_cast<int16_t>(c.fifo != 0 ? 2 : 0);
    // The FIFO count goes into the second slot of its array, the histogram count into the first
    // slot of the other. The two "ignored" rows fill only the array of the mode that is not set,
    // and expect no question.
    tpxm::m_total_fcs_minfo_not_saved = {0, c.unsaved_fifo, 0, 0};
    tpxm::m_total_minfo_not_saved = {c.unsaved_hist, 0, 0, 0};
    tpxm::tpx_state = static_cast<int16_t>(c.armed != 0 ? 0x0080 : 0);
    answer_dialog(c.button, c.keep);
    if (c.reply != 0) responder.answer(c.reply);
    exit_from_main();
    EXPECT_EQ(keep_shown, 1);   // PR_AUTCFG's default
    EXPECT_EQ(log, c.calls);
    // The loop does not clear done itself. The cancel row follows one that ended with 1 and still
    // expects 0, so the calls made within a row have to bring it back.
    EXPECT_EQ(tpxm::done, c.done);
    // A running measurement is broken off with 2, and only after "Yes"; "No" leaves the 0 set
    // above, so the measurement goes on.
    EXPECT_EQ(tpxm::user_break, c.measuring != 0 && c.reply == 1 ? 2 : 0);
    if (c.question[0] != '\0') {
      ASSERT_EQ(responder.shown().size(), 1u);
      const ui::PopupRequest& q = responder.shown()[0];
      EXPECT_EQ(q.title, "Warning");
      EXPECT_EQ(q.text, c.question);
      EXPECT_EQ(q.buttons, (std::vector<std::string>{"Yes", "No"}));
      // Button 2 is "No", so both the focused button and the one for Escape keep the program
      // running.
      EXPECT_EQ(q.focus_button, 2);
      EXPECT_EQ(q.escape_button, 2);
    } else {
      EXPECT_TRUE(responder.shown().empty());
    }
    // The dialog goes unless the program ends.
    EXPECT_EQ(ui::panel_exists(dialog), c.done != 0);
    EXPECT_EQ(tpxm::exit_dialog_panel() != 0, c.done != 0);
    // A row that ends the program leaves its dialog open; it is removed here so that the next row
    // starts without one.
    if (dialog > 0 && ui::panel_exists(dialog)) (void)ui::discard_panel(dialog);
  }
}

TEST_F(ExitTest, KeepingTheConfigurationStoresSleepPolicyAndWindowSize) {
  struct Case {
    int height, width, di_size;
  };
  // DI_SIZE becomes 1 from 768 high and 1024 wide upwards. The first row sits exactly on both
  // limits, and the last two are one pixel short in one direction each.
  for (const Case& c : {Case{768, 1024, 1}, Case{800, 1280, 1}, Case{767, 1024, 0},
                        Case{768, 1023, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    tpxm::exit_handling_reset();
    (void)tpxm::set_exit_calls(&kRecorded);
    ASSERT_EQ(ui::set_panel_size(tpxm::meas_panel, c.height, c.width), 0);
    // Starts from the opposite of the expected value, so the check passes only if the exit really
    // writes the parameter.
    set_par(tpxm::disp_params, tpxm::DI_SIZE, 1 - c.di_size);
    tpxm::AppAttr.sleep_policy = 0;
    answer_dialog(DONE_EXIT, 1);
    exit_from_main();
    EXPECT_EQ(tpxm::AppAttr.sleep_policy, 2 * 4 + 3);
    EXPECT_EQ(par(tpxm::prog_params, tpxm::PR_SLEEP), 11);
    EXPECT_EQ(par(tpxm::disp_params, tpxm::DI_SIZE), c.di_size);
    if (ui::panel_exists(dialog)) (void)ui::discard_panel(dialog);
  }
  // Without the box nothing of it changes.
  tpxm::exit_handling_reset();
  (void)tpxm::set_exit_calls(&kRecorded);
  // The 5 differs from the 11 that keeping would store, so an unwanted write would show.
  tpxm::AppAttr.sleep_policy = 5;
  set_par(tpxm::prog_params, tpxm::PR_SLEEP, 5);
  answer_dialog(DONE_EXIT, 0);
  exit_from_main();
  EXPECT_EQ(tpxm::AppAttr.sleep_policy, 5);
  EXPECT_EQ(par(tpxm::prog_params, tpxm::PR_SLEEP), 5);
}

TEST_F(ExitTest, TheBoxStartsFromTheKeepConfigurationParameter) {
  // The other tests see the box ticked; with the parameter at 0 it must come up clear. Cancel is
  // enough, as the box is read before the button is pressed.
  set_par(tpxm::prog_params, tpxm::PR_AUTCFG, 0);
  answer_dialog(DONE_CANCEL, 0);
  exit_from_main();
  EXPECT_EQ(keep_shown, 0);
}

TEST_F(ExitTest, ADialogThatCannotBeLoadedIsReportedAndTheProgramGoesOn) {
  // The panel directory is pointed at an empty folder, so loading the dialog fails. No answer is
  // queued, as no dialog comes up to take it.
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  tpxm_test::ReportRecorder rec;
  exit_from_main();
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"LOAD_PANEL"});
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"DONE"});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tpxm::done, 0);
  EXPECT_EQ(tpxm::exit_dialog_panel(), 0);
}

TEST_F(ExitTest, TheWindowTheCommandComesFrom) {
  tpxm::disp2d_panel = ui::new_panel(0, "2D", 0, 0, 100, 100);
  tpxm::dd3_panel = ui::new_panel(0, "3D", 0, 0, 100, 100);
  const int other = ui::new_panel(0, "Other", 0, 0, 100, 100);
  struct Case {
    const char* name;
    int panel;
    int done;
  };
  // From the 2D and 3D windows the command does nothing at all. From a panel that is not one of
  // the known windows it sets done directly, without dialog, question or any of the recorded
  // calls.
  for (const Case& c : {Case{"2D data window", tpxm::disp2d_panel, 0},
                        Case{"3D data window", tpxm::dd3_panel, 0},
                        Case{"another panel", other, 1}}) {
    SCOPED_TRACE(c.name);
    tpxm::done = 0;
    tpxm::ExitCallback(tpxm::meas_bar, MEASBAR_FILE_EXIT, nullptr, c.panel);
    EXPECT_EQ(tpxm::done, c.done);
    EXPECT_EQ(tpxm::exit_dialog_panel(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(responder.shown().empty());
  }
}

// The keep box is left at its default, which is on, so the log has the keep calls as well as the
// closing ones.
TEST_F(ExitTest, AQuitDuringTheDialogActsAsItsExitButton) {
  tpxm::server_active = 1;
  responder.act([this] {
    // The handle is stored only to prove that the dialog was up when the quit arrived.
    dialog = tpxm::exit_dialog_panel();
    tpxm::quit_server();
  });
  exit_from_main();
  EXPECT_GT(dialog, 0);
  EXPECT_EQ(tpxm::done, 1);
  EXPECT_EQ(log, join({kKeep, kEnd}));
}

TEST_F(ExitTest, AQuitWithoutTheDialog) {
  struct Case {
    const char* name;
    // The server flag decides whether a quit is taken at all; measuring and unsaved force the
    // dialog; autcfg replaces the keep box when no dialog is shown.
    int server, measuring, unsaved, autcfg;
    bool dialog_shown;
    std::vector<std::string> calls;
    int done;
  };
  const std::vector<Case> cases = {
      {"idle, configuration kept", 1, 0, 0, 1, false, join({kKeep, kEnd}), 1},
      {"idle, configuration not kept", 1, 0, 0, 0, false, kEnd, 1},
      {"measuring: the operator decides", 1, 1, 0, 1, true, {}, 0},
      {"unsaved results: the operator decides", 1, 0, 1, 1, true, {}, 0},
      {"no server", 0, 0, 0, 1, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    tpxm::exit_handling_reset();
    (void)tpxm::set_exit_calls(&kRecorded);
    tpxm::done = 0;
    tpxm::server_active = c.server;
    tpxm::measure_in_progress = c.measuring;
    tpxm::m_total_minfo_not_saved = {c.unsaved, 0, 0, 0};
    set_par(tpxm::prog_params, tpxm::PR_AUTCFG, c.autcfg);
    // Cleared for each row, so a handle above 0 afterwards means that this row showed the dialog.
    dialog = 0;
    // The operator cancels a dialog that comes.
    responder.act([this] {
      dialog = tpxm::exit_dialog_panel();
      if (dialog > 0) (void)ui::operate_commit(dialog, DONE_CANCEL);
    });
    tpxm::quit_server();
    // Nothing while the server's callback runs; the request is taken up afterwards, once.
    EXPECT_TRUE(log.empty());
    // A second quit before any events are processed must not double the work. The two rounds of
    // event processing that follow would bring out a request left over from the first one.
    tpxm::quit_server();
    (void)ui::process_system_events();
    (void)ui::process_system_events();
    EXPECT_EQ(dialog > 0, c.dialog_shown);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(tpxm::done, c.done);
    // Rows without a dialog never use up the queued cancel, which would otherwise answer a dialog
    // of a later row.
    responder = {};
  }
}

TEST(DummyCallback, SwallowsEveryEvent) {
  for (const int event : {ui::kEventCommit, ui::kEventLeftClick, ui::kEventClose})
    EXPECT_EQ(tpxm::DummyCallback(1, 2, event, nullptr, 0, 0), 1);
}

}  // namespace
