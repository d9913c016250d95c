// The measurement start command.
#include "app/measure/measurement_start.h"

#include <cstdio>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/autosave_names.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/main_timer.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/panel_locking.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/measure/stop_interrupt.h"
#include "app/measure/trace_clearing.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/value_format.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/status_line.h"
#include "common/panel_utils.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Cleared in after_entry, once the run status has been entered, so a refused start leaves the
// value of the run before.
int16_t was_ready = 0;
// StartCallback copies user_break here and only then clears it, so the later steps can still tell
// a continuation from a fresh run. A value of 1 skips the file naming, the overwrite question and
// the clearing of the moment history.
int user = 0;

namespace {

namespace ui = plat::ui;

constexpr int kSlots = 4;
constexpr int kGreen = 0xFF00;
constexpr uint32_t kEvtRefChannel = 0x80;
constexpr int kFcsPsFlim = 0x20;
// Channel numbers from 10 up belong to the second TDC, those from 0 to 9 to the first; a negative
// number means no channel is assigned.
constexpr int kFirstTdc2Channel = 10;
// Main-panel controls the start addresses.
constexpr int kTimeSelCtrl = 3, kTacSelCtrl = 5, kStopTimeCtrl = 29, kPageShownCtrl = 31,
              kInfoCtrl = 59, kScanStopTimerCtrl = 82;
// System-parameter panel: photon count per file (EVT and other modules) and disk limit.
constexpr int kSparPhotEvtCtrl = 7, kSparPhotCtrl = 17, kSparDiskLimitCtrl = 16;
// Trace-parameter panel controls that take no input during a run.
constexpr int kTparRunCtrl1 = 109, kTparRunCtrl2 = 110;
constexpr int kFirstWnd = 8, kLastWnd = 14;  // W2..W8 in grdata

const char* const kPanelFile = "tpx_meas.uir";

int read_int(int id) { return read_parameter(syst_params, static_cast<int16_t>(id)).i; }

void warn(const std::string& text) { (void)ui::message_popup("Warning", text); }

// A module message: "M%d" with several active modules, the plain text with one.
void module_warning(const char* several, const char* one, int slot) {
  char text[256];
  // The text for several modules is itself the format and must hold exactly one %d, filled with
  // the slot counted from 1. The plain text goes through %s, so a percent sign in it would print
  // as it stands.
  if (no_of_active_tpx > 1)
    std::snprintf(text, sizeof text, several, slot + 1);
  else
    std::snprintf(text, sizeof text, "%s", one);
  warn(text);
}

// Goes through the active modules in slot order and ends at the first problem, so one start
// attempt shows at most one of these messages.
bool evt_inputs_ok() {
  const int pix_clk = read_int(SP_PIX_CLK);
  configure_evt_spec_inputs(-1);
  for (int m = 0; m < kSlots; ++m) {
    if (mod_active[m] == 0) continue;
    if ((static_cast<uint32_t>(evt_mode) & kEvtRefChannel) != 0 && FCSmod[m].msc_ref_chan < 0) {
      module_warning(
          "Cannot start - Reference channel on module M%d not defined or not active\n"
          "                ( in 'Inputs Configuration' Window )",
          "Cannot start - Reference channel not defined or not active\n"
          "                ( in 'Inputs Configuration' Window )",
          m);
      return false;
    }
    // The reference channel above is checked in every EVT mode that uses it; the scan clocks
    // matter only for images.
    if (fifo_image_mode == 0) continue;
    const auto& clk = img_clk_ch[m];
    // With the pixel clock off the third entry is not looked at, so an unassigned pixel clock then
    // does not block the start.
    const int used = pix_clk != 0 ? 3 : 2;  // frame and line, and the pixel clock when on
    bool missing = false, low = false, high = false;
    for (int c = 0; c < used; ++c) {
      if (clk[c] < 0) missing = true;
      else if (clk[c] < kFirstTdc2Channel) low = true;
      else high = true;
    }
    if (missing) {
      module_warning(
          "Cannot start - Scan clock(s) channels on module M%d not defined or not active\n"
          "                ( in 'Inputs Configuration' Window )",
          "Cannot start - Scan clock(s) channels not defined or not active\n"
          "                ( in 'Inputs Configuration' Window )",
          m);
      return false;
    }
    // Clocks on channels 2, 5 and 12 set both low and high and are refused; 10, 11 and 12 set only
    // high and pass.
    if (low && high) {
      module_warning(
          "Cannot start - All Scan clocks ( module M%d ) are not in the same TDC\n"
          "           ( change it in 'Inputs Configuration' Window )",
          "Cannot start - All Scan clocks are not in the same TDC\n"
          "     ( change it in 'Inputs Configuration' Window )",
          m);
      return false;
    }
  }
  return true;
}

// Images shown whose calculation is off: the operator may go on without them.
bool flim_traces_ok() {
  const bool mcs_off = no_of_active_mcs_3dtraces != 0 && MIMGpar.mcs_image_on == 0;
  // The 3D trace count includes the MCS traces, so the difference is the number of PS traces: 3
  // active with 1 MCS leaves 2 that need the PS FLIM histogram.
  const bool ps_off = no_of_active_3dtraces - no_of_active_mcs_3dtraces > 0 &&
                      (HSTpar[kHstFcs].enable & kFcsPsFlim) == 0;
  if (!mcs_off && !ps_off) return true;
  char text[256];
  std::snprintf(text, sizeof text,
                "Cannot calculate all traces :    %s%s%s switched off\n"
                "   ( change it in 'System Parameters->Select & configure histograms' Window )",
                ps_off ? "PS FLIM" : "", ps_off && mcs_off ? " and " : "",
                mcs_off ? "MCS FLIM" : "");
  // Button 1 is Continue; any other result ends the start.
  return ui::generic_message_popup("Warning", text, "Continue", "Cancel", "", 2, 2, 2) == 1;
}

// Waits in the modal loop until the operator starts (control 2) or cancels (control 3).
bool swarn_answer(int panel) {
  // A popup that cannot be shown counts as a cancel. The panel is not discarded here on any path;
  // that is left to the caller, which loaded it.
  if (ui::install_popup(panel) < 0) return false;
  for (;;) {
    int p = 0, c = 0;
    if (ui::get_user_event(true, &p, &c) != 1) return false;  // no operator can answer
    if (p != panel) continue;
    if (c == SWARN_START) return true;
    if (c == SWARN_CANCEL) return false;
  }
}

// The warning that every cycle writes its own data file. Leaves spec_filename naming the last
// cycle's file, or with one file per cycle the first. False when the start ends.
bool cycle_file_warning() {
  // The base name is prepared first because the numbered names below are built from spec_filename.
  prepare_spec_filename(-1, 1);
  int panel = 0;
  if (autosave == 1) {
    panel = qd::LoadPanel55(meas_panel, kPanelFile, SWARN);
    if (panel < 0) {
      (void)error("LOAD_PANEL", "SWARN");
      return false;
    }
  }
  // One digit count, taken from the total number of cycles, serves both the last and the first
  // name.
  const int digits = cycle_digits(no_of_cycles);
  const bool has_dot = spec_filename.rfind('.') != std::string::npos;
  // Only names of a run with several cycles carry a cycle number.
  if (no_of_cycles > 1 && has_dot)
    spec_filename = cycle_file_name(spec_filename, no_of_cycles, digits);
  bool go_on = true;
  // The last name is shown before spec_filename is rewritten for cycle 1. With 12 cycles the panel
  // gets the name of cycle 12, then that of cycle 1, and the latter stays in spec_filename for the
  // file checks that follow.
  if (autosave == 1 && no_of_cycles > 1) {
    (void)ui::set_ctrl_val(panel, SWARN_LAST, spec_filename);
    (void)ui::set_ctrl_val(panel, SWARN_STEPS, std::to_string(no_of_steps));
    if (has_dot) spec_filename = cycle_file_name(spec_filename, 1, digits);
    (void)ui::set_ctrl_val(panel, SWARN_FIRST, spec_filename);
    // On a forced start, or with a name that has no dot, the operator is not asked and the start
    // goes on.
    if (force_start == 0 && has_dot) go_on = swarn_answer(panel);
  }
  // The panel is loaded for autosave 1 even when there is only one cycle and nothing is shown, so
  // it is released on this common path. A value of 0 means none was loaded.
  if (panel > 0) (void)ui::discard_panel(panel);
  return go_on;
}

// The directory that holds `path`, for the free-space query.
std::string directory_of(const std::string& path) {
  char drive[qd::kPathBuf] = "", dir[qd::kPathBuf] = "";
  (void)qd::fnsplit(path.c_str(), drive, dir, nullptr, nullptr);
  const std::string d = std::string(drive) + dir;
  // A bare file name has neither drive nor directory; the query then asks about the current
  // directory.
  return d.empty() ? std::string(".") : d;
}

bool disk_space_ok() {
  const std::string dir = directory_of(fifo_tpx_name[act_mod]);
  long long total = 0, free_bytes = 0;
  // A query that fails does not hold up the start.
  if (plat::fs::disk_space(dir.c_str(), &total, &free_bytes) != 0) return true;
  if (free_bytes == 0 || static_cast<unsigned long long>(free_bytes) >= disk_limit) return true;
  char text[qd::kPathBuf + 128];
  std::snprintf(text, sizeof text,
                "System reports only %.2f MB free on '%s' drive\n       Adjust used disk space ? ",
                static_cast<double>(free_bytes) / 1048576.0, dir.c_str());
  const int b = ui::generic_message_popup("Warning", text, "Yes", "No", "Cancel", 3, 3, 3);
  if (b == 3) return false;
  // Yes lowers the disk limit to what is free, No goes on with the limit unchanged, and Cancel has
  // already ended the start above.
  if (b == 1) {
    parameter_value v{};
    // The parameter is in KiB while the panel shows MiB: 1073741824 free bytes are stored as
    // 1048576 and shown as 1024. The panel value is read back from the parameter set, so it shows
    // what the setter really stored.
    v.i = static_cast<int32_t>(free_bytes >> 10);
    (void)set_system_parameter(SP_DLIM, v);
    if (spar_visible != 0) {
      (void)ui::set_ctrl_val(spar_panel, kSparDiskLimitCtrl, read_int(SP_DLIM) / 1024);
      SetPhotVal(static_cast<int32_t>(read_parameter(syst_params, SP_PHOT_F).u),
                 evt_module != 0 ? kSparPhotEvtCtrl : kSparPhotCtrl);
    }
  }
  return true;
}

bool writable(const std::string& name) {
  int32_t ok = 0;
  // Both the query itself must succeed and its answer must be nonzero; a failed query is reported
  // like a file that cannot be written.
  if (qd::MyGetFileWritability(name.c_str(), &ok) == 0 && ok != 0) return true;
  warn("File " + name + " cannot be opened for writing");
  return false;
}

// The checks that can refuse outright come first and the overwrite question last, so the operator
// is not asked about files that could not be written anyway.
bool file_checks_ok() {
  if (fifo_mode != 0 && disk_space_limited != 0 && fifo_autosave != 0 && !disk_space_ok())
    return false;
  // Protected setups are refused for every file of the run, also on a forced start.
  if (protect_run_files() == 0) return false;
  if (!writable(fifo_autosave != 0 ? fifo_tpx_name[act_mod] : spec_filename)) return false;
  if (evt_module != 0 && fifo_autosave != 0 && !writable(evt_tpx_name[act_mod])) return false;
  // A forced start and a continuation skip only this question; the checks above still apply to
  // them.
  if (force_start == 0 && user != 1 && confirm_file_overwrite() == 0) return false;
  return true;
}

// The plot-drawn mark of a window whose data the new run replaces.
void invalidate_window(graph_window* w) {
  // With bank 0 and page 3 being measured and no page stepping, a window on bank 0, page 3 loses
  // its mark and one on page 4 keeps it. When the run steps through several pages, each page of
  // the bank counts as replaced; in flow mode the bank does not matter.
  if ((w->bank == mem_bank || flow_mode != 0) &&
      ((incr_page_address != 0 && no_of_steps > 1) || w->disp_page == meas_page))
    w->trace3d_valid = 0;
}

void prepare_3d_display() {
  change_cursor = 1;
  // A continuation adds to the data already plotted, so the windows keep their marks.
  if (user == 1) return;
  graph_window* main = &grdata[0];
  if (no_of_active_3dtraces == 1) {
    (void)ui::set_ctrl_val(meas_panel, kPageShownCtrl, meas_page);
    // The main window is made the current one before the page callback is called by hand, as if
    // the operator had committed the page control.
    calc_gr = active_wnd = active_gr = main;
    gr_idx = 0;
    (void)DPageCallback(meas_panel, kPageShownCtrl, ui::kEventCommit, nullptr, 0, 0);
  }
  invalidate_window(main);
  if (no_of_active_3dtraces > 1)
    for (int w = kFirstWnd; w <= kLastWnd; ++w)
      if (grdata[w].open != 0) invalidate_window(&grdata[w]);
}

// Image runs, plain FIFO runs and EVT runs outside FIFO mode share the clearing of trace data and
// histogram history; they differ only in which plots are removed in between.
void prepare_buffers() {
  clear_trace_data(-1, -1);
  if (fifo_image_mode != 0) {
    delete_all_plots(0, 1);
    analyze_img_traces();
  } else if (fifo_mode != 0) {
    delete_plots(active_gr, 0, 1);
    delete_hst_plots(-1, 1, 0);
  }
  clear_hst_history(-1, 1);
}

void prepare_moments() {
  delete_plots(&grdata[0], 0, 1);
  // A continuation keeps the moment history and its buffers; only the plots of the main window are
  // removed.
  if (user != 1) {
    clear_mom_history(-1, 1);
    delete_mom_plots(-1, 1, 1);
    allocate_mom_buffer(1);
  }
  // Bit 0 of the first flags gives the value 1 alone. Otherwise bits 7, 8 and 9 are collected:
  // first flags 2, second nonzero and third 0 give 128 + 256 = 384.
  if ((MOMpar[0].flags & 1) != 0) {
    redisplay = 1;
  } else {
    redisplay = ((MOMpar[0].flags & 2) != 0 ? 1 << 7 : 0) | (MOMpar[1].flags != 0 ? 1 << 8 : 0) |
                (MOMpar[2].flags != 0 ? 1 << 9 : 0);
  }
}

// Called with true before the run status is entered and with false when that fails. Note the
// opposite senses: dim_display_ctrls takes 1 to lock, while the two panel calls take 0.
void lock_for_run(bool lock) {
  const int mode = lock ? 0 : 1;
  dim_display_ctrls(lock ? 1 : 0);
  if (step_visible != 0 && stepping_used != 0) enable_act_panel(mode);
  if (lock) display_sync_state();
  initialize_meas_bar(0);
  enable_spar_panel(mode);
}

// Called only after set_status has accepted the run, so nothing done here has to be undone by a
// refused start.
void after_entry() {
  if (RSXpar.use_scanner != 0 && no_of_active_rsx != 0) {
    (void)ui::set_ctrl_attr(meas_panel, kScanStopTimerCtrl, ui::kAttrEnabled, 0);
    // A request from the scanner panel starts the scanner in either case; without one it starts
    // only outside a preview and with the option bit set.
    if (start_request_from_rsx != 0 || (rsx_preview == 0 && (AppAttr.scanner_options & 2) != 0))
      StartScanner();
    if (scan_mode != 0 || fifo_image_mode != 0) {
      was_scan_measure = 1;
      (void)update_scan_history();
    }
  }
  if (correct != 0) {
    delete_plots(active_gr, 0, 1);
    invalidate_traces(1, 0);
  }
  (void)apply_sleep_policy(meas_sleep_policy);
  was_ready = 0;
  measure_in_progress = 1;
  fifo_stop_action = 0;
  fifo_stopped = 0;
  if (fifo_mode != 0) {
    // The cursor panel and the statistics test are needed only when data become available; a run
    // that follows another one finds the flag already set.
    if (measure_data_available == 0) {
      measure_data_available = 1;
      if (active_gr != nullptr && active_gr->cursors_on != 0 && disp_mode != 1) init_cur_panel();
      (void)test_if_stat_possible();
    }
    measure_data3D_available = 1;
    // 2 stands for an image run and 1 for a plain FIFO run; the other modes store 0 below.
    was_fifo_meas = fifo_image_mode != 0 ? 2 : 1;
    if (fifo_stopt_possible != 0)
      (void)ui::set_ctrl_attr(meas_panel, kStopTimeCtrl, ui::kAttrDimmed, 1);
    // A FIFO run has something to display only if at least one histogram fitting its mode is
    // calculated, so with all of them off display_data is 0. Other modes always display.
    if (fifo_image_mode != 0)
      display_data = (HSTpar[kHstFcs].enable & kFcsPsFlim) != 0 || MIMGpar.mcs_image_on != 0;
    else
      display_data = (HSTpar[kHstFcs].enable & 3) != 0 || HSTpar[kHstFida].enable != 0 ||
                     HSTpar[kHstFilda].enable != 0 || HSTpar[kHstMcs].enable != 0 ||
                     HSTpar[kHstMcsta].enable != 0;
  } else {
    display_data = 1;
    was_fifo_meas = 0;
  }
  MT_clock_from_file = 0;
  data_from_file = 0;
  if (tpar_visible != 0) {
    (void)ui::set_ctrl_attr(tpar_panel, kTparRunCtrl1, ui::kAttrDimmed, 1);
    (void)ui::set_ctrl_attr(tpar_panel, kTparRunCtrl2, ui::kAttrDimmed, 1);
  }
  if (disp_rates != 0) check_min_max_rates();
}

}  // namespace

