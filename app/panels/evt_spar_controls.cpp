// The control callback of the EVT layout of the System Parameters panel: mode change, channel
// number, steps, cycles, save photons, triggers, times, input levels, image pixels and the decay
// recalculation; the handlers both layouts share come from spar_controls.h and
// spar_mode_change.h.
#include "app/panels/evt_spar_controls.h"

#include <array>
#include <cstdint>

#include "app/analysis/decay_calc.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/window_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/common_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/state_machine.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/histpara_panel.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_controls.h"
#include "app/panels/spar_mode_change.h"
#include "app/panels/spar_panel.h"
#include "app/panels/special_params_panel.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr int kGroupAbsTime = 0x20, kGroupTcspc = 0x40;
constexpr int kMultiPhotonBit = 0x1000;
constexpr int kImageHistograms = 0x20;  // HSTpar: histograms of the FIFO images
// Base modes in the low four bits of the mode word; the group sits above them, so 0x4A is group
// 0x40 with base mode 10.
constexpr int kFifoBase = 10, kFifoImageBase = 13;
constexpr int kHardHist136 = 136, kCurveLimit136 = 20;

// Tells the shared file handlers which controls and which name variable belong to this layout.
constexpr SparFileCtrls kEvtFileCtrls = {DSPAR1_FILE_HIST, DSPAR1_FILE_NAME, &evt_tpx_name};

bool fifo() { return fifo_mode != 0; }
// A handle that is not positive, or a failed attribute read, counts as not shown.
bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}
int main_value(int ctrl) { return spar_main_value(ctrl); }
int time_selector() { return main_value(MAIN_TIME_SEL); }
double mp(int16_t id) { return active_module_number(id); }
double apply_control(int ctrl, int16_t id) { return spar_apply_control(ctrl, id); }
// Sends the stored value through the setter again, for use once the mode has changed.
void reapply(int16_t id) { (void)spar_apply(id, spar_stored(id)); }

// ---- mode change ----

// The mode-group ring and the sub-mode rings show the stored mode, as the fill does.
void show_stored_mode() {
  // Puts the rings back after a refused change. Stored 0x4A shows group 0x40 and presets its ring
  // with 10.
  const int mode = spar_stored_int(SP_MODE);
  spar_show_int(DSPAR1_MODE_GRP, mode & ~15);
  const int group = spar_read_int(DSPAR1_MODE_GRP);
  // show_evt_mode_ring does not preset the Absolute Time ring, so it must be set here first.
  if (group == kGroupAbsTime) spar_show_int(DSPAR1_MODE_AT, mode);
  (void)show_evt_mode_ring(group, mode & 15);
}

// Taken on entering a FIFO mode other than FIFO image; the image sizes are applied again when FIFO
// image mode is entered.
void save_pixels() {
  saved_scan_x = spar_stored_int(SP_SCAN_X);
  saved_scan_y = spar_stored_int(SP_SCAN_Y);
  saved_img_x = spar_stored_int(SP_IMG_X);
  saved_img_y = spar_stored_int(SP_IMG_Y);
}
void apply_saved_image_pixels() {
  (void)spar_apply(SP_IMG_X, saved_img_x);
  (void)spar_apply(SP_IMG_Y, saved_img_y);
}

