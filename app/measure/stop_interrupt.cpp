// The Break and Stop commands and the photons left in the FIFOs after a stop.
#include "app/measure/stop_interrupt.h"

#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/datafiles/file_view_state.h"
#include "app/display/trace_display.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/tpx_status.h"
#include "common/panel_utils.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

int16_t stop_pending = 0;
std::atomic<uint32_t> rest_in_fifo{0};
std::atomic<uint32_t> read_from_rest{0};

namespace {

namespace ui = plat::ui;

constexpr int kSlots = 4;
constexpr int kBreakItem = 73;
constexpr int16_t kErrCannotStop = -21;
constexpr int kEvtSecondTdc = 8;     // library module number of the second TDC: module + 8
constexpr int kSecondTdcSlot = 4;    // its photon-stream record: slot + 4
constexpr int16_t kScanWaitBit = 0x2000;

// The FIFWARN panel, kept loaded for the program's life once loaded: 0 not loaded, negative
// when loading failed; the answer flag the question waits for; and whether the question's
// loop is waiting for that answer.
struct StopState {
  int fifwarn_panel = 0;
  int fifwarn_answered = 0;
  bool asking = false;
} g_stop;

bool active(int m) { return mod_active[static_cast<size_t>(m)] != 0; }

// Stops every active module; the last negative result, or 0.
int16_t stop_all() {
  int16_t err = 0;
  for (int m = 0; m < kSlots; ++m) {
    if (!active(m)) continue;
    const int16_t ret = TPX_stop_measurement(static_cast<int16_t>(m));
    if (ret < 0) err = ret;
  }
  return err;
}

void mark_fifo_stopped() {
  int running = 0;
  (void)fifo_stopped.compare_exchange_strong(running, 1);
}

// Runs the request that another thread posted, on the user-interface thread.
void run_posted(void* item) {
  IntrCallback(0, static_cast<int>(reinterpret_cast<intptr_t>(item)), nullptr, 0);
}

// The photons still in one FIFO (library module `lib_mod`), for the photon-stream record of
// `slot`: adds them to the rest and to the total. A failed usage query leaves the FIFO out.
void count_fifo_rest(int lib_mod, int slot, uint64_t* rest, uint64_t* total) {
  const auto mod = static_cast<int16_t>(lib_mod);
  if (new_adc_module != 0 || evt_module != 0) {
    // No destination: the library reads nothing (-15) but brings its fill level up to date.
    uint32_t count = 2;
    (void)TPX_read_fifo(mod, &count, nullptr);
  }
  float fraction = 0.0f;
  if (TPX_get_fifo_usage(mod, &fraction) < 0) return;
  const auto words = static_cast<uint32_t>(static_cast<double>(fraction) * max_bank * bank_length);
  const uint32_t photons = words / (words_per_frame != 0 ? words_per_frame : 1u);
  *rest += photons;
  *total += photons;
  if (fifo_image_mode != 0) {
    const fcs_module_state& f = FCSmod[static_cast<size_t>(slot)];
    *rest += static_cast<uint32_t>(f.rec_read.load() - f.rec_analysed.load());
  }
}

// After "Save" with the analysis box on: counts the photons of the rest, widens the read-out's
// portion for a large rest and opens the progress dialog of the analysis over it.
void count_rest() {
  uint64_t rest = 0, total = 0;
  for (int m = 0; m < kSlots; ++m) {
    if (!active(m)) continue;
    count_fifo_rest(m, m, &rest, &total);
    if (evt_module != 0) count_fifo_rest(m + kEvtSecondTdc, m + kSecondTdcSlot, &rest, &total);
  }
  rest_in_fifo = static_cast<uint32_t>(rest);
  // 64-bit, so a large portion limit cannot wrap the comparison.
  if (total > 10ull * max_ph_read) {
    const uint64_t wpf = words_per_frame != 0 ? words_per_frame : 1u;
    max_ph_read = static_cast<uint32_t>(total / 10 / wpf * wpf);
  }
  if (prog_hndl == 0 && rest_in_fifo != 0) {
    const char* title = fifo_image_mode != 0 ? "Preparing image from remaining photons"
                                             : "Calculating histogram(s) for remaining photons";
    const int h = CreateProgressDlg(meas_panel, title, "", 0, 3, "__Cancel");
    if (h > 0) prog_hndl = h;
  }
  read_from_rest = 0;
  display_tpx_status();
}

// Shows the question (first or second, by fifo_stop_action) as a modal popup and waits for its
// answer; timer ticks and other callbacks go on meanwhile.
void ask() {
  if (g_stop.fifwarn_panel <= 0) {
    register_stop_interrupt_callbacks();
    g_stop.fifwarn_panel = qd::LoadPanel55(meas_panel, "tpx_meas.uir", FIFWARN);
    if (g_stop.fifwarn_panel < 0) {
      (void)error("LOAD_PANEL", "FIFWARN");
      return;
    }
  }
  prepare_fifwarn_panel();
  g_stop.fifwarn_answered = 0;
  if (ui::install_popup(g_stop.fifwarn_panel) < 0) return;
  // The wait for the answer delivers events and timer ticks meanwhile. The answer's commit is
  // the user event that ends it; the popup comes down here, since removing it in the callback
  // would drop that event and leave the wait without an end.
  g_stop.asking = true;
  while (g_stop.fifwarn_answered == 0) {
    int panel = 0, ctrl = 0;
    // Nothing can answer any more (no operator, no timer): the photons stay undecided, but
    // the popup must not keep the program's input.
    if (ui::get_user_event(true, &panel, &ctrl) < 0) break;
  }
  g_stop.asking = false;
  (void)ui::remove_popup(g_stop.fifwarn_panel);
}

// What becomes of the photons left in the FIFOs, in FIFO modes.
void remaining_photons() {
  if (fifo_mode == 0) return;
  if (hardware == 0) {
    if (fifo_stopped == 1) fifo_stop_action = 3;
    return;
  }
  if (system_status == STAT_STOP) return;
  if (fifo_stopped == 1) {
    if (fifo_autosave != 0 && fifo_image_mode == 0) {
      fifo_stopped = -1;
      fifo_stop_action = 0;
      ask();
      return;
    }
    fifo_stop_action = evt_module != 0 && fifo_image_mode != 0 ? 1 : 3;
    if (fifo_image_mode == 0 || (tpx_state & kScanWaitBit) != 0) user_abort = 1;
    return;
  }
  if (fifo_stopped == -1 && g_stop.fifwarn_panel > 0) ask();
}

}  // namespace

