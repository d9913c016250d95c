// The System Parameters panel of the TPX modules: mode change, bank mode, memory
// reconfiguration and the geometry controls.
#include "app/panels/spar_mode_change.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/window_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_panel.h"
#include "app/panels/value_format.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/error_report.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Raised to 1 by the handlers whose change needs the panel and traces refreshed, and cleared here
// only by spar_mode_change_reset. Handlers that find the stored value unchanged leave it as it
// was.
int spar_refresh = 0;

namespace {

namespace ui = plat::ui;

// While this is null, warning panels go through ui::install_popup.
SparPopupInstaller g_installer = nullptr;

constexpr int kSaveBankModeMask = 2;  // the digital flag of the bank mode in SP_MST_CLK

bool fifo() { return fifo_mode != 0; }
bool histogram_mode() { return fifo_mode == 0; }
bool panel_shown(int panel) {
  // A handle of 0 or below is not queried at all, and a failed query counts as hidden, so callers
  // may pass the handle of a panel that was never loaded.
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// Mode 10 without large memory and mode 11 on the new-ADC modules stream photons as well.
bool fifo_like(int mode) {
  return (mode == 10 && big_mem_module == 0) || (mode == 11 && new_adc_module != 0);
}

void cut_decay_curves() { spar_cut_decay_curves(max_curve); }
void cut_third_kind_channels() { spar_cut_third_kind_channels(max_curve); }

// Writes the stored value back through the setter, so that the setter works on it again under the
// mode and memory now in force.
void reapply(int16_t id) { (void)spar_apply(id, spar_stored(id)); }

// Histogram-mode side of a mode change (previous mode `prev`, scan mode before `old_scan`,
// ADC resolution before `v`).
void enter_histogram_mode(int prev, int old_scan, int v) {
  // There are two ways in. From another histogram mode the stored resolution is just applied
  // again; from a photon-streaming mode or mode 13 the saved histogram geometry is brought back,
  // because those modes run with their own values.
  show_hst_wnd(-1, 0, 0);
  if (!fifo_like(prev) && prev != 13) {
    // Scanning ends with this change, so the scan size is put aside; the later branch for a change
    // into scanning applies it again.
    if (old_scan != 0 && scan_mode == 0) {
      saved_scan_x = spar_stored_int(SP_SCAN_X);
      saved_scan_y = spar_stored_int(SP_SCAN_Y);
    }
    reapply(SP_ADC_RE);
  } else {
    spar_restore_histogram_geometry(prev == 13, v, max_curve);
  }
  if (max_bank > 1) reapply(SP_MEM_BANK);
  // Scanning starts with this change. The saved size goes in first, then the routing counts are
  // applied again on top of it.
  if (old_scan == 0 && scan_mode != 0) {
    (void)spar_apply(SP_SCAN_X, saved_scan_x);
    (void)spar_apply(SP_SCAN_Y, saved_scan_y);
    reapply(SP_SCAN_RX);
    reapply(SP_SCAN_RY);
  }
  if (meas_mode == kModeFit || meas_mode == kModeFiex) {
    if (ncy > 1) reapply(SP_NCY);
    if (ncx > 1) reapply(SP_NCX);
  }
}

// FIFO-mode side of a mode change.
void enter_fifo_mode(int prev, int v) {
  // What is saved depends on the mode being left. A histogram mode saves its resolution plus the
  // image size (mode 12) or the scan size (the others); mode 13 saves its own resolution and image
  // size; the fifo_like modes save nothing in this step.
  if (!fifo_like(prev) && prev != 13) {
    saved_hist_adc_res = v;
    if (prev == 12) {
      saved_img_x = spar_stored_int(SP_IMG_X);
      saved_img_y = spar_stored_int(SP_IMG_Y);
    } else {
      saved_scan_x = spar_stored_int(SP_SCAN_X);
      saved_scan_y = spar_stored_int(SP_SCAN_Y);
    }
  } else if (prev == 13) {
    saved_fimg_adc_res = v;
    saved_img_x = spar_stored_int(SP_IMG_X);
    saved_img_y = spar_stored_int(SP_IMG_Y);
  }
  // The FIFO image mode takes its own saved resolution in place of v. The other FIFO modes keep v
  // and save both sizes as they stand, for the return to a histogram mode.
  if (meas_mode == kModeFifoImage) {
    v = saved_fimg_adc_res;
  } else {
    saved_scan_x = spar_stored_int(SP_SCAN_X);
    saved_scan_y = spar_stored_int(SP_SCAN_Y);
    saved_img_x = spar_stored_int(SP_IMG_X);
    saved_img_y = spar_stored_int(SP_IMG_Y);
  }
  (void)spar_apply(SP_ADC_RE, v);
  reapply(SP_PHOT_F);
  if (meas_mode == kModeFifoImage) {
    (void)spar_apply(SP_IMG_X, saved_img_x);
    (void)spar_apply(SP_IMG_Y, saved_img_y);
  }
  // The cuts come after the resolution and SP_PHOT_F were applied, so they use max_curve as those
  // setters left it.
  cut_decay_curves();
  cut_third_kind_channels();
  // Window kinds 2 to 6 belong to HSTpar entries 0 to 4, so kind 4 reads HSTpar[2]. In FIFO image
  // mode all five are switched off whatever their enable flag says.
  for (int kind = 2; kind <= 6; ++kind) {
    const bool on = HSTpar[static_cast<size_t>(kind - 2)].enable != 0 && fifo_image_mode == 0;
    show_hst_wnd(kind, on ? 1 : 0, 0);
  }
}

// The end of a mode change: accumulation, stepping, traces and the other panels.
void finish_mode_change(int old_binfo) {
  // This has to run first: it may make the main graph the active one, and delete_plots below works
  // on active_gr.
  spar_mode_change_traces();
  if (tpar_visible != 0) init_trace_panel();
  if (tpar3_visible != 0) init_trace3_panel();
  if (dpar_visible != 0) init_dpar_panel();
  if (wpar_visible != 0) init_wpar_panel();
  if (panel_shown(specpara_panel)) init_specpara_panel();
  if (step_visible != 0) init_dev_panel();
  delete_plots(active_gr, 0, 0);
  if (mode_err != 0) (void)display_xilinx_error();
  spar_refresh = 1;
  redisplay = 1;
  // The used blocks are counted again only when the block information became usable through this
  // very change and hardware is present.
  if (old_binfo == 0 && can_use_binfo != 0 && hardware != 0) update_block_used(blocks_per_page);
}

// A mode change from `prev`: the memory, windows and curves are set up again only when the
// mode changed or `always` asks for it; the end of the change runs in any case.
void reconfigure_for_mode(int prev, int old_scan, int old_binfo, bool always) {
  if (always || prev != meas_mode) {
    // The loaded file data is of the other kind than the new mode, so the module's rate_meas_no is
    // set to -1. The range check on act_mod protects the index.
    const bool other_kind = (histogram_mode() && data_from_file == 2) ||
                            (fifo() && data_from_file == 1);
    if (other_kind && act_mod >= 0 && act_mod < kModuleSlots)
      rate_meas_no[static_cast<size_t>(act_mod)] = -1;
    // Read before either branch applies a resolution, because both need the old value to save it
    // for a later return.
    const int v = spar_stored_int(SP_ADC_RE);
    if (prev == 15) show_mom_wnd(-1, 0);
    if (moments_mode != 0) {
      // Window 7 depends on one bit of its flags alone, while windows 8 and 9 open on any flag.
      if ((MOMpar[0].flags & 2) != 0) show_mom_wnd(7, 1);
      if (MOMpar[1].flags != 0) show_mom_wnd(8, 1);
      if (MOMpar[2].flags != 0) show_mom_wnd(9, 1);
    }
    if (histogram_mode())
      enter_histogram_mode(prev, old_scan, v);
    else
      enter_fifo_mode(prev, v);
    dim_spar_file_controls();
  }
  finish_mode_change(old_binfo);
}

// The ADC resolution too large for the routing: kind 3 of the memory reconfiguration.
bool resolution_too_large(int resolution) {
  // With large memory the scanning or image bits count along with the routing bits. For example, 3
  // routing and 8 scanning bits make 11, which is too many for 4096 but still allowed for 1024,
  // whose limit is 12. Without large memory only 4096 with more than 5 routing bits is too large;
  // other resolutions pass.
  if (big_mem_module != 0) {
    int bits = no_of_routing_bits;
    if (scan_mode != 0)
      bits += no_of_scanning_bits;
    else if (meas_mode == kModeCamera)
      bits += no_of_image_bits;
    return (resolution == 4096 && bits > 10) || (resolution == 1024 && bits > 12);
  }
  return resolution == 4096 && no_of_routing_bits > 5;
}

// Finds the parameter whose stored value goes back into the control after a cancel. The choice
// must match the branches of spar_memory_change that apply the value; there too, the FIFO image
// mode counts for kind 0 only.
int16_t stored_geometry_id(int kind) {
  if (kind == 0) {
    if (meas_mode == kModeCamera || fifo_image_mode != 0) return SP_IMG_RX;
    return scan_mode != 0 ? SP_SCAN_RX : SP_NCX;
  }
  if (meas_mode == kModeCamera) return SP_IMG_RY;
  return scan_mode != 0 ? SP_SCAN_RY : SP_NCY;
}

// A range test, so it relies on the numeric order of the mode codes: a code placed between the two
// ends is included.
bool sequence_mode() { return meas_mode >= kModeFit && meas_mode <= kModeFiex; }

}  // namespace

void spar_mode_change_traces() {
  reapply(SP_ACCUM);
  const bool stepping_mode =
      meas_mode == kModeFtxy || meas_mode == kModeFtex || meas_mode == kModeFiex;
  // Stepping counts as used only if the mode steps and there is also a monochromator or a stepping
  // parameter to move.
  stepping_used = stepping_mode && (use_monochr != 0 || stepping_para_id != 0) ? 1 : 0;
  for (int axis = 0; axis < 3; ++axis) update_traces_and_windows(axis, 0);
  check_all_measure_mode();
  graph_window* main_graph = &grdata[kMainGraph];
  // Without the 3D display the three window pointers are moved together back to the main graph, so
  // none is left on another window.
  if (disp3d == 0 && active_gr != main_graph) active_gr = active_wnd = calc_gr = main_graph;
}

void spar_restore_histogram_geometry(bool from_fifo_image, int v, int limit) {
  if (was_fifo_meas == 1) measure_data_available = measure_data3D_available = 1;
  // Coming from the FIFO image mode, the current image size is saved and stays in force; from
  // other modes the saved image size is applied instead. The parameter v is used only in the first
  // case.
  if (from_fifo_image) {
    saved_fimg_adc_res = v;
    saved_img_x = spar_stored_int(SP_IMG_X);
    saved_img_y = spar_stored_int(SP_IMG_Y);
  }
  (void)spar_apply(SP_ADC_RE, saved_hist_adc_res);
  (void)spar_apply(SP_SCAN_X, saved_scan_x);
  (void)spar_apply(SP_SCAN_Y, saved_scan_y);
  if (!from_fifo_image) {
    (void)spar_apply(SP_IMG_X, saved_img_x);
    (void)spar_apply(SP_IMG_Y, saved_img_y);
  }
  spar_cut_decay_curves(limit);
}

void spar_cut_decay_curves(int limit) {
  // Only lowers values: with a limit of 7, curve 12 becomes 7 and curve 3 stays.
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = traces[static_cast<size_t>(i)];
    t.curve = std::min(t.curve, limit);
  }
}