// Into a FIFO mode from `prev` (group | base mode), with the stored channel number `v`.
void enter_fifo_mode(int prev, int v, int limit) {
  // The new mode is already in meas_mode and evt_mode here, and only `prev` still knows the old
  // one. Histogram and FIFO image modes remember their channel numbers separately, so `v` is first
  // saved under the mode being left and then replaced by the number the new mode should get.
  const int prev_base = prev & 15;
  if (prev_base != kFifoBase && prev_base != kFifoImageBase) {
    saved_hist_adc_res = v;
  } else if (prev_base == kFifoImageBase) {
    // Saved before the test of the new mode below, so going from one image mode to another gets
    // the same number back.
    saved_fimg_adc_res = v;
    if ((evt_mode & kGroupTcspc) != 0) v = saved_hist_adc_res;
  }
  if (meas_mode == kFifoImageBase) {
    // Coming from a histogram mode with 1024 channels, 1024 is now in saved_hist_adc_res and the
    // image mode's own number is applied instead.
    v = saved_fimg_adc_res;
  } else {
    save_pixels();
    // Going from Absolute Time to a TCSPC group inside plain FIFO mode also brings back the
    // histogram number; other changes between plain FIFO groups keep `v`.
    if (prev_base == kFifoBase && (evt_mode & kGroupTcspc) != 0 && (prev & ~15) == kGroupAbsTime)
      v = saved_hist_adc_res;
  }
  (void)spar_apply(SP_ADC_RE, v);
  reapply(SP_PHOT_F);
  if (meas_mode == kFifoImageBase) apply_saved_image_pixels();
  spar_cut_decay_curves(limit);
  spar_cut_third_kind_channels(limit);
  // Kinds 2..6 use entries 0..4 of HSTpar. Kind 2 depends on bit 1 of its flags alone, the others
  // on any flag, and in FIFO image mode none of them is shown.
  for (int kind = 2; kind <= 6; ++kind) {
    const int32_t flags = HSTpar[static_cast<size_t>(kind - 2)].enable;
    const bool enabled = kind == 2 ? (flags & 2) != 0 : flags != 0;
    show_hst_wnd(kind, enabled && fifo_image_mode == 0 ? 1 : 0, 0);
  }
}

// Into a histogram mode from `prev`, with the stored channel number `v`.
void enter_histogram_mode(int prev, int v, int limit) {
  show_hst_wnd(-1, 0, 0);
  const int prev_base = prev & 15;
  // Only a return from a FIFO mode has a saved geometry to restore; between histogram modes the
  // stored channel number is just applied again.
  if (prev_base == kFifoBase || prev_base == kFifoImageBase) {
    spar_restore_histogram_geometry(prev_base == kFifoImageBase, v, limit);
  } else {
    reapply(SP_ADC_RE);
  }
  if (max_bank > 1) reapply(SP_MEM_BANK);
}

// The other panels after a mode change.
void refill_after_mode_change() {
  if (tpar_visible != 0) init_trace_panel();
  if (tpar3_visible != 0) init_trace3_panel();
  if (dpar_visible != 0) init_dpar_panel();
  // This panel is kept in FIFO image mode only. Elsewhere it is hidden and its flag cleared, so
  // later refills do not treat it as open.
  if (wpar_visible != 0) {
    if (fifo_image_mode != 0) {
      init_wpar_panel();
    } else {
      if (wpar_panel > 0) (void)ui::hide_panel(wpar_panel);
      wpar_visible = 0;
    }
  }
  if (panel_shown(specpara_panel)) init_specpara_panel();
  if (panel_shown(histpar_panel)) init_histpara_panel(histpar_panel);
  if (panel_shown(inpconf_panel)) init_inpconf_panel();
  if (panel_shown(dev_panel)) init_dev_panel();
  if (mode_err != 0) (void)display_xilinx_error();
}

