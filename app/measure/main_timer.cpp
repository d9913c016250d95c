// The main timer tick.
#include "app/measure/main_timer.h"

#include "app/analysis/after_run_analysis.h"
#include "app/analysis/evt_conversion.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_view_state.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_start.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/panel_locking.h"
#include "app/measure/photon_files.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/measure/status_polling.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/parameter_panels.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/large_file.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/status_line.h"
#include "app/shell/tpx_status.h"
#include "common/app_settings.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Drives the measurement display from a periodic tick: it polls devices and module status,
// refreshes the status line and then lets the FIFO or the histogram branch act on system_status.
// The branches draw new data and, once a run has stopped, release the scanner, unlock the panels
// and redraw. measure_in_progress marks a run whose end is still to be handled, so clearing it
// keeps the closing work from running twice. display_data and redisplay carry drawing decisions
// between steps and ticks, and g_tick limits how often the status line is refreshed.
int displays_since_start = 0;

namespace {

namespace ui = plat::ui;

constexpr int kSlots = 4;
constexpr int kRefreshRequest = 0xFFFF;   // c_count value that asks for a status refresh
constexpr int kFcsTraceBase = 16;         // traces of the FCS window: 16..23
constexpr int16_t kFcsRefresh = 258;      // FCS window kind 2 with flag 0x100
// Bits of the kHstFcs enable word, which can be set independently of one another.
constexpr uint32_t kFcsBit = 2, kDecayBit = 1, kPsFlimBit = 0x20;
constexpr int kMcsImageRedisplay = 128;

// What the tick keeps between calls: the time of the last throttled status refresh (QDTimer
// seconds), and whether the status line was refreshed in the current tick.
struct TickState {
  double last_refresh = 0.0;
  bool refreshed = false;
} g_tick;

// In FIFO image mode only the 0x20 bit counts. Otherwise any enabled FILDA, FIDA, MCS or MCSTA
// histogram does, or bit 2 of the FCS word; an FCS word of 1 alone gives false. The end of a FIFO
// run uses the result to leave out the photon analysis.
bool histogram_kind_computed() {
  if (fifo_image_mode != 0) return (HSTpar[kHstFcs].enable & kPsFlimBit) != 0;
  return HSTpar[kHstFilda].enable != 0 || HSTpar[kHstFida].enable != 0 ||
         HSTpar[kHstMcs].enable != 0 || HSTpar[kHstMcsta].enable != 0 ||
         (HSTpar[kHstFcs].enable & kFcsBit) != 0;
}

void refresh() {
  display_tpx_status();
  g_tick.refreshed = true;
}
// Avoids a second refresh in the same tick; MainTimerCallback clears the flag at each tick that
// gets as far as the status check.
void refresh_unless_done() {
  if (!g_tick.refreshed) refresh();
}
// True once more than 1 s has passed since the last throttled refresh; takes the time then.
bool throttle_due() {
  // The time is shared by all callers, so one that gets true uses up the interval for the others.
  // With a last refresh at 10.0, a call at 11.0 gives false and one at 11.2 gives true and stores
  // 11.2.
  const double now = qd::QDTimer();
  if (now - g_tick.last_refresh <= 1.0) return false;
  g_tick.last_refresh = now;
  return true;
}

void mark_data_available() {
  // Only the first call after the flag was cleared has an effect, so callers may repeat it freely.
  if (measure_data_available != 0) return;
  measure_data_available = 1;
  if (fifo_mode == 0) measure_data3D_available = 1;
  if (active_gr != nullptr && active_gr->cursors_on != 0 && disp_mode != 1) init_cur_panel();
}

bool scanner_used() { return RSXpar.use_scanner != 0 && no_of_active_rsx != 0; }
void stop_scanner() {
  if (scanner_used()) StopScanner();
}
void end_beep() {
  if ((AppAttr.misc_flags & 1) != 0 && user_break == 0) (void)SDK_Beep(800, 200);
}
void set_main(int ctrl, int value) { PanelWriter(meas_panel).value(ctrl, value); }
int displayed_page() { return active_gr != nullptr ? active_gr->disp_page : 1; }
void save_ti_of_active_modules() {
  for (int m = 0; m < kSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0) save_ti_traces(m, 1);
}
// The common last step of a finished run: menu bar, System Parameters panel and, if open, the
// trace panel are set up again, and the normal sleep policy returns.
void unlock_and_idle() {
  initialize_meas_bar(0);
  enable_spar_panel(1);
  if (tpar_visible != 0) init_trace_panel();
  (void)apply_sleep_policy(norm_sleep_policy);
}
// Reads system_status anew in the middle of a tick, so code after the call may see another state
// than the one the tick was dispatched on. The step device is checked first.
void check_state_machine() {
  if (stepping_used != 0) check_step_status();
  system_status = check_status();
}
bool ended(int16_t s) { return s == STAT_STOP || s == STAT_BREAK; }

void poll_devices() {
  if (use_monochr != 0) check_step_status();
  if (RSXpar.use_scanner != 0 && no_of_active_rsx != 0 && scan_visible != 0) check_rsx_status();
  if (ExtDev_data.focus_used != 0) (void)test_axio_state();
  fileview_tick();
}

// The FCS traces whose data were not computed to the end during the run are prepared again
// and their stale plots deleted.
void refresh_fcs_traces() {
  if (fifo_image_mode != 0 || (HSTpar[kHstFcs].enable & kFcsBit) == 0) return;
  for (int t = 0; t < kTracesPerKind; ++t) {
    trace_2d& tr = traces[static_cast<size_t>(kFcsTraceBase + t)];
    // Skips unused traces and those that are valid and already have points; trace 3 of the window,
    // for example, is entry 16 + 3 = 19.
    if (tr.active == 0 || (tr.valid == 1 && tr.npoints != 0)) continue;
    prepare_hst_trace_data(kFcsRefresh, t);
    if (tr.plot > 0) {
      (void)ui::delete_graph_plot(tr.plot_panel, tr.plot_ctrl, tr.plot);
      // Zero means no plot, so the deleted handle is not used again.
      tr.plot = 0;
    }
  }
}

// The end of a FIFO measurement, on the first tick that finds it stopped or idle; the multi-tau
// work arrays of the run's calculations (up to about 100 MB) go with it.
int fifo_end_of_run() {
  // The destructor runs at each return, so the work arrays are also released when the analysis is
  // given up for lack of memory, and not before the analysis and the drawing are over.
  struct ReleaseWork {
    ~ReleaseWork() { fcs_multitau_reset(); }
  } const release_work;
  if (prog_hndl > 0 && fifo_image_mode != 0) {
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  if (display_data != 0) {
    mark_data_available();
    if (disp3d == 0) (void)test_if_stat_possible();
  }
  // From here on fifo_tick no longer enters this function for the same run.
  measure_in_progress = 0;
  if (HSTpar[kHstMcs].enable != 0 && fifo_image_mode == 0)
    update_mt_x_range(hst_hslide[kHstMcs].full_max);
  stop_scanner();
  end_beep();
  if (fifo_stopt_possible != 0) PanelWriter(meas_panel).dim(MAIN_STOPT, false);
  display_sync_state();
  const bool computed = histogram_kind_computed();
  // Forces one more status refresh even if this tick already made one; with computed histograms a
  // refresh made earlier in the tick is enough.
  if (!computed) g_tick.refreshed = false;
  refresh_unless_done();
  invalidate_traces(1, -1);
  if (no_of_active_tpx > 1) {
    for (int m = 0; m < kSlots; ++m) {
      const auto i = static_cast<size_t>(m);
      // With several modules, the LEDs of those that reached their limit or had already stopped
      // are set to 0.
      if (mod_active[i] != 0 && (limit_reached[i] != 0 || stopped_already[i] != 0))
        set_main(mled_ctrl[i], 0);
    }
  }
  refresh_fcs_traces();

  // Raw data of runs of several cycles were converted per cycle already.
  bool converted = evt_module != 0 && fifo_autosave != 0 && (no_of_cycles > 1 || repeat != 0);
  // The analysis is left out when the histograms were already computed, for FIFO images with the
  // MCS image on, for EVT decay runs outside image mode unless evt_mode is 32, and when
  // fifo_autosave is 0.
  const bool skip_analysis =
      computed || (MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0) ||
      (evt_module != 0 && fifo_image_mode == 0 && (HSTpar[kHstFcs].enable & kDecayBit) != 0 &&
       evt_mode != 32) ||
      fifo_autosave == 0;
  if (!skip_analysis) {
    // Image runs are converted before the analysis starts. Setting converted keeps the conversion
    // further down from doing the same work again; an EVT run with autosave and 3 cycles starts
    // with it already true.
    if (evt_module != 0 && fifo_image_mode != 0 && !converted) {
      (void)convert_evt_raw_data();
      status_type = 0;
      refresh();
      converted = true;
    }
    // On -3 the raw data are still converted if that is outstanding, and the panels are unlocked
    // before leaving, since the normal ending below is not reached.
    if (prepare_diff_adc_lists() == -3) {
      (void)ui::message_popup("Fatal error",
                              "Cannot allocate enough memory to analyze photons\n"
                              "      Analyzing photons aborted");
      if (evt_module != 0 && fifo_autosave != 0 && !converted) (void)convert_evt_raw_data();
      initialize_meas_bar(0);
      enable_spar_panel(1);
      (void)apply_sleep_policy(norm_sleep_policy);
      return 1;
    }
    // Leaves the drawing to a later tick, where fifo_tick finds redisplay set in the stopped
    // state.
    if (display_data == 0) redisplay = 1;
  }
  // Replaces the 1 that may have been set just above.
  if (MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0) redisplay = kMcsImageRedisplay;
  if (display_data != 0) display_all_traces();
  if (evt_module != 0 && fifo_autosave != 0 && !converted) {
    (void)convert_evt_raw_data();
    status_type = 0;
    refresh();
  }
  unlock_and_idle();
  return 1;
}

int fifo_tick() {
  switch (system_status) {
    case STAT_END_COLL:
    case STAT_RESTART:
      if (measure_data_available == 0) {
        mark_data_available();
        (void)test_if_stat_possible();
      }
      if (display_3D_in_progress == 0 &&
          (system_status == STAT_RESTART || display_after_each_cycle == 1 ||
           (cycles == 0 && repeat != 0)))
        display_all_traces();
      refresh_unless_done();
      // Restarts the interval, so the next timed refresh during the run comes more than 1 s after
      // this one.
      if (stop_on_time != 0) g_tick.last_refresh = qd::QDTimer();
      return 1;
    case STAT_RUN:
      if (stop_on_time != 0 && throttle_due()) refresh();
      return 1;
    case STAT_STOP:
    case STAT_IDLE:
      if (measure_in_progress != 0) return fifo_end_of_run();
      // In the idle state the request is not served and stays pending.
      if (redisplay != 0 && system_status != STAT_IDLE) {
        display_all_traces();
        redisplay = 0;
      }
      finish_refit();  // a Refit from the histogram panel gets its cursor and input back
      if (measure_data_available == 0) {
        mark_data_available();
        (void)test_if_stat_possible();
      }
      return 1;
    default:
      return 1;
  }
}

// A step or cycle collection ended with the data shown before the state machine goes on.
int histogram_end_of_collection() {
  // was_ready lets this happen once per collection; clearing display_data makes the closing code
  // below draw unless a cycle display sets it again.
  if (was_ready == 0) {
    mark_data_available();
    display_data = 0;
    was_ready = 1;
  }
  // While steps remain, the page shown is act_page + 2, so act_page 3 gives 5; with steps at 0 it
  // returns to meas_page.
  if (incr_page_address != 0 && no_of_steps > 1) set_main(MAIN_PAGE, steps == 0 ? meas_page : act_page + 2);
  // coltime holds the time of the last intermediate display, while col_time is the collection
  // time. With dis_time 5 and coltime 100, the traces are drawn at the first tick after 105, and
  // coltime then moves to that moment.
  if (moments_mode != 0 && dis_time > 2.0f && dis_time > col_time) {
    const double now = qd::QDTimer();
    if (now - coltime > dis_time) {
      coltime = static_cast<float>(now);
      display_all_traces();
    }
  }
  if (steps == 0 || (meas_mode >= kModeScanSyncIn && moments_mode == 0 && image_mode == 0)) {
    // With correction in use, the cycle is drawn only once correction_done is set; the flag is
    // then cleared for the next cycle.
    if ((display_after_each_cycle == 1 || (cycles == 0 && repeat != 0 && flow_mode == 0)) &&
        (correct == 0 || correction_done != 0)) {
      display_data = 1;
      refresh_unless_done();
      display_all_traces();
      correction_done = 0;
    }
  }
  check_state_machine();
  if (ended(system_status)) {
    if (measure_in_progress != 0 && system_status == STAT_STOP) {
      // The traces are saved before invalidate_traces is called further down.
      if (D2_disp_mode == 2 && disp3d == 0) {
        save_ti_of_active_modules();
        display_data = 0;
      }
      const bool option = display_after_each_step != 0 || display_after_each_cycle != 0;
      // Zero makes the block below draw the final traces; it is chosen when no display option is
      // on or the user broke the run off.
      if (!option || user_break != 0) display_data = 0;
    }
    if (incr_page_address == 1 && system_status != STAT_BREAK) {
      set_main(MAIN_PAGE, meas_page);
      set_main(MAIN_DISP_PAGE, displayed_page());
    }
    measure_in_progress = 0;
    stop_scanner();
    if (display_data == 0) {
      invalidate_traces(0, 0);
      display_all_traces();
      display_data = 1;
    }
    change_cursor = 1;
    // Called directly, so the final state is shown even if the status line was already refreshed
    // in this tick.
    display_tpx_status();
    display_sync_state();
    unlock_and_idle();
  }
  if (meas_mode >= kModeScanSyncIn && moments_mode == 0 && system_status == STAT_RUN &&
      c_count == kRefreshRequest) {
    // Scanning modes with a scan module, and flow mode 2, are held to the 1 s interval; the others
    // refresh on each request.
    const bool throttled = (scan_module != 0 && meas_mode >= kModeScanSyncOut) || flow_mode == 2;
    if (!throttled || throttle_due()) refresh();
  }
  return 1;
}

// A collection ended with display after every step, or a restart: the data are shown first.
int histogram_shown_collection() {
  mark_data_available();
  // 3D displays and restarts are drawn without waiting for a correction. Otherwise, with correct
  // at 1, the data wait until correction_done is 1, are drawn once, and then both correction_done
  // and display_data return to 0.
  if (disp3d != 0 || system_status == STAT_RESTART) {
    display_data = 1;
  } else {
    if (display_data == 0 && correction_done != 0) display_data = 1;
    if (correct != 0 && correction_done == 0) display_data = 0;
  }
  if (display_data != 0) {
    // Whether statistics are possible is tested before the first display of a run only.
    if (displays_since_start == 0) (void)test_if_stat_possible();
    ++displays_since_start;
    display_all_traces();
    refresh_unless_done();
  }
  if (correction_done != 0) {
    correction_done = 0;
    display_data = 0;
  }
  if (disp_rates != 0) {
    const double now = qd::QDTimer();
    if (now - g_tick.last_refresh > 1.0) g_tick.last_refresh = now;
  }
  // Leaves before the state machine is checked again; MainTimerCallback finishes the interrupted
  // drawing on a later tick.
  if (display_interrupted != 0) return 1;
  check_state_machine();
  if (ended(system_status)) {
    // With overflow correction on, the final data are always drawn again by the block below.
    if (correct_overflow != 0) display_data = 0;
    if (incr_page_address == 1) {
      if (system_status == STAT_STOP) set_main(MAIN_PAGE, meas_page);
      set_main(MAIN_DISP_PAGE, displayed_page());
    }
    if (system_status == STAT_STOP && measure_in_progress != 0 && D2_disp_mode == 2 && disp3d == 0) {
      save_ti_of_active_modules();
      display_data = 0;
    }
    measure_in_progress = 0;
    stop_scanner();
    if (display_data == 0) {
      invalidate_traces(1, 0);
      display_all_traces();
      display_data = 1;
    }
    change_cursor = 1;
    display_sync_state();
    display_tpx_status();
    unlock_and_idle();
  }
  if (redisplay != 0) display_all_traces();
  return 1;
}

// The end of a histogram measurement found stopped or broken off at the first state step.
void histogram_end_of_run() {
  // A page control still dimmed shows that the controls are locked from the run. This part comes
  // before the measure_in_progress test, so it also runs when another path has already closed the
  // run. If the attribute cannot be read, the part is skipped.
  int dimmed = 0;
  if (system_status == STAT_STOP &&
      ui::get_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrDimmed, &dimmed) == 0 && dimmed != 0) {
    set_main(MAIN_PAGE, meas_page);
    set_main(MAIN_DISP_PAGE, displayed_page());
    dim_display_ctrls(0);
    end_beep();
    if (act_panel_visible != 0) enable_act_panel(1);
    initialize_meas_bar(0);
    enable_spar_panel(1);
    (void)test_if_stat_possible();
  }
  if (system_status == STAT_STOP && measure_in_progress != 0 && D2_disp_mode == 2 && disp3d == 0) {
    save_ti_of_active_modules();
    display_data = 0;
  }
  if (measure_in_progress == 0) return;
  if (correct_overflow != 0) display_data = 0;
  if (user_break != 0 && (disp3d == 0 || redisplay != 0)) display_data = 0;
  if (incr_page_address == 1 && system_status == STAT_STOP) set_main(MAIN_PAGE, meas_page);
  mark_data_available();
  // 3D data that never became ready are drawn at the end. Outside 3D, the traces are invalidated
  // except when the user broke off an EVT run.
  if (disp3d != 0) {
    invalidate_traces(1, 0);
    if (was_ready == 0) display_data = 0;
  } else if (!(evt_mode != 0 && user_break != 0)) {
    invalidate_traces(0, 0);
  }
  measure_in_progress = 0;
  stop_scanner();
  if (display_data == 0) {
    display_all_traces();
    display_data = 1;
    // Already drawn here, so histogram_tick does not draw the same data again in this tick.
    redisplay = 0;
  }
  change_cursor = 1;
  display_sync_state();
  display_tpx_status();
  initialize_meas_bar(0);
  enable_spar_panel(1);
  (void)test_if_stat_possible();
  (void)apply_sleep_policy(norm_sleep_policy);
  if (tpar_visible != 0) init_trace_panel();
}

int histogram_tick() {
  // Only a collection without display after each step takes the first path; a restart goes to the
  // second whatever the option says.
  if (system_status == STAT_END_COLL && display_after_each_step == 0)
    return histogram_end_of_collection();
  if (system_status == STAT_END_COLL || system_status == STAT_RESTART)
    return histogram_shown_collection();
  if (ended(system_status)) histogram_end_of_run();
  // A pending redraw waits until no measurement and no 3D drawing is running.
  if (redisplay != 0 && display_3D_in_progress == 0 && measure_in_progress == 0) {
    display_all_traces();
    redisplay = 0;
  }
  return 1;
}

}  // namespace