void spar_cut_third_kind_channels(int limit) {
  for (int i = 0; i < kTracesPerKind; ++i) {
    // The third kind starts after two full groups of kTracesPerKind entries. Its traces name two
    // channels, so both are limited.
    trace_2d& t = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
    t.curve = std::min(t.curve, limit);
    t.cross_chan = std::min(t.cross_chan, limit);
  }
}

bool spar_confirm_reconfiguration(int requested, const char* first_line) {
  // No question is asked when the block length stays the same or nothing is unsaved. Otherwise
  // only the first button, Continue, gives true.
  if (requested == block_length || !spar_unsaved_descriptions()) return true;
  const std::string text = std::string(first_line) +
                           "          - memory contents will be lost \n\n"
                           "    Save your measurement results before proceeding !\n";
  return ui::generic_message_popup("Warning", text, "Continue", "Cancel", "", 2, 2, 2) == 1;
}

bool spar_unsaved_descriptions() {
  long sum = 0;
  for (int32_t n : m_total_minfo_not_saved) sum += n;
  return sum != 0;
}

int16_t spar_apply(int16_t id, double value) {
  // Converts the number to the parameter's own type first. The handlers ignore the returned status
  // and read the stored value back to learn what was accepted.
  return set_system_parameter(id, sp_value_of_type(parameter_type(syst_params, id), value));
}
double spar_stored(int16_t id) { return sp_number(id); }
int spar_stored_int(int16_t id) { return static_cast<int>(sp_number(id)); }
double spar_read(int control) {
  double v = 0.0;
  (void)ui::get_ctrl_val(spar_panel, control, &v);
  return v;
}
int spar_read_int(int control) {
  int v = 0;
  (void)ui::get_ctrl_val(spar_panel, control, &v);
  return v;
}
void spar_show(int control, double value) { PanelWriter(spar_panel).value(control, value); }
void spar_show_int(int control, int value) { PanelWriter(spar_panel).value(control, value); }