// Asks first, then stores the mode, adapts channel number and windows if the mode really changed,
// and finally refills the open panels. The middle part depends on meas_mode and evt_mode being up
// to date, so it must stay after the apply.
void mode_change(int control) {
  // A new group carries the present base mode over: in base mode 10, choosing group 0x40 presets
  // and returns 0x4A. The sub-mode rings already hold the complete mode word.
  const int chosen = control == DSPAR1_MODE_GRP
                         ? show_evt_mode_ring(spar_read_int(DSPAR1_MODE_GRP), meas_mode)
                         : spar_read_int(control);
  const int prev = meas_mode | evt_mode;
  if (spar_warning_popup(WARN1, "WARN1", &spar_mode_warning, WARN1_MODE9_TEXT, chosen == 9) != 1) {
    // The rings have already moved by now, and the group choice may have swapped them, so both
    // levels are restored.
    show_stored_mode();
    return;
  }
  // Both values are noted before SP_MODE is applied, since the last step compares them with the
  // state after the change.
  const int old_binfo = can_use_binfo;
  const int noted_blocks_per_page = blocks_per_page;
  (void)spar_apply(SP_MODE, chosen);
  // Read back from the parameter, so that what follows uses the mode that was accepted rather than
  // the one requested.
  meas_mode = spar_stored_int(SP_MODE) & 15;
  // Group and base mode are compared together; a change of group alone also needs the adaptation.
  if ((meas_mode | evt_mode) != prev) {
    // The loaded file data is of the other kind when its code is 2 outside FIFO mode or 1 inside
    // it; the active module's rate_meas_no is then set to -1.
    const bool other_kind = (!fifo() && data_from_file == 2) || (fifo() && data_from_file == 1);
    if (other_kind && act_mod >= 0 && act_mod < kModuleSlots)
      rate_meas_no[static_cast<size_t>(act_mod)] = -1;
    const int v = spar_stored_int(SP_ADC_RE);
    const int limit = evt_hard_hist == kHardHist136 ? kCurveLimit136 : max_curve;
    if (fifo())
      enter_fifo_mode(prev, v, limit);
    else
      enter_histogram_mode(prev, v, limit);
  }
  dim_spar_file_controls();
  spar_mode_change_traces();
  refill_after_mode_change();
  spar_refresh = 1;
  redisplay = 1;
  // The block count is redone only when the block information becomes usable through this change,
  // and not without hardware.
  if (old_binfo == 0 && can_use_binfo != 0 && hardware != 0) update_block_used(noted_blocks_per_page);
}

// ---- channel number ----

void channel_number() {
  const int requested = spar_read_int(DSPAR1_ADC_RE);
  const int stored = spar_stored_int(SP_ADC_RE);
  // An unchanged number returns before the questions, so committing the field again does not
  // prompt the user.
  if (requested == stored) return;
  // Both questions must be answered with consent. If the first is refused the second is not asked,
  // and the field goes back to the stored number.
  if (!spar_confirm_reconfiguration(
          requested, "Changing Channel number requires reconfiguration of EVT memory buffers -\n") ||
      spar_warning_popup(WARN, "WARN", &spar_mem_warning, WARN_TOO_LARGE_TEXT, false) != 1) {
    spar_show_int(DSPAR1_ADC_RE, stored);
    return;
  }
  spar_refresh = 1;
  // With hardware histograms redisplay stays 0. The check runs before the new number is stored, so
  // it still sees the old one.
  if (evt_hard_hist == 0) redisplay = check_decay_recalculate();
  (void)spar_apply(SP_ADC_RE, requested);
  // The windows follow only after the new channel number is in place.
  update_traces_and_windows(2, 1);
  if (panel_shown(histpar_panel)) init_histpara_panel(histpar_panel);
}

// ---- sequence, saving, files ----

void steps_field() {
  // The old count is needed after the apply, to tell spar_fit_stepping_device what the stepping
  // range was fitted to.
  const int before = no_of_steps;
  (void)spar_apply(SP_STEPS, spar_read_int(DSPAR1_STEPS));
  if (spar_stored_int(SP_STEPS) != before) {
    spar_fit_stepping_device(before);
    if (panel_shown(dev_panel)) init_dev_panel();
  }
  // Shows what was stored, which may differ from what was typed.
  spar_show_int(DSPAR1_STEPS, spar_stored_int(SP_STEPS));
}

void cycles_field() {
  spar_apply_cycles(DSPAR1_CYCLES);
  spar_show_file_name(kEvtFileCtrls, fifo() && fifo_autosave != 0);
}

void display_each_step() {
  (void)apply_control(DSPAR1_DAES, SP_DAES);
  // Display after each step is also on, regardless of the switch, when there is neither a 3D
  // display nor 2D mode 2, except in kModeSing.
  int d =
      spar_stored_int(SP_DAES) != 0 || (disp3d == 0 && D2_disp_mode != 2 && meas_mode != kModeSing);
  // Overrides the line above: modes beyond kModeFiex without image mode, and FIFO modes, do not
  // display after a step even with SP_DAES set.
  if ((meas_mode > kModeFiex && image_mode == 0) || fifo()) d = 0;
  display_after_each_step = d;
}

