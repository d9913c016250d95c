// The Exit command with its dialog and questions, a link client's "Quit", and the swallowing
// callback.
#include "app/shell/exit_handling.h"

#include <utility>

#include "app/datadisplay/data_panels.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/measure/state_machine.h"
#include "app/measure/temp_list_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/dde_links.h"
#include "app/shell/error_report.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/startup.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr uint16_t kArmed = 0x0080;       // tpx_state: the module is armed
constexpr int16_t kSetupFileKind = 16;    // save: the setup part only

int g_exit_panel = 0;     // the exit dialog, 0 when not loaded
int g_cancel = 0;         // set by the dialog's Cancel button
bool g_quit_pending = false;   // a link client's "Quit" waits for the server callback to return

void stop_active_modules() {
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0) (void)TPX_stop_measurement(static_cast<int16_t>(m));
}

bool g_end_before_loop = false;

// Ending the user interface outside every loop would be lost: it is kept for the main loop.
void quit_ui(int code) {
  if (ui::loop_depth() == 0) {
    g_end_before_loop = true;
    return;
  }
  ui::quit_user_interface(code);
}

const ExitCalls* g_calls = &kProgramExitCalls;

void set_value(parameter_set* set, int16_t id, int value) {
  parameter_value v{};
  v.i = value;
  (void)set_parameter(set, id, v);
}

int unsaved_results() {
  const auto& counts = fifo_mode != 0 ? m_total_fcs_minfo_not_saved : m_total_minfo_not_saved;
  int total = 0;
  for (const int32_t n : counts) total += n;
  return total;
}

// "Yes" or "No" in a warning with the focus on "No"; Escape answers "No".
bool confirm_exit(const char* text) {
  return ui::generic_message_popup("Warning", text, "Yes", "No", "", 2, 1, 2) == 1;
}

// The question the exit asks, if any: true when the program may end.
bool exit_confirmed() {
  if (measure_in_progress != 0)
    return confirm_exit("Measurement is running ! - Do You still want to exit ?");
  if (unsaved_results() > 0)
    return confirm_exit("Measurement results are not saved ! - Do You still want to exit ?");
  return true;
}

// The exit's "Yes": the measurement stopped, the configuration kept when asked, the temporary
// list files deleted and the event loop ended.
void end_program(bool keep_configuration) {
  if (measure_in_progress != 0) {
    user_break = 2;
    g_calls->stop_modules();
    g_calls->test_flyback();
    if ((static_cast<uint16_t>(tpx_state) & kArmed) == 0) (void)g_calls->set_status(STAT_STOP);
  }
  if (keep_configuration) {
    const int policy = norm_sleep_policy * 4 + meas_sleep_policy;
    AppAttr.sleep_policy = policy;
    set_value(prog_params, PR_SLEEP, policy);
    g_calls->update_app_attr();
    (void)g_calls->save_app_attr();
    g_calls->save_panel_positions();
    (void)g_calls->store_predifined_setups(1);
    int height = 0, width = 0;
    if (meas_panel > 0) {
      (void)ui::get_panel_attr(meas_panel, ui::kAttrHeight, &height);
      (void)ui::get_panel_attr(meas_panel, ui::kAttrWidth, &width);
    }
    (void)ui::get_screen_size(&f_height, &f_width);
    set_value(disp_params, DI_SIZE, width >= 1024 && height >= 768 ? 1 : 0);
    (void)g_calls->save(act_mod, no_of_active_tpx, kSetupFileKind, auto_set_file.c_str(),
                        nullptr, 0);
  }
  g_calls->delete_temp_list_files(0);
  g_calls->quit_user_interface(0);
}

void discard_dialog() {
  if (g_exit_panel > 0 && ui::panel_exists(g_exit_panel)) (void)ui::discard_panel(g_exit_panel);
  g_exit_panel = 0;
}