int MainTimerCallback(int, int, int, void*, int, int) {
  // Nothing is polled or drawn while a save is in progress.
  if (save_in_progress != 0) return 0;
  if (display_interrupted != 0) {
    // If a 3D drawing is still running, the tick goes on with the normal polling and the
    // interrupted display stays pending.
    if (display_3D_in_progress == 0) {
      display_interrupted = 0;
      display_traces(0);
      redisplay = 0;
      return 1;
    }
  } else if (AfterFileSelect != 0 && qd::FileSelectPopup_visible == 0 &&
             ui::get_active_panel() != AfterFileSelect) {
    (void)ui::set_active_panel(AfterFileSelect);
  }
  poll_devices();
  system_status = check_status();
  g_tick.refreshed = false;
  // Display after each step refreshes on every tick, other settings only on request; image mode
  // and flow mode 2 are limited to one refresh per second in both cases.
  if (display_after_each_step == 1 || c_count == kRefreshRequest) {
    if (image_mode != 0 || flow_mode == 2) {
      if (throttle_due()) refresh();
    } else {
      refresh();
    }
  }
  return fifo_mode != 0 ? fifo_tick() : histogram_tick();
}

void install_main_timer(int panel) {
  (void)ui::install_ctrl_callback(panel, MAIN_TIMER, MainTimerCallback, nullptr);
}

// Starts the interval at the present, so the first throttled refresh is due only after more than 1
// s.
void main_timer_start_clock() { g_tick.last_refresh = qd::QDTimer(); }

void main_timer_reset() {
  g_tick = TickState{};
  displays_since_start = 0;
}

}  // namespace tpxm