void autosave_ring() {
  // Only the low four bits are the autosave choice; the photon-saving bits 16 and 32 share the
  // word and must survive. Stored 0x12 with ring value 1 becomes 0x11.
  const int before = spar_stored_int(SP_ASAVE) & 15;
  (void)spar_apply(SP_ASAVE, (spar_stored_int(SP_ASAVE) & ~15) | (spar_read_int(DSPAR1_ASAVE) & 15));
  const int after = spar_stored_int(SP_ASAVE) & 15;
  spar_show_int(DSPAR1_ASAVE, after);
  // The panel is filled again only if the stored choice changed.
  if (after != before) init_spar_panel(1);
}

// The stored bit means "do not save", the reverse of the switch: bit 32 in FIFO image mode, bit 16
// otherwise.
void save_photons_switch() {
  const bool image = fifo_image_mode != 0;
  const int on = spar_read_int(DSPAR1_SAVE_PHOT);
  // The question comes only when saving is switched off outside image mode while
  // no_diff_lists_files is set. Any answer but the first button turns the switch back on and
  // leaves SP_ASAVE alone.
  if (on == 0 && !image && no_diff_lists_files != 0) {
    const int answer = ui::generic_message_popup(
        "Warning",
        "Recalculation of created histograms after the measurement\n"
        "             will be not possible",
        "Continue", "Cancel", "", 1, 1, 2);
    if (answer != 1) {
      spar_show_int(DSPAR1_SAVE_PHOT, 1);
      return;
    }
  }
  const int bit = image ? 32 : 16;
  // The mask removes just the bit of the present mode from the six low bits. Outside image mode
  // 0x13 becomes 0x03 with saving on, and 0x03 becomes 0x13 with saving off.
  int asave = spar_stored_int(SP_ASAVE) & (image ? 0x1F : 0x2F);
  if (on == 0) asave |= bit;
  (void)spar_apply(SP_ASAVE, asave);
  spar_show_int(DSPAR1_SAVE_PHOT, (spar_stored_int(SP_ASAVE) & bit) == 0 ? 1 : 0);
  init_spar_panel(1);
}

void image_histograms_switch() {
  if (fifo_image_mode == 0) return;
  // The bit is cleared first and set again if the switch is on, so the other enable flags in the
  // same word are kept.
  HSTpar[kHstFcs].enable &= ~kImageHistograms;
  if (spar_read_int(DSPAR1_IMG_HIST) != 0) HSTpar[kHstFcs].enable |= kImageHistograms;
}

// ---- trigger ----

void trigger_ring() {
  // The ring covers the low four bits of SP_TRIGGER. The bits above, among them those of the
  // second trigger, are carried over from the stored word.
  int v = spar_read_int(DSPAR1_TRIGGER);
  const int stored = spar_stored_int(SP_TRIGGER);
  // An EVT-121 takes "active" as the edge the trigger does not stand on.
  if (evt_module == kEvt121 && v == 1) v = (stored & 3) == 2 ? 0 : 2;
  (void)spar_apply(SP_TRIGGER, v | (stored & 0xFFF0));
  // Shown from the module, because the value applied for an EVT-121 can differ from the ring's
  // choice.
  spar_show_int(DSPAR1_TRIGGER, static_cast<int>(mp(MP_TRIGGER)) & 0xF);
}

// The ring values are put in unshifted, so they must already lie in bits 4..7. Stored 0x0002 with
// ring value 0x10 gives 0x0012.
void second_trigger_ring() {
  (void)spar_apply(SP_TRIGGER, spar_read_int(DSPAR1_TRIG2) | (spar_stored_int(SP_TRIGGER) & 0xFF0F));
}

// ---- times ----