// The order matters: checks and questions run first, while no panel is locked and they can simply
// return; then come buffers and plots, then the locks, and last the run status, followed by
// after_entry.
void StartCallback(int, int, void*, int) {
  if (measure_in_progress != 0) return;
  if (evt_mode != 0 && !evt_inputs_ok()) return;
  if (evt_mode == 0 && fifo_image_mode != 0 && !flim_traces_ok()) return;

  for (int m = 0; m < kSlots; ++m) {
    if (mod_active[m] == 0) continue;
    (void)ui::set_ctrl_attr(meas_panel, mled_ctrl[m], ui::kAttrOnColor, kGreen);
    mled_color[m] = led_color[m] = kGreen;
  }

  const int asave = read_int(SP_ASAVE);
  autosave =
      incr_page_address != 0 || meas_mode >= kModeScanSyncIn || (D2_disp_mode == 2 && disp3d == 0)
          ? asave & 0xF
          : 0;
  user = user_break;
  if (fifo_mode != 0) {
    // These bits switch the saving off, each for its own mode. With SP_ASAVE at 0x11 a plain FIFO
    // run does not save its stream, an image run does, and the low four bits give autosave 1 where
    // the condition above allows it.
    const int off_bit = fifo_image_mode != 0 ? 0x20 : 0x10;
    fifo_autosave = (asave & off_bit) != 0 ? 0 : 1;
    // Each slot has two file counters, four entries apart: slot 2 restarts entries 2 and 6.
    for (int m = 0; m < kSlots; ++m)
      if (mod_active[m] != 0) phot_file_no[m] = phot_file_no[4 + m] = 1;
  } else {
    fifo_autosave = 0;
  }

  if (user != 1) {
    user_break = 0;
    const uint32_t first = first_file_no & 1u;
    if (meas_mode == kModeScanSyncIn || meas_mode == kModeCflow ||
        (meas_mode >= kModeScanSyncOut && scan_module != 0 && fifo_mode == 0)) {
      prepare_spec_filename(-1, first);
      for (int m = 0; m < kSlots; ++m) {
        if (mod_active[m] == 0) continue;
        // The gap figures start again with a fresh run; a continuation keeps counting on them.
        no_of_gaps[m] = 0;
        max_gap[m] = current_gap[m] = last_gap[m] = 0.0f;
      }
    } else if (fifo_mode != 0) {
      prepare_spec_filename(-1, first);
    }
    // The message has a single button and the start ends whatever the answer.
    if (stepping_used != 0 && use_monochr != 0 && step_motor != nullptr &&
        step_motor->position == MTR_UNKNOWN_POSITION) {
      (void)ui::generic_message_popup(
          "Warning", "Cannot start - current position of the stepping device is not defined",
          "Continue", "", "", 1, 1, 0);
      return;
    }
    if (autosave != 0 && meas_mode < kModeScanSyncIn && !cycle_file_warning()) return;
  }

  if ((autosave != 0 || fifo_autosave != 0) && !file_checks_ok()) return;

  if (ui::get_active_ctrl(meas_panel) == kInfoCtrl)
    (void)ui::set_active_ctrl(meas_panel,
                              (AppAttr.main_panel_groups & 1) != 0 ? kTacSelCtrl : kTimeSelCtrl);
  // Dropped only here because the cycle warning and the overwrite question above still read it.
  force_start = 0;

  if (fifo_mode != 0 || (evt_module != 0 && evt_hard_hist == 0)) {
    // A failed allocation can return directly, since nothing has been locked yet.
    if (allocate_phot_buffer(1) != 0) return;
    prepare_buffers();
  }
  if (moments_mode != 0) prepare_moments();
  if (evt_hard_hist != 0 && user != 1) delete_plots(active_gr, 0, 1);

  // Set before the display work and the status change, so that another Start arriving meanwhile
  // returns at the top.
  measure_in_progress = 1;
  if (disp3d != 0) prepare_3d_display();
  lock_for_run(true);
  // Stop and abort requests left from the run before must be gone before the run status is
  // entered, or they would count for the new run.
  status_type = 0;
  user_abort = 0;
  stop_pending = 0;
  displays_since_start = 0;

  // A result of 0 means the run was not entered. The busy flag is taken back first, then the
  // panels are unlocked, so the operator can start again.
  if (set_status(STAT_RUN) == 0) {
    measure_in_progress = 0;
    lock_for_run(false);
    if (fifo_mode != 0) (void)allocate_phot_buffer(0);
    return;
  }
  after_entry();
}

// Resets only the flags named in the header; other state that a start writes, such as autosave or
// force_start, is left alone.
void measurement_start_reset() {
  status_type = 0;
  was_ready = 0;
  user = 0;
}

}  // namespace tpxm