void IntrCallback(int, int menu_item, void*, int) {
  if (!ui::on_ui_thread()) {
    int none = 0;
    (void)user_abort.compare_exchange_strong(none, 1);
    ui::post_deferred_call(run_posted, reinterpret_cast<void*>(static_cast<intptr_t>(menu_item)));
    return;
  }
  if (fileview_in_progress != 0) {
    set_fileview_status(0);
    return;
  }
  if (user_abort != 0) {
    user_abort = 0;
    remaining_photons();
    return;
  }

  if (scan_mode != 0 && user_break == 0) {
    user_break = 3;
    if ((system_status == STAT_RUN && meas_mode == kModeScanSyncOut) ||
        (system_status != STAT_RUN && rsx_preview != 0 && system_status == STAT_WAIT_FRAME &&
         was_measure != 0))
      return;
  } else {
    user_break = menu_item == kBreakItem ? 1 : 2;
  }

  int16_t err = 0;
  const bool stop_on_time = read_parameter(syst_params, SP_STOPT).i != 0;
  if (stop_on_time && col_time <= 1.0f && meas_mode < kModeScanSyncIn && stop_pending == 0) {
    // The collection ends within a second anyway: in the run status the display routine waits
    // for it and stops the module only if it does not end.
    if (system_status == STAT_RUN) {
      stop_pending = 1;
    } else {
      mark_fifo_stopped();
      err = stop_all();
    }
  } else {
    for (int m = 0; m < kSlots; ++m) {
      if (!active(m)) continue;
      const auto mod = static_cast<int16_t>(m);
      if (menu_item == kBreakItem) {
        if (meas_mode >= kModeScanSyncIn && meas_mode != kModeCamera && moments_mode == 0) {
          if (scan_mode == 0) user_break = 2;
          const int16_t ret = TPX_stop_measurement(mod);
          if (ret < 0) err = ret;
        } else {
          collection_paused[static_cast<size_t>(m)] = TPX_pause_measurement(mod);
        }
      } else {
        int16_t ret = TPX_stop_measurement(mod);
        if (ret == kErrCannotStop && rsx_preview == 2) ret = TPX_stop_measurement(mod);
        if (ret < 0) err = ret;
      }
    }
    mark_fifo_stopped();
    if (system_status == STAT_RUN || system_status == STAT_WAIT_TRIG) {
      if (redisplay == 0) redisplay = 1;
      if (scan_mode != 0 && err == kErrCannotStop) {
        err = 0;
        redisplay = 0;
      }
    }
  }
  if (err != 0) (void)manage_tpx_error(err);
  remaining_photons();
}