void collection_time() {
  const double before = spar_stored(SP_COL_T);
  (void)spar_apply(SP_COL_T, spar_read(DSPAR1_COL_T));
  // Setting the collection time may have moved the repeat time, so that field is refreshed as
  // well. The main window's time field shows collection, display or repeat time for selector 0, 1
  // or 2.
  const float rep = static_cast<float>(spar_stored(SP_REP_T));
  SetCtrlValPrec(spar_panel, DSPAR1_REP_T, rep);
  if (time_selector() == 2) spar_main_show_prec(MAIN_TIME_VAL, rep);
  const float col = static_cast<float>(spar_stored(SP_COL_T));
  SetCtrlValPrec(spar_panel, DSPAR1_COL_T, col);
  // The main window is touched only if the stored time changed and it is showing this time.
  if (spar_stored(SP_COL_T) != before && time_selector() == 0) spar_main_show_prec(MAIN_TIME_VAL, col);
}

void repeat_time() {
  const double before = spar_stored(SP_REP_T);
  (void)spar_apply(SP_REP_T, spar_read(DSPAR1_REP_T));
  const float rep = static_cast<float>(spar_stored(SP_REP_T));
  SetCtrlValPrec(spar_panel, DSPAR1_REP_T, rep);
  if (spar_stored(SP_REP_T) != before && time_selector() == 2) spar_main_show_prec(MAIN_TIME_VAL, rep);
}

void display_time() {
  (void)spar_apply(SP_DIS_T, spar_read(DSPAR1_DIS_T));
  const float dis = static_cast<float>(spar_stored(SP_DIS_T));
  SetCtrlValPrec(spar_panel, DSPAR1_DIS_T, dis);
  if (time_selector() == 1) spar_main_show_prec(MAIN_TIME_VAL, dis);
}

// ---- input levels ----

struct InputLevel {
  // The value is written through the system parameter `sp` and read back through the module
  // parameter `mp`, so the field shows what the module holds.
  int ctrl;
  int16_t sp, mp;
  int selector;  // the item of the main window's input-level selector that shows it
};
// The levels reuse parameter ids of other names: the second CFD threshold, for example, is kept in
// SP_CFD_LH and the first zero cross in SP_SYN_ZC. Keep control, both ids and selector item
// together when changing a row.
constexpr std::array<InputLevel, 8> kInputLevels = {{
    {DSPAR1_CFD1_TH, SP_CFD_LL, MP_CFD_LL, 0},
    {DSPAR1_CFD2_TH, SP_CFD_LH, MP_CFD_LH, 1},
    {DSPAR1_CFD3_TH, SP_CFD_ZC, MP_CFD_ZC, 2},
    {DSPAR1_CFD4_TH, SP_CFD_HF, MP_CFD_HF, 3},
    {DSPAR1_CFD1_ZC, SP_SYN_ZC, MP_SYN_ZC, 4},
    {DSPAR1_CFD2_ZC, SP_SYN_HF, MP_SYN_HF, 5},
    {DSPAR1_CFD3_ZC, SP_SYN_FQ, MP_SYN_FQ, 6},
    {DSPAR1_CFD4_ZC, SP_TAC_LH, MP_TAC_LH, 7},
}};

const InputLevel* input_level(int ctrl) {
  for (const InputLevel& l : kInputLevels)
    if (l.ctrl == ctrl) return &l;
  // Null tells handle_commit that the control is not an input level and belongs to its switch.
  return nullptr;
}

void input_level_field(const InputLevel& l) {
  (void)spar_apply(l.sp, spar_read(l.ctrl));
  const double shown = mp(l.mp);
  spar_show(l.ctrl, shown);
  if (main_value(MAIN_CFD_EVT_SEL) == l.selector) spar_main_show(MAIN_CFD_VAL, shown);
}

void sync_divider() {
  const double stored = apply_control(DSPAR1_SYN_FD, SP_SYN_FD);
  if (main_value(MAIN_SYNC_SEL) == 0) spar_main_show(MAIN_SYNC_VAL, stored);
  // The routing field of the other panel is refreshed from SP_ROUT whenever that panel is loaded,
  // shown or not.
  if (specpara_panel > 0)
    PanelWriter(specpara_panel).value(SPECPARA_ROUT, spar_stored_int(SP_ROUT));
}