// The Exit command from the main panel.
void exit_from_main_panel() {
  const int keep = read_parameter(prog_params, PR_AUTCFG).i;
  const int dialog = ui::load_panel(meas_panel, "tpx_meas.uir", DONE);
  if (dialog < 0) {
    (void)error("LOAD_PANEL", "DONE");
    return;   // the dialog cannot be shown: the program goes on
  }
  g_exit_panel = dialog;
  (void)ui::install_ctrl_callback(dialog, DONE_EXIT, ExitCtrlCallback, &done);
  (void)ui::install_ctrl_callback(dialog, DONE_CANCEL, ExitCtrlCallback, &g_cancel);
  (void)ui::set_ctrl_val(dialog, DONE_KEEP, keep != 0 ? 1 : 0);
  g_cancel = 0;
  done = 0;
  if (ui::install_popup(dialog) < 0) {
    done = 1;
    discard_dialog();
    return;
  }
  int panel = 0, ctrl = 0;
  while (g_cancel == 0 && done == 0)
    if (ui::get_user_event(true, &panel, &ctrl) < 0) break;   // no input can ever come
  (void)ui::remove_popup(dialog);
  int keep_box = 0;
  (void)ui::get_ctrl_val(dialog, DONE_KEEP, &keep_box);
  if (done == 0) {   // Cancel, or the wait ended without an answer
    discard_dialog();
    return;
  }
  if (!exit_confirmed()) {
    done = 0;
    discard_dialog();
    return;
  }
  // The dialog stays until the program ends.
  end_program(keep_box != 0);
}

// A link client's "Quit" outside the exit dialog, once the server callback has returned.
void quit_requested(void*) {
  g_quit_pending = false;
  if (g_exit_panel > 0) return;   // the dialog came meanwhile: the operator decides
  if (measure_in_progress == 0 && unsaved_results() == 0) {
    done = 1;
    end_program(read_parameter(prog_params, PR_AUTCFG).i != 0);
  } else {
    ExitCallback(meas_bar, MEASBAR_FILE_EXIT, nullptr, meas_panel);
  }
}

}  // namespace

const ExitCalls kProgramExitCalls = {
    .stop_modules = stop_active_modules,
    .test_flyback = test_flyback,
    .set_status = set_status,
    .update_app_attr = update_app_attr,
    .save_app_attr = save_app_attr,
    .save_panel_positions = save_panel_positions,
    .store_predifined_setups = store_predifined_setups,
    .save = save,
    .delete_temp_list_files = delete_temp_list_files,
    .quit_user_interface = quit_ui,
};

const ExitCalls* set_exit_calls(const ExitCalls* calls) {
  const ExitCalls* old = g_calls;
  g_calls = calls != nullptr ? calls : &kProgramExitCalls;
  return old;
}

void ExitCallback(int /*menubar*/, int /*item*/, void* /*data*/, int panel) {
  if (panel > 0 && panel == disp2d_panel) {
    (void)Disp2DControlCallback(disp2d_panel, kDataPanelReturn, ui::kEventCommit, nullptr, 0, 0);
  } else if (panel > 0 && panel == dd3_panel) {
    (void)Disp3DControlCallback(dd3_panel, kDataPanelReturn, ui::kEventCommit, nullptr, 0, 0);
  } else if (panel <= 0 || panel != meas_panel) {
    done = 1;
  } else if (g_exit_panel == 0) {   // one dialog at a time
    exit_from_main_panel();
  }
}

int ExitCtrlCallback(int panel, int /*control*/, int event, void* data, int, int) {
  if (event != ui::kEventCommit) return 0;
  if (data != nullptr) *static_cast<int*>(data) = 1;
  // The exit dialog's wait takes the commit first and removes the popup itself: removing it
  // here would drop the commit that ends the wait.
  if (panel != g_exit_panel) (void)ui::remove_popup(panel);
  return 0;
}

void end_unattended() {
  if (g_exit_panel > 0 || g_quit_pending) return;   // the exit is under way
  done = 1;
  end_program(read_parameter(prog_params, PR_AUTCFG).i != 0);
}

void quit_server() {
  if (server_active == 0) return;
  if (g_exit_panel > 0 && ui::top_popup() == g_exit_panel) {
    (void)ui::operate_commit(g_exit_panel, DONE_EXIT);   // as the Exit button
    return;
  }
  if (g_exit_panel > 0 || g_quit_pending) return;   // the exit is under way
  g_quit_pending = true;
  ui::post_deferred_call(quit_requested, nullptr);
}

int DummyCallback(int, int, int, void*, int, int) { return 1; }

int exit_dialog_panel() { return g_exit_panel; }

bool take_end_before_loop() { return std::exchange(g_end_before_loop, false); }

void exit_handling_reset() {
  g_exit_panel = 0;
  g_cancel = 0;
  g_quit_pending = false;
  g_end_before_loop = false;
  g_calls = &kProgramExitCalls;
}

}  // namespace tpxm