// Used when a cancelled mode change puts the old selection back: stored mode 4 is shown as 5 and 7
// as 8.
int spar_shown_mode(int mode) {
  if (mode == 4) return 5;
  if (mode == 7) return 8;
  return mode;
}

SparPopupInstaller set_spar_popup_installer(SparPopupInstaller fn) {
  // The previous installer is returned so that a caller can put it back afterwards.
  const SparPopupInstaller old = g_installer;
  g_installer = fn;
  return old;
}

int spar_warning_popup(int resource, const char* name, int* show_again, int line_ctrl,
                       bool line_shown) {
  // Returns 1 for Continue, 0 for Cancel and -1 when the panel cannot be loaded or installed.
  // Callers go on only with 1, so a failure acts like Cancel. With the warning switched off the
  // answer is 1 without any panel.
  if (*show_again == 0) return 1;
  const int panel = ui::load_panel(spar_panel, kSparPanelFile, resource);
  if (panel < 0) {
    (void)error("LOAD_PANEL", name);
    return -1;
  }
  PanelWriter(panel).show(line_ctrl, line_shown);
  const int installed = g_installer != nullptr ? g_installer(panel) : ui::install_popup(panel);
  if (installed < 0) {
    (void)ui::discard_panel(panel);
    (void)error("DISP_PANEL", name);
    return -1;
  }
  // The three warning panels share their control ids.
  constexpr int kContinue = WARN1_CONTINUE, kCancel = WARN1_CANCEL, kSwitch = WARN1_SHOW_AGAIN;
  // Stops the build if the ids of WARN and WARN1 drift apart, since the loop below compares
  // against one set only.
  static_assert(WARN_CONTINUE == kContinue && WARN_CANCEL == kCancel && WARN_SHOW_AGAIN == kSwitch);
  (void)ui::get_ctrl_val(panel, kSwitch, show_again);
  int answer = 0;
  for (;;) {
    int p = 0, c = 0;
    if (ui::get_user_event(true, &p, &c) != 1) break;  // no operator can answer: Cancel
    if (p != panel) continue;
    // The switch is stored at each click, so turning the warning off holds even if the operator
    // then cancels.
    if (c == kSwitch) {
      (void)ui::get_ctrl_val(panel, kSwitch, show_again);
    } else if (c == kContinue || c == kCancel) {
      answer = c == kContinue ? 1 : 0;
      break;
    }
  }
  (void)ui::remove_popup(panel);
  (void)ui::discard_panel(panel);
  return answer;
}