// ---- geometry ----

void page_field() {
  const int before = spar_stored_int(SP_PAGE);
  (void)spar_apply(SP_PAGE, spar_read_int(DSPAR1_PAGE));
  const int after = spar_stored_int(SP_PAGE);
  spar_show_int(DSPAR1_PAGE, after);
  // A page the setter did not take leaves the main window as it is, while the field has already
  // been put back.
  if (after == before) return;
  if (meas_panel > 0) PanelWriter(meas_panel).value(MAIN_PAGE, after);
  redisplay = 0;
}

void image_pixels(int ctrl) {
  const bool x = ctrl == DSPAR1_PIX_X;
  const int16_t id = x ? SP_IMG_X : SP_IMG_Y;
  const int before = spar_stored_int(id);
  // Two tests guard the redraw: the first skips an unchanged entry, the second an entry after
  // which the stored size is still the old one.
  const int requested = spar_read_int(ctrl);
  if (requested == before) return;
  (void)spar_apply(id, requested);
  const int after = spar_stored_int(id);
  spar_show_int(ctrl, after);
  if (after == before) return;
  // The other axis is shown again from its stored value, since applying one size can change it.
  spar_show_int(x ? DSPAR1_PIX_Y : DSPAR1_PIX_X, spar_stored_int(x ? SP_IMG_Y : SP_IMG_X));
  // The first argument tells which size changed: 0 for X, 1 for Y; channel_number passes 2.
  update_traces_and_windows(x ? 0 : 1, 1);
  redisplay = 1;
  spar_refresh = 1;
  if (panel_shown(specpara_panel)) init_specpara_panel();
}

// ---- decay recalculation ----

void time_range(int e1) {
  const double before = spar_stored(SP_TAC_R);
  (void)apply_control(DSPAR1_TAC_R, SP_TAC_R);
  const bool changed = spar_stored(SP_TAC_R) != before;
  // A real change asks for recalculation only without hardware histograms. The replay code in e1
  // forces it even when the value is the same.
  if ((changed && evt_hard_hist == 0) || e1 == kTacRangeReplay) {
    redisplay = check_decay_recalculate();
    spar_refresh = 1;
  }
}

void time_offset() {
  const double before = spar_stored(SP_TAC_OF);
  const double stored = apply_control(DSPAR1_TAC_OF, SP_TAC_OF);
  if (main_value(MAIN_TAC_SEL) == 2) spar_main_show(MAIN_TAC_VAL, stored);
  // Unlike time_range, this has no replay case and leaves spar_refresh alone.
  if (stored != before && evt_hard_hist == 0) redisplay = check_decay_recalculate();
}

void multi_photon_switch() {
  int rout = spar_stored_int(SP_ROUT);
  // Only the multi-photon bit changes; the rest of SP_ROUT is kept. The recalculation check
  // follows even if the bit was already as wanted.
  rout = spar_read_int(DSPAR1_MULTI_PHOT) != 0 ? (rout | kMultiPhotonBit) : (rout & ~kMultiPhotonBit);
  (void)spar_apply(SP_ROUT, rout);
  redisplay = check_decay_recalculate();
}