void prepare_fifwarn_panel() {
  const int p = g_stop.fifwarn_panel;
  if (p <= 0) return;
  const bool first = fifo_stop_action == 0;
  const bool analyse = calculate_hst != 0;
  PanelWriter(p).label(FIFWARN_SAVE, first ? "Save" : "No");
  PanelWriter(p).label(FIFWARN_DISCARD, first ? "Discard" : "Yes");
  PanelWriter(p).show(FIFWARN_AGAIN_MSG, !first);
  PanelWriter(p).show(FIFWARN_FIRST_MSG, first);
  PanelWriter(p).show(FIFWARN_ANALYSE, analyse);
  PanelWriter(p).value(FIFWARN_ANALYSE, 1);
  PanelWriter(p).show(FIFWARN_ANALYSE_NOTE, first && analyse);
  const int height = analyse ? (first ? 125 : 108) : 80;
  (void)ui::set_panel_attr(p, ui::kAttrHeight, height);
  // The buttons keep to the bottom edge of the panel's height.
  for (const int button : {FIFWARN_SAVE, FIFWARN_DISCARD})
    PanelWriter(p).attr(button, ui::kAttrTop, height - 33);
}

int FWARNCtrlCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  // Only "Save" of the first question with the box on counts the rest: any other answer
  // leaves `previous` off the first question.
  int previous = -1;
  if (control == FIFWARN_SAVE) {
    previous = fifo_stop_action;
    int action = 1;
    if (calculate_hst != 0) {
      int box = 0;
      (void)ui::get_ctrl_val(panel, FIFWARN_ANALYSE, &box);
      action += box != 0 ? 1 : 0;
      if (box == 0) calculate_hst = 0;
    }
    fifo_stop_action = action;
  } else {
    fifo_stop_action = 3;
  }
  g_stop.fifwarn_answered = 1;
  if (!g_stop.asking) (void)ui::remove_popup(panel);
  if (calculate_hst != 0 && previous == 0) {
    count_rest();
  } else if (fifo_stop_action == 3 && prog_hndl == 0) {
    user_abort = 1;
  }
  return 0;
}

void register_stop_interrupt_callbacks() {
  ui::register_callback("FWARNCtrlCallback", FWARNCtrlCallback);
}

void stop_interrupt_reset() {
  g_stop = StopState{};
  stop_pending = 0;
  rest_in_fifo = 0;
  read_from_rest = 0;
}

}  // namespace tpxm