void spar_mode_change() {
  const int current = spar_stored_int(SP_MODE) & 15;
  const int chosen = spar_read_int(SPAR_MODE);
  if (spar_warning_popup(WARN1, "WARN1", &spar_mode_warning, WARN1_MODE9_TEXT, chosen == 9) != 1) {
    spar_show_int(SPAR_MODE, spar_shown_mode(current));
    return;
  }
  // These three are taken before SP_MODE is applied, because the reconfiguration compares the
  // state before the change with the state after it.
  const int old_scan = scan_mode;
  const int old_binfo = can_use_binfo;
  const int prev = meas_mode;
  (void)spar_apply(SP_MODE, spar_read_int(SPAR_MODE));
  // Takes the mode from the stored value, not from the control. If the setter kept the old mode,
  // prev equals meas_mode and only the end of the change runs. The mask keeps the low four bits,
  // modes 0 to 15.
  meas_mode = spar_stored_int(SP_MODE) & 15;
  reconfigure_for_mode(prev, old_scan, old_binfo, false);
}

void spar_bank_mode_change() {
  const int old_scan = scan_mode;
  const int old_binfo = can_use_binfo;
  const int on = spar_read_int(SPAR_BANK_MODE);
  int clk = spar_stored_int(SP_MST_CLK);
  // Changes the one bit and keeps the others: 5 becomes 7 when switched on, and 7 becomes 5 when
  // switched off.
  clk = on != 0 ? (clk | kSaveBankModeMask) : (clk & ~kSaveBankModeMask);
  // Set before SP_MST_CLK is applied, so that the setter finds the mask of the bit changed here.
  dig_flags_mask = kSaveBankModeMask;
  (void)spar_apply(SP_MST_CLK, clk);
  PanelWriter(spar_panel).dim(SPAR_STEPS, on != 0);
  PanelWriter(spar_panel).dim(SPAR_MEM_BANK, on == 0);
  spar_show_int(SPAR_MEM_BANK, spar_stored_int(SP_MEM_BANK));
  (void)spar_apply(SP_PAGE, meas_page);
  // The mode itself is unchanged, so the previous mode passed is the current one, and `always`
  // forces the full setup that would otherwise be skipped.
  reconfigure_for_mode(meas_mode, old_scan, old_binfo, true);
}