// Handles the commit on `control`; false for Close, which has no common end.
bool handle_commit(int control, int e1) {
  // Input levels are looked up in the table first, so they have no case in the switch below.
  if (const InputLevel* l = input_level(control)) {
    input_level_field(*l);
    return true;
  }
  switch (control) {
    case DSPAR1_MODE_GRP:
    case DSPAR1_MODE_AT:
    case DSPAR1_MODE_TC:
    case DSPAR1_MODE_MS:
    case DSPAR1_MODE_HTC:
    // The group ring and its five sub-mode rings share one handler, which tells them apart by the
    // control id.
    case DSPAR1_MODE_HMS: mode_change(control); break;
    case DSPAR1_STOPT:
      spar_main_show(MAIN_STOPT, apply_control(control, SP_STOPT));
      break;
    case DSPAR1_REPEAT:
      spar_main_show(MAIN_REPEAT, apply_control(control, SP_REPEAT));
      break;
    case DSPAR1_ACCUM: (void)apply_control(control, SP_ACCUM); break;
    case DSPAR1_STEPS: steps_field(); break;
    case DSPAR1_DAES: display_each_step(); break;
    case DSPAR1_CYCLES: cycles_field(); break;
    case DSPAR1_DAEC:
      display_after_each_cycle = static_cast<int32_t>(apply_control(control, SP_DAEC));
      break;
    case DSPAR1_ASAVE: autosave_ring(); break;
    case DSPAR1_SAVE_PHOT: save_photons_switch(); break;
    case DSPAR1_IMG_HIST: image_histograms_switch(); break;
    case DSPAR1_PH_BUF: spar_photon_buffer(control); break;
    case DSPAR1_DLIM: spar_disk_limit(control, DSPAR1_PH_BUF); break;
    case DSPAR1_FILE_SELECT: spar_select_file(kEvtFileCtrls); break;
    case DSPAR1_FILE_HIST: spar_file_from_history(kEvtFileCtrls); break;
    case DSPAR1_TRIGGER: trigger_ring(); break;
    case DSPAR1_TRIG2: second_trigger_ring(); break;
    // Only bit 0 of misc_flags belongs to this switch.
    case DSPAR1_BEEP:
      AppAttr.misc_flags = (AppAttr.misc_flags & ~1) | (spar_read_int(control) != 0 ? 1 : 0);
      break;
    case DSPAR1_COL_T: collection_time(); break;
    case DSPAR1_REP_T: repeat_time(); break;
    case DSPAR1_DIS_T: display_time(); break;
    case DSPAR1_SYN_FD: sync_divider(); break;
    case DSPAR1_PAGE: page_field(); break;
    case DSPAR1_PIX_X:
    case DSPAR1_PIX_Y: image_pixels(control); break;
    case DSPAR1_OFFSET: (void)apply_control(control, SP_OFFSET); break;
    case DSPAR1_TAC_R: time_range(e1); break;
    case DSPAR1_TAC_OF: time_offset(); break;
    case DSPAR1_MULTI_PHOT: multi_photon_switch(); break;
    case DSPAR1_ADC_RE: channel_number(); break;
    case DSPAR1_COM_SET: spar_common_settings_switch(control); break;
    case DSPAR1_SYNCHRONIZE: spar_synchronize(); break;
    // The panel is closed here, so the caller must not run spar_common_end on it.
    case DSPAR1_CLOSE: spar_close_panel(); return false;
    // An id without a handler changes nothing but still gets the common end.
    default: break;
  }
  return true;
}

}  // namespace

int DSpar1CtrlCallback(int panel, int control, int event, void* /*data*/, int e1, int /*e2*/) {
  // A click on the message text acts like a commit on the histogram parameter button, which then
  // gets the focus.
  if (event == ui::kEventLeftClick && control == DSPAR1_HIST_MSG) {
    (void)InitHistParaCallback(panel, DSPAR1_HISTPAR, ui::kEventCommit, nullptr, 0, 0);
    PanelWriter(panel).focus(DSPAR1_HISTPAR);
    return 1;
  }
  if (event != ui::kEventCommit) return 0;
  // Both flags are cleared before the handlers run, because these mostly just raise them. A
  // request left over from an earlier commit would otherwise still stand when spar_common_end is
  // called.
  spar_refresh = 0;
  redisplay = 0;
  if (handle_commit(control, e1)) spar_common_end(control, true);
  return 0;
}

void install_evt_spar_ctrl_callbacks(int panel) {
  spar_install_ctrl_callbacks(panel, DSPAR1_HISTPAR, DSPAR1_SPECPAR, DSpar1CtrlCallback);
}

}  // namespace tpxm