void spar_memory_change(int control) {
  // Kind 0 is the X geometry, 1 the Y geometry, 2 the ADC resolution and 3 a resolution too large
  // for the routing, which adds a line to the warning. The final update of traces and windows
  // receives the same number.
  int kind = control == SPAR_NCX ? 0 : control == SPAR_NCY ? 1 : 2;
  const int requested = spar_read_int(control);
  if (kind == 2) {
    if (!spar_confirm_reconfiguration(requested,
                                      "Changing ADC resolution requires reconfiguration of TPX "
                                      "memory -\n")) {
      spar_show_int(resol_id, spar_stored_int(SP_ADC_RE));
      return;
    }
    if (resolution_too_large(requested)) kind = 3;
  }
  if (spar_warning_popup(WARN, "WARN", &spar_mem_warning, WARN_TOO_LARGE_TEXT, kind == 3) != 1) {
    // Cancelled or failed: nothing has been applied yet, so showing the stored value again is all
    // the undoing needed.
    if (kind >= 2)
      spar_show_int(resol_id, spar_stored_int(SP_ADC_RE));
    else
      spar_show_int(control, spar_stored_int(stored_geometry_id(kind)));
    return;
  }
  spar_refresh = 1;
  if (kind == 0) {
    if (scan_mode != 0) {
      (void)spar_apply(SP_SCAN_RX, requested);
    } else if (meas_mode == kModeCamera || fifo_image_mode != 0) {
      (void)spar_apply(SP_IMG_RX, requested);
    } else {
      (void)spar_apply(SP_NCX, requested);
      // After the apply, ncx holds what was really set. A request above it means the setter
      // granted less, which is reported in the sequence modes only.
      if (requested > ncx && sequence_mode())
        (void)ui::message_popup(
            "", "Not enough device memory -\n Decrease Points Y or Number of Time intervals ");
    }
  } else if (kind == 1) {
    if (scan_mode != 0) {
      (void)spar_apply(SP_SCAN_RY, requested);
    } else if (meas_mode == kModeCamera) {
      (void)spar_apply(SP_IMG_RY, requested);
    } else {
      (void)spar_apply(SP_NCY, requested);
      if (requested > ncy && sequence_mode())
        (void)ui::message_popup(
            "", "Not enough device memory -\n Decrease Points X or Number of Time intervals ");
    }
  } else {
    (void)spar_apply(SP_ADC_RE, spar_read_int(resol_id));
  }
  // Comes after the new geometry is applied, since the traces and windows are fitted to it.
  redisplay = 1;
  update_traces_and_windows(kind, 1);
}

void spar_pixels_x() {
  const int16_t id = scan_mode != 0 ? SP_SCAN_X : SP_IMG_X;
  const int before = spar_stored_int(id);
  // In the camera mode, with 256 stored, a request of 200 becomes 128, while 100 or 512 goes to
  // the setter unchanged.
  int v = spar_read_int(SPAR_PIX_X);
  // In the camera mode the image shrinks by halves.
  if (meas_mode == kModeCamera && v < before && v > before / 2) v = before / 2;
  (void)spar_apply(id, v);
  const int after = spar_stored_int(id);
  spar_show_int(SPAR_PIX_X, after);
  // Compares stored values, so a request the setter turned back into the old value causes no
  // refresh.
  if (after == before) return;
  // Outside scanning the image height is shown again too, as it may have changed along with the
  // width.
  if (scan_mode == 0) spar_show_int(SPAR_PIX_Y, spar_stored_int(SP_IMG_Y));
  update_traces_and_windows(0, 1);
  redisplay = 1;
  spar_refresh = 1;
  if (panel_shown(specpara_panel)) init_specpara_panel();
}

void spar_pixels_y() {
  // In the camera mode an entry in this field is not applied; the height shown there comes from
  // SP_IMG_Y when the width changes.
  if (scan_mode == 0 && meas_mode == kModeCamera) return;
  const int16_t id = scan_mode != 0 ? SP_SCAN_Y : SP_IMG_Y;
  const int before = spar_stored_int(id);
  (void)spar_apply(id, spar_read_int(SPAR_PIX_Y));
  const int after = spar_stored_int(id);
  spar_show_int(SPAR_PIX_Y, after);
  if (after == before) return;
  if (scan_mode == 0) spar_show_int(SPAR_PIX_X, spar_stored_int(SP_IMG_X));
  update_traces_and_windows(1, 1);
  redisplay = 1;
  spar_refresh = 1;
  if (panel_shown(specpara_panel)) init_specpara_panel();
}

void spar_page() {
  const int before = spar_stored_int(SP_PAGE);
  int v = spar_read_int(SPAR_PAGE);
  // In flow mode without scanning the page is forced to 1, whatever was entered.
  if (flow_mode != 0 && scan_mode == 0) v = 1;
  (void)spar_apply(SP_PAGE, v);
  const int after = spar_stored_int(SP_PAGE);
  spar_show_int(SPAR_PAGE, after);
  if (after == before) return;
  if (meas_panel > 0) PanelWriter(meas_panel).value(MAIN_PAGE, after);
  // A page change withdraws a pending redisplay request instead of making one.
  redisplay = 0;
}

void spar_memory_bank() {
  const int before = spar_stored_int(SP_MEM_BANK);
  (void)spar_apply(SP_MEM_BANK, spar_read_int(SPAR_MEM_BANK));
  const int after = spar_stored_int(SP_MEM_BANK);
  spar_show_int(SPAR_MEM_BANK, after);
  if (after == before) return;
  redisplay = 1;
  graph_window& main_graph = grdata[kMainGraph];
  // The main graph follows the new bank only if exactly one 3D trace is active. Its trace is
  // marked invalid before update_3dtrace runs, so the data of the old bank does not count as
  // current.
  if (no_of_active_3dtraces == 1 && main_graph.bank != static_cast<uint16_t>(mem_bank)) {
    main_graph.bank = static_cast<uint16_t>(mem_bank);
    main_graph.trace3d_valid = 0;
    update_3dtrace(active_gr, 0, 0);
    initialize_meas_panel(1, 0);
  }
}

void spar_fifo_type() {
  (void)spar_apply(SP_FIF_TYP, spar_read_int(SPAR_FIF_TYP));
  // The resolution is applied again for the new FIFO type before the loop, which then cuts the
  // traces to the max_curve that results.
  reapply(SP_ADC_RE);
  if (disk_space_limited != 0) reapply(SP_PHOT_F);
  for (int i = 0; i < kNoOfTraces; ++i) {
    // Skips the second group of kTracesPerKind traces; the curve and cross channel of all others
    // are lowered to max_curve where they exceed it.
    if (i / kTracesPerKind == 1) continue;
    trace_2d& t = traces[static_cast<size_t>(i)];
    t.curve = std::min(t.curve, max_curve);
    t.cross_chan = std::min(t.cross_chan, max_curve);
  }
  spar_refresh = 1;
  redisplay = 1;
}

void spar_mode_change_reset() {
  // Clears the refresh request and returns the warnings to the standard popup. The shared
  // redisplay flag is left alone.
  spar_refresh = 0;
  g_installer = nullptr;
}

}  // namespace tpxm
