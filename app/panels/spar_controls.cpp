// The control callback of the TPX System Parameters panel: times, sequence and display
// switches, steps and cycles with their checks, FIFO buffers and files, trigger, the
// per-module values with the main window's quick displays, file names, moments windows,
// common settings and Close; and the common end of every commit.
#include "app/panels/spar_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/window_display.h"
#include "app/datafiles/meas_info.h"
#include "app/display/graph_axes.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/measure/common_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/state_machine.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_mode_change.h"
#include "app/panels/spar_panel.h"
#include "app/panels/special_params_panel.h"
#include "app/panels/stepping_vars.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// Turns commits on the System Parameters panel into parameter writes and shows what was really
// stored. SparCtrlCallback clears spar_refresh and redisplay, handle_commit picks the helper for
// the control, and the helpers raise those two flags; spar_common_end then reads them to decide
// whether panels are refilled and traces invalidated. Most helpers write through spar_apply or
// apply_control and read the parameter back, so a value the setter adjusted replaces the typed
// one, on the main window too where its selector shows that value. The functions behind the
// unnamed namespace take control ids or a SparFileCtrls, so another panel layout can share them.
constexpr int kHelpTextMax = 259;
constexpr uint32_t kKilo = 1024;

bool fifo() { return fifo_mode != 0; }
bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}
PanelWriter writer() { return PanelWriter(spar_panel); }

int main_value(int ctrl) { return spar_main_value(ctrl); }
void main_show(int ctrl, double v) { spar_main_show(ctrl, v); }
void main_show_prec(int ctrl, float v) { spar_main_show_prec(ctrl, v); }
double apply_control(int ctrl, int16_t id) { return spar_apply_control(ctrl, id); }

// Without a main window, or when the read fails, the selectors give -1. That matches no item, so
// the comparisons in the helpers below simply skip the quick display.
int time_selector() { return main_value(MAIN_TIME_SEL); }
int cfd_selector() { return main_value(tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL); }
int sync_selector() { return main_value(tpx_x30 != 0 ? MAIN_SYNC_X30_SEL : MAIN_SYNC_SEL); }
int tac_selector() { return main_value(MAIN_TAC_SEL); }

void set_help_text(const std::string& text) {
  // Without a help record or a first text in it there is nothing to replace; otherwise the first
  // entry takes the name, cut to 259 characters.
  if (spar_controlHelp == nullptr || spar_controlHelp->texts.empty()) return;
  spar_controlHelp->texts[0] = text.substr(0, kHelpTextMax);
}
// Falls back to slot 0 when act_mod lies outside the name table, so callers can index with the
// result unchecked.
size_t active_slot() {
  return act_mod >= 0 && act_mod < kNameSlots ? static_cast<size_t>(act_mod) : 0;
}
// The file controls of the TPX layout.
constexpr SparFileCtrls kTpxFileCtrls = {SPAR_FILE_HIST, SPAR_FILE_NAME, &fifo_tpx_name};

// Shows the photon file name of the active module (or its data file name) with its help tip.
void show_file_name(const SparFileCtrls& c, bool photon_file) {
  // Both name tables are indexed by module; the field gets a short form of the name, while the
  // help tip carries it in full.
  const std::string& name =
      photon_file ? (*c.photon_names)[active_slot()] : spec_fname[active_slot()];
  display_short_name(spar_panel, c.name, name.c_str());
  set_help_text(name);
}
void show_file_name(bool photon_file) { show_file_name(kTpxFileCtrls, photon_file); }

// ---- sequence and display ----

void accumulation_marker() {
  writer().show(SPAR_ACCU_MARK, flow_mode != 0 && accumulate != 0 && flow_accu_cycles >= 2);
}

// Derives display_after_each_step instead of copying the switch. Moments mode takes SP_DAES as
// stored. Otherwise a 2D display turns it on even with the switch off, unless D2_disp_mode is 2 or
// the mode is kModeSing. The second test has the last word: FIFO modes, and modes numbered above
// kModeFiex without image_mode, get 0 even when SP_DAES is set.
void display_each_step() {
  const int daes = spar_stored_int(SP_DAES);
  if (moments_mode != 0) {
    display_after_each_step = daes;
    return;
  }
  int d = daes != 0 || (disp3d == 0 && D2_disp_mode != 2 && meas_mode != kModeSing) ? 1 : 0;
  if ((meas_mode > kModeFiex && image_mode == 0) || fifo()) d = 0;
  display_after_each_step = d;
}

void overflow_ring() {
  // The ring works with an index, the setter with a value: set_parameter_index translates the
  // index inside syst_params, and the value read from there goes to set_system_parameter.
  int index = 0;
  (void)ui::get_ctrl_index(spar_panel, SPAR_OVERFL, &index);
  (void)set_parameter_index(syst_params, SP_OVERFL, index);
  (void)set_system_parameter(SP_OVERFL, read_parameter(syst_params, SP_OVERFL));
  // Read back after the setter, so both overflow rings show the index the parameter ended with,
  // not necessarily the one picked.
  const int stored = read_parameter_index(syst_params, SP_OVERFL);
  writer().index(SPAR_OVERFL, stored);
  if (meas_panel > 0) PanelWriter(meas_panel).index(MAIN_OVERFL, stored);
}

void autosave_ring() {
  const int mode_before = spar_stored_int(SP_MODE);
  // The ring owns the low four bits of SP_ASAVE; the bits above, among them the photon-saving
  // flags, must survive. With 18 stored and 3 picked, 18 & ~15 gives 16 and the new word is 19.
  const int asave = (spar_stored_int(SP_ASAVE) & ~15) | (spar_read_int(SPAR_ASAVE) & 15);
  (void)spar_apply(SP_ASAVE, asave);
  spar_show_int(SPAR_ASAVE, spar_stored_int(SP_ASAVE) & 15);
  // The mode was noted before the write because a full refill is needed only if SP_MODE came out
  // different.
  if (spar_stored_int(SP_MODE) != mode_before) init_spar_panel(1);
}

void save_photons_switch() {
  // FIFO image mode has its own flag, 32, beside 16 for the other modes; 48 ^ bit yields the flag
  // of the mode not in use, which the mask keeps together with the ring's four bits.
  const int bit = fifo_image_mode != 0 ? 32 : 16;
  const int other = 48 ^ bit;
  int asave = spar_stored_int(SP_ASAVE) & (15 | other);
  // The flag is inverted: set means photons are not saved. Outside image mode, with 35 stored and
  // the box cleared, 35 & 47 stays 35 and adding 16 gives 51; the box then reads back as 0.
  if (spar_read_int(SPAR_SAVE_PHOT) == 0) asave |= bit;
  (void)spar_apply(SP_ASAVE, asave);
  spar_show_int(SPAR_SAVE_PHOT, (spar_stored_int(SP_ASAVE) & bit) == 0 ? 1 : 0);
  init_spar_panel(1);
}

// ---- times ----

void collection_time() {
  const double before = spar_stored(SP_COL_T);
  // Both old values are needed: the repeat time is compared separately because writing the
  // collection time may move it as well.
  const float rep_before = rep_time;
  (void)spar_apply(SP_COL_T, spar_read(SPAR_COL_T));
  const float rep = static_cast<float>(spar_stored(SP_REP_T));
  SetCtrlValPrec(spar_panel, SPAR_REP_T, rep);
  // Items of the main window's time selector: 0 is the collection time, 1 the display time, 2 the
  // repeat time.
  if (time_selector() == 2) main_show_prec(MAIN_TIME_VAL, rep);
  const float col = static_cast<float>(spar_stored(SP_COL_T));
  SetCtrlValPrec(spar_panel, SPAR_COL_T, col);
  if (moments_mode != 0 && rep_time != rep_before) update_mom_wnd(-1, 1);
  // Leaves only after both fields were rewritten, since a typed value that the setter turned back
  // into the old one must still vanish from the panel.
  if (spar_stored(SP_COL_T) == before) return;
  if (time_selector() == 0) main_show_prec(MAIN_TIME_VAL, col);
  if (flow_mode != 0 || meas_mode == kModeFtt || meas_mode == kModeFit || moments_mode != 0) {
    redisplay = 1;
    spar_refresh = 1;
  }
}

void repeat_time() {
  const double before = spar_stored(SP_REP_T);
  (void)spar_apply(SP_REP_T, spar_read(SPAR_REP_T));
  const float rep = static_cast<float>(spar_stored(SP_REP_T));
  SetCtrlValPrec(spar_panel, SPAR_REP_T, rep);
  // An unchanged repeat time needs no recomputed moments windows and no redraw; the field itself
  // has already been corrected above.
  if (spar_stored(SP_REP_T) == before) return;
  if (moments_mode != 0) update_mom_wnd(-1, 1);
  if (time_selector() == 2) main_show_prec(MAIN_TIME_VAL, rep);
  if (meas_mode == kModeFtt || disp3d == 0) {
    redisplay = 1;
    spar_refresh = 1;
  }
}

// Sets neither spar_refresh nor redisplay: a new display time does not itself ask for a refill or
// redraw.
void display_time() {
  (void)spar_apply(SP_DIS_T, spar_read(SPAR_DIS_T));
  const float dis = static_cast<float>(spar_stored(SP_DIS_T));
  SetCtrlValPrec(spar_panel, SPAR_DIS_T, dis);
  if (time_selector() == 1) main_show_prec(MAIN_TIME_VAL, dis);
}

// ---- per-module values and their quick displays ----

struct QuickDisplay {
  // The key that quick_display searches for; the parameter id may occur in more than one entry.
  int spar_ctrl;
  int16_t id;
  int group;  // 0 CFD, 1 SYNC, 2 TAC
  int item;   // the selector item that shows the value
};
// SP_SYN_FD has two entries because two controls can edit it, one of them for modules with the
// long serial DAC. The item column must follow the order of the main window's selectors; the TAC
// values here start at item 2.
constexpr QuickDisplay kQuickDisplays[] = {
    {SPAR_CFD_LL, SP_CFD_LL, 0, 0}, {SPAR_CFD_LH, SP_CFD_LH, 0, 1},
    {SPAR_CFD_ZC, SP_CFD_ZC, 0, 2}, {SPAR_CFD_HF, SP_CFD_HF, 0, 3},
    {SPAR_SYN_FD, SP_SYN_FD, 1, 0}, {SPAR_SYN_FD_LS, SP_SYN_FD, 1, 0},
    {SPAR_SYN_ZC, SP_SYN_ZC, 1, 1}, {SPAR_SYN_HF, SP_SYN_HF, 1, 2},
    {SPAR_SYN_FQ, SP_SYN_FQ, 1, 3}, {SPAR_TAC_OF, SP_TAC_OF, 2, 2},
    {SPAR_TAC_LL, SP_TAC_LL, 2, 3}, {SPAR_TAC_LH, SP_TAC_LH, 2, 4},
};

const QuickDisplay* quick_display(int ctrl) {
  for (const QuickDisplay& q : kQuickDisplays)
    if (q.spar_ctrl == ctrl) return &q;
  return nullptr;
}

void module_value(const QuickDisplay& q) {
  (void)spar_apply(q.id, spar_read(q.spar_ctrl));
  const double stored = spar_stored(q.id);
  // The divider is shown in the control that suits the DAC type, whichever of the two was
  // committed.
  const int shown_ctrl = q.id == SP_SYN_FD ? (long_serdac != 0 ? SPAR_SYN_FD_LS : SPAR_SYN_FD)
                                           : q.spar_ctrl;
  spar_show(shown_ctrl, stored);
  switch (q.group) {
    case 0:
      if (cfd_selector() == q.item) main_show(MAIN_CFD_VAL, stored);
      break;
    case 1: {
      const int sel = sync_selector();
      // With the long serial DAC the frequency threshold also answers to selector item 2, in
      // addition to item 3 from the table.
      const bool threshold_on_2 = q.id == SP_SYN_FQ && long_serdac != 0 && sel == 2;
      if (sel == q.item || threshold_on_2) main_show(MAIN_SYNC_VAL, stored);
      break;
    }
    // Reached by group 2, the TAC values.
    default:
      if (tac_selector() == q.item) main_show(MAIN_TAC_VAL, stored);
      break;
  }
}

void tac_range_or_gain(int ctrl, int16_t id) {
  (void)apply_control(ctrl, id);
  spar_refresh = 1;
  // A 3D display whose active trace has x_source 2 is the one case that asks for no redraw; the
  // panels are refilled in either case.
  const bool x_source_2 = active_gr->trace3d != nullptr && active_gr->trace3d->x_source == 2;
  if (!(disp3d != 0 && x_source_2)) redisplay = 1;
}

// ---- steps and cycles ----

// The room the stepping device leaves from `start` in the direction of `step`.
double device_room(double start, double step) {
  // No device means no room, so a span above 0 will not fit. With limits 400 and 700, a start of
  // 500 leaves 200 for a positive step and 100 for a negative one.
  if (step_device == nullptr) return 0.0;
  return step >= 0 ? std::fabs(step_device->max - start) : std::fabs(start - step_device->min);
}

void stop_stepping_device() {
  // A movement under way is cancelled before SP_EXTST is cleared and the motor variables are set
  // up again. The position reported by the cancel is taken over even when the call returns an
  // error, which is handled afterwards.
  if (use_monochr != 0 && stepping_in_progress != 0) {
    float position = 0.0f;
    const int16_t r = MTR_cancel_stepping(static_cast<int16_t>(use_motor), &position);
    if (step_motor != nullptr) step_motor->position = position;
    if (r < 0) (void)manage_mtr_error(r);
    stepping_in_progress = 0;
  }
  (void)spar_apply(SP_EXTST, 0);
  (void)init_MTR_variables();
}

void steps_field() {
  // Kept for two uses: to detect a change, and as the count that spar_fit_stepping_device restores
  // when the user declines.
  const int before = no_of_steps;
  const int requested = spar_read_int(SPAR_STEPS);
  if (moments_mode != 0) {
    // Moments mode bypasses the system setter, so the limits are applied here. The upper one keeps
    // the count within the 16 bits it gets in the measurement information.
    no_of_steps = std::clamp(requested, 8, 65535);
    MOMpar[0].step_count = no_of_steps;
    for (int i = 0; i < kModuleSlots && i < kMeasInfoSlots; ++i) {
      const size_t slot = static_cast<size_t>(i);
      // Inactive modules and those without information blocks are passed over; the others get the
      // new count in their current block.
      if (mod_active[slot] == 0 || m_meas_info[slot] == nullptr) continue;
      meas_info_block* block = m_meas_info[slot][cur_meas_info_no];
      if (block != nullptr)
        put_meas_info_u16(block, mi::kSteps, static_cast<uint16_t>(no_of_steps));
    }
    // The current step must stay a valid index: step 20 becomes 15 when the count drops to 16.
    steps = std::clamp(steps, 0, no_of_steps - 1);
  } else {
    (void)spar_apply(SP_STEPS, requested);
  }
  // The field is rewritten even without a change, because the typed number may have been limited
  // back to the old count.
  if (no_of_steps == before) {
    spar_show_int(SPAR_STEPS, no_of_steps);
    return;
  }
  // Comes before the field is shown, since the check may put the former step count back.
  spar_fit_stepping_device(before);
  spar_show_int(SPAR_STEPS, moments_mode != 0 ? no_of_steps : spar_stored_int(SP_STEPS));
  if (step_visible != 0) init_dev_panel();
  spar_refresh = 1;
  if (meas_mode == kModeFtt || meas_mode == kModeFtex || meas_mode == kModeFit ||
      meas_mode == kModeFiex)
    redisplay = 1;
  if (moments_mode != 0) update_mom_wnd(-1, 1);
}

void cycles_field() {
  spar_apply_cycles(SPAR_CYCLES);
  // In FIFO mode with both autosave switches off the name on the panel is left as it is; the
  // photon file is named only in FIFO mode with fifo_autosave set.
  if (!fifo() || fifo_autosave != 0 || autosave != 0) show_file_name(fifo() && fifo_autosave != 0);
}

// ---- FIFO buffers ----

// value x 1024 as an unsigned 32-bit number; out-of-range entries are held at the ends.
uint32_t kilo_value(double value) {
  // Computed in double so that the product cannot wrap. 0.5 gives 512, and 4194304 would give
  // 4294967296, one too many, so it is held at 4294967295. The negated comparison sends NaN to 0
  // along with zero and negative entries.
  const double v = value * kKilo;
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

void apply_unsigned(int16_t id, uint32_t value) {
  // The union member has to match the parameter's type: 'U' and 'M' use the unsigned one, other
  // types the signed one.
  parameter_value v{};
  if (parameter_type(syst_params, id) == 'U' || parameter_type(syst_params, id) == 'M')
    v.u = value;
  else
    v.i = static_cast<int32_t>(value);
  (void)set_system_parameter(id, v);
}
uint32_t stored_unsigned(int16_t id) { return read_parameter(syst_params, id).u; }

void reallocate_photon_buffers() {
  (void)allocate_phot_buffer(1);
  (void)allocate_phot_buffer(0);
}

void show_kilo(int ctrl, int16_t id) { spar_show(ctrl, stored_unsigned(id) / 1024.0); }

void disk_limit_field() {
  apply_unsigned(SP_DLIM, kilo_value(spar_read(SPAR_DLIM)));
  show_kilo(SPAR_DLIM, SP_DLIM);
  // The photons per file are read again after the new limit was set, so a change made by the
  // setter shows at once.
  SetPhotVal(static_cast<int32_t>(stored_unsigned(SP_PHOT_F)), SPAR_PHOT_F);
  // The buffers are allocated before SP_PH_BUF is shown, so the field gives the size that holds
  // after the allocation.
  reallocate_photon_buffers();
  show_kilo(SPAR_PH_BUF, SP_PH_BUF);
}

void photons_per_file() {
  // Non-positive and NaN entries become 0 and huge ones 4294967295. When disk space is limited and
  // both divisors are known, the typed number is replaced by a quotient: a disk_limit of 1000000
  // with 4 bytes per frame and 10 files gives 25000.
  const double typed = spar_read(SPAR_PHOT_F);
  uint32_t n = !(typed > 0) ? 0 : typed >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(typed);
  // Clears the lowest bit, which makes an odd number even: 1001 becomes 1000.
  if (phot_per_file == 1) n &= ~1u;
  // Without a record size or a file count the typed value stands.
  if (disk_space_limited != 0 && bytes_per_frame != 0 && fifo_files > 0)
    n = static_cast<uint32_t>(uint64_t{disk_limit} / bytes_per_frame /
                              static_cast<uint64_t>(fifo_files));
  apply_unsigned(SP_PHOT_F, n);
  SetPhotVal(static_cast<int32_t>(stored_unsigned(SP_PHOT_F)), SPAR_PHOT_F);
}

void number_of_files() {
  (void)apply_control(SPAR_FIF_FNO, SP_FIF_FNO);
  // The photon count is shown anew because setting the number of files may have altered it.
  SetPhotVal(static_cast<int32_t>(stored_unsigned(SP_PHOT_F)), SPAR_PHOT_F);
  show_file_name(true);
}

// ---- trigger ----

void trigger_ring(int ctrl) {
  // Each of the three rings owns four bits of the trigger word, and the mask keeps the rest. Ring
  // values are combined without a shift, so they must already stand at their own position: with
  // 0x321 stored, 0x50 from the second ring gives 0x301 | 0x50 = 0x351.
  const int mask = ctrl == SPAR_TRIGGER ? 0xFFF0 : ctrl == SPAR_TRIG2 ? 0xFF0F : 0xF0FF;
  const int word = spar_read_int(ctrl) | (spar_stored_int(SP_TRIGGER) & mask);
  // Without a trigger master the word goes through the system setter. With one, the master module
  // gets it with the bits 0x3000 added, and the system parameter takes back just the low twelve
  // bits: 0x351 goes out as 0x3351 and is kept as 0x351.
  if (trig_master < 0) {
    (void)spar_apply(SP_TRIGGER, word);
  } else {
    parameter_value v{};
    v.i = word | 0x3000;
    (void)set_module_parameter(static_cast<int16_t>(trig_master), MP_TRIGGER, v);
    // Stays 0 when the master has no parameter set, which then also clears the system value.
    int32_t master_word = 0;
    if (trig_master < kModuleSlots && mod_par[static_cast<size_t>(trig_master)] != nullptr)
      master_word = read_parameter(mod_par[static_cast<size_t>(trig_master)], MP_TRIGGER).i;
    parameter_value low{};
    low.i = master_word & 0xFFF;
    (void)set_parameter(syst_params, SP_TRIGGER, low);
  }
  // The remaining steps depend on the lowest four bits, which the other two rings do not touch.
  if (ctrl != SPAR_TRIGGER) return;
  int active_word = 0;
  if (act_mod >= 0 && act_mod < kModuleSlots && mod_par[static_cast<size_t>(act_mod)] != nullptr)
    active_word = read_parameter(mod_par[static_cast<size_t>(act_mod)], MP_TRIGGER).i;
  // Taken from the active module, whose word may differ from the one written above when another
  // module is the master.
  spar_show_int(SPAR_TRIGGER, active_word & 0xF);
  if (big_mem_module == 0 && meas_mode != kModeScanSyncOut) {
    // A trigger condition rules out the choice in SPAR_ADD_SEL: the control is dimmed and shows 0,
    // while SP_ADD_SEL keeps its value and reappears once the trigger bits are 0 again.
    const bool free = (active_word & 0xF) == 0;
    writer().dim(SPAR_ADD_SEL, !free);
    spar_show_int(SPAR_ADD_SEL, free ? spar_stored_int(SP_ADD_SEL) : 0);
  }
}

// ---- file names ----

struct FileKind {
  const char* ext;     // E: the extension the name takes
  const char* filter;  // the file-selection popup's type list
};
FileKind file_kind() {
  // Data files are meant outside FIFO mode, or in FIFO mode with autosave alone. With both
  // switches on the name takes .tpx but the popup lists both types; FIFO mode with neither switch
  // falls through to .tpx as well.
  if (!fifo() || (fifo_autosave == 0 && autosave != 0)) return {".wfx", "*.wfx"};
  if (fifo_autosave != 0 && autosave != 0) return {".tpx", "*.tpx;*.wfx"};
  return {".tpx", "*.tpx"};
}

void apply_file_name(const SparFileCtrls& c, const std::string& path, const char* ext) {
  parameter_value v{};
  // Copying one character less than the buffer holds leaves the zero from the initialisation as
  // terminator; a longer path is cut.
  std::strncpy(v.s, path.c_str(), sizeof v.s - 1);
  (void)set_system_parameter(SP_SPE_FN, v);
  // The full name is built from base_spec_fname as it stands after the setter, not from the chosen
  // path, and its extension is replaced: a base name of run.dat with .tpx becomes run.tpx.
  char drive[qd::kPathBuf] = {}, dir[qd::kPathBuf] = {}, name[qd::kPathBuf] = {};
  (void)qd::fnsplit(base_spec_fname.c_str(), drive, dir, name, nullptr);
  const std::string joined = std::string(drive) + dir + name + ext;
  char full[qd::kPathBuf] = {};
  std::strncpy(full, joined.c_str(), sizeof full - 1);
  char remembered[qd::kPathBuf] = {};
  std::strncpy(remembered, spar_file_dir.c_str(), sizeof remembered - 1);
  qd::get_dir(full, remembered, nullptr);
  spar_file_dir = remembered;
  // A name containing a wildcard denotes no single file and stays out of the history.
  if (std::strchr(full, '*') == nullptr) {
    const std::string spec = std::string("*") + ext;
    (void)qd::update_filehistlist(kAppAttrApp, spar_panel, c.hist, spec.c_str(), full, 0);
  }
  show_file_name(c, std::strcmp(ext, ".tpx") == 0);
}

// ---- moments windows ----

void recompute_display_data() {
  // MOMpar[0].flags carries two switches, bit 0 for the moments display and bit 1 for the first
  // moments window; entries 1 and 2 each stand for one window.
  const bool any = (MOMpar[0].flags & 2) != 0 || MOMpar[1].flags != 0 || MOMpar[2].flags != 0 ||
                   (MOMpar[0].flags & 1) != 0;
  display_data = moments_mode != 0 && any ? 1 : 0;
}

void moments_display_switch() {
  const int on = spar_read_int(SPAR_MOM_DISP);
  // Changes bit 0 alone, because bit 1 of the same word belongs to moments_window_switch(7).
  MOMpar[0].flags = (MOMpar[0].flags & ~1) | (on != 0 ? 1 : 0);
  recompute_display_data();
  (void)test_if_stat_possible();
  if (on == 0) {
    invalidate_traces(1, 0);
    delete_plots(active_gr, 0, 0);
  }
}

void moments_window_switch(int k) {
  // k is a window number from 7 to 9, and the three switches must have consecutive control ids.
  // For k = 8 this reads SPAR_MOM_M0 + 1, uses MOMpar[1] and later activates the panel of
  // grdata[16].
  const int on = spar_read_int(SPAR_MOM_M0 + (k - 7));
  MomWindowPar& par = MOMpar[static_cast<size_t>(k - 7)];
  if (k == 7)
    par.flags = (par.flags & ~2) | (on != 0 ? 2 : 0);
  else
    par.flags = on != 0 ? 1 : 0;
  if (on == 0) {
    invalidate_traces(1, k);
    show_mom_wnd(k, 0);
  } else {
    // The window is recomputed before it is shown, so it does not appear with outdated contents.
    update_mom_wnd(k, 1);
    show_mom_wnd(k, 1);
    const size_t window = static_cast<size_t>(15 + (k - 7));
    if (grdata[window].panel > 0) (void)ui::set_active_panel(grdata[window].panel);
    if (dpar_visible != 0) init_dpar_panel();
    if (tpar_visible != 0) init_trace_panel();
    if (measure_data_available != 0) {
      // Sets the bit of this window alone, 256 for k = 8, and resets its y maximum so that an
      // earlier peak does not set the scale.
      redisplay = 1 << k;
      max_yval[static_cast<size_t>(k)] = 0.0;
      calculate_ymax = k;
    }
  }
  // Last, because it depends on the flags changed above.
  recompute_display_data();
}

// Handles the commit on `control`; false for Close, which has no common end.
bool handle_commit(int control) {
  // Controls in the quick-display table are served first and never reach the switch below.
  if (const QuickDisplay* q = quick_display(control)) {
    module_value(*q);
    return true;
  }
  // resol_id is a variable, so it cannot be a case label and needs its own test.
  if (control == resol_id) {
    spar_memory_change(control);
    return true;
  }
  switch (control) {
    case SPAR_MODE: spar_mode_change(); break;
    case SPAR_BANK_MODE: spar_bank_mode_change(); break;
    case SPAR_NCX:
    case SPAR_NCY: spar_memory_change(control); break;
    case SPAR_PIX_X: spar_pixels_x(); break;
    case SPAR_PIX_Y: spar_pixels_y(); break;
    case SPAR_PAGE: spar_page(); break;
    case SPAR_MEM_BANK: spar_memory_bank(); break;
    case SPAR_FIF_TYP: spar_fifo_type(); break;
    case SPAR_STOPT:
      // The main window's control gets the value returned by apply_control, which is the stored
      // one.
      PanelWriter(meas_panel).value(MAIN_STOPT, static_cast<int>(apply_control(control, SP_STOPT)));
      break;
    case SPAR_REPEAT:
      PanelWriter(meas_panel)
          .value(MAIN_REPEAT, static_cast<int>(apply_control(control, SP_REPEAT)));
      break;
    case SPAR_OVERFL: overflow_ring(); break;
    case SPAR_DAES:
      (void)apply_control(control, SP_DAES);
      // Must follow the write, because it starts from the stored SP_DAES.
      display_each_step();
      break;
    case SPAR_DAEC:
      display_after_each_cycle = static_cast<int32_t>(apply_control(control, SP_DAEC));
      break;
    case SPAR_ASAVE: autosave_ring(); break;
    case SPAR_SAVE_PHOT: save_photons_switch(); break;
    case SPAR_ACCUM:
      (void)apply_control(control, SP_ACCUM);
      // The number of accumulation cycles means something only while accumulation is on; the
      // marker depends on both, so either commit refreshes it.
      writer().dim(SPAR_FCYCLES, accumulate == 0);
      accumulation_marker();
      break;
    case SPAR_FCYCLES:
      (void)apply_control(control, SP_FCYCLES);
      accumulation_marker();
      break;
    case SPAR_COL_T: collection_time(); break;
    case SPAR_REP_T: repeat_time(); break;
    case SPAR_DIS_T: display_time(); break;
    case SPAR_DTCOMP: (void)apply_control(control, SP_DTCOMP); break;
    case SPAR_OFFSET: (void)apply_control(control, SP_OFFSET); break;
    case SPAR_DITH: (void)apply_control(control, SP_DITH); break;
    case SPAR_INCR: (void)apply_control(control, SP_INCR); break;
    case SPAR_EAL_DE: (void)apply_control(control, SP_EAL_DE); break;
    case SPAR_ADD_SEL: (void)apply_control(control, SP_ADD_SEL); break;
    case SPAR_BEEP:
      AppAttr.misc_flags = (AppAttr.misc_flags & ~1) | (spar_read_int(control) != 0 ? 1 : 0);
      break;
    case SPAR_TAC_R: tac_range_or_gain(control, SP_TAC_R); break;
    case SPAR_TAC_G: tac_range_or_gain(control, SP_TAC_G); break;
    case SPAR_PH_BUF: spar_photon_buffer(SPAR_PH_BUF); break;
    case SPAR_DLIM: disk_limit_field(); break;
    case SPAR_PHOT_F: photons_per_file(); break;
    case SPAR_FIF_FNO: number_of_files(); break;
    case SPAR_STEPS: steps_field(); break;
    case SPAR_CYCLES: cycles_field(); break;
    case SPAR_TRIGGER:
    case SPAR_TRIG2:
    case SPAR_TRIG3: trigger_ring(control); break;
    case SPAR_FILE_SELECT: spar_select_file(kTpxFileCtrls); break;
    case SPAR_FILE_HIST: spar_file_from_history(kTpxFileCtrls); break;
    case SPAR_MOM_DISP: moments_display_switch(); break;
    case SPAR_MOM_M0: moments_window_switch(7); break;
    case SPAR_MOM_M1: moments_window_switch(8); break;
    case SPAR_MOM_M2: moments_window_switch(9); break;
    case SPAR_COM_SET: spar_common_settings_switch(control); break;
    case SPAR_SYNCHRONIZE: spar_synchronize(); break;
    // Returning false keeps spar_common_end from giving the focus back to a control of the panel
    // just hidden.
    case SPAR_CLOSE: spar_close_panel(); return false;
    // A control without a case changes nothing here but still goes through the common end.
    default: break;
  }
  return true;
}

}  // namespace

void spar_select_file(const SparFileCtrls& c) {
  const FileKind kind = file_kind();
  char name[qd::kPathBuf] = {};
  (void)qd::fnsplit(base_spec_fname.c_str(), nullptr, nullptr, name, nullptr);
  // The popup proposes the current base name without its directory, with the extension of the
  // present mode.
  const std::string proposed = std::string(name) + kind.ext;
  char path[qd::kPathBuf] = {};
  const int32_t status = qd::FileSelectPopupWithHistory(
      kAppAttrApp, spar_file_dir.c_str(), proposed.c_str(), kind.filter,
      fifo() ? "Select base FIFO File Name" : "Select Special File Name", ui::kButtonSave, 0, 0,
      1, 1, path, 1);
  // Zero or a negative status leaves the file name and the remembered directory untouched.
  if (status <= 0) return;
  apply_file_name(c, path, kind.ext);
}

void spar_file_from_history(const SparFileCtrls& c) {
  int index = -1;
  std::string path;
  if (ui::get_ctrl_index(spar_panel, c.hist, &index) != 0 ||
      ui::get_label_from_index(spar_panel, c.hist, index, &path) != 0 || path.empty())
    return;
  // Repeats the first condition of file_kind; the two must stay in step, or a name from the
  // history would take another extension than one from the popup.
  const bool data_file = !fifo() || (fifo_autosave == 0 && autosave != 0);
  apply_file_name(c, path, data_file ? ".wfx" : ".tpx");
}

void spar_show_file_name(const SparFileCtrls& c, bool photon_file) {
  show_file_name(c, photon_file);
}

// Call this after no_of_steps has changed, with the former count in `before`. If the range fits,
// the stop wavelength is recomputed; if not, the user either goes on without the stepping device
// or gets the former count back.
void spar_fit_stepping_device(int before) {
  if (spar_stored_int(SP_EXTST) == 0) return;
  const double start = spar_stored(SP_WL_STA);
  const double step = spar_stored(SP_WL_STE);
  // The first step stands at the start position, so n steps cover n - 1 intervals: 101 steps of 2
  // from 400 span 200 and stop at 600.
  const double span = (no_of_steps - 1) * std::fabs(step);
  if (span <= device_room(start, step)) {
    (void)spar_apply(SP_WL_STO, (no_of_steps - 1) * step + start);
  } else if (ui::generic_message_popup("Warning", "Too big value for stepping device - Continue ?",
                                       "Yes", "No", "", 2, 2, 2) == 1) {
    stop_stepping_device();
  } else {
    (void)spar_apply(SP_STEPS, before);
  }
}

void spar_apply_cycles(int ctrl) {
  double cycles = spar_read(ctrl);
  // The focus drive limits the cycles only while its panel is shown and the drive is in use. With
  // an upper limit of 100, a start of 20 and a step of 10 the room is 80; 20 cycles would need 190
  // and are reduced to 80 / 10 + 1 = 9.
  if (axio_visible != 0 && axio_used != 0) {
    const double start = ExtDev_data.focus_start;
    const double step = ExtDev_data.focus_step;
    const double room = step >= 0 ? std::fabs(ExtDev_data.focus_upper - start)
                                  : std::fabs(start - ExtDev_data.focus_lower);
    const double size = std::fabs(step);
    // A focus step of 0 fits any number of cycles.
    if (size > 0 && (cycles - 1) * size > room) cycles = std::round(room / size) + 1;
  }
  (void)spar_apply(SP_CYCLES, cycles);
  // The stored count, not the requested one, goes to the field and to the focus panel, which keeps
  // the two equal.
  const int stored = spar_stored_int(SP_CYCLES);
  spar_show_int(ctrl, stored);
  if (axio_visible != 0 && axio_panel > 0) PanelWriter(axio_panel).value(AXIO_COUNT, stored);
}

void spar_photon_buffer(int ctrl) {
  apply_unsigned(SP_PH_BUF, kilo_value(spar_read(ctrl)));
  reallocate_photon_buffers();
  show_kilo(ctrl, SP_PH_BUF);
}

// Takes both control ids from the caller and, unlike disk_limit_field, does not touch the photons
// per file.
void spar_disk_limit(int ctrl, int buffer_ctrl) {
  apply_unsigned(SP_DLIM, kilo_value(spar_read(ctrl)));
  show_kilo(ctrl, SP_DLIM);
  reallocate_photon_buffers();
  show_kilo(buffer_ctrl, SP_PH_BUF);
}

void spar_close_panel() {
  (void)ui::hide_panel(spar_panel);
  // Hands the activation to the main window, provided it is loaded and visible.
  if (panel_shown(meas_panel)) (void)ui::set_active_panel(meas_panel);
  spar_visible = 0;
}

void spar_common_end(int control, bool evt_layout) {
  writer().focus(control);
  check_set_panel();
  check_all_measure_mode();
  // The refill runs before the redisplay test, so the traces are dealt with after the panels have
  // their new contents.
  if (spar_refresh != 0) {
    // Remembered because the refills below may activate another window.
    const int kept = ui::get_active_panel();
    invalidate_3dtraces(-1, 0);
    update_all_3dtraces(0, 0);
    init_spar_panel(1);
    initialize_meas_panel(1, 8);
    // The EVT layout leaves the active window to the set-up.
    if (!evt_layout && kept > 0 && ui::get_active_panel() != kept) (void)ui::set_active_panel(kept);
  }
  if (redisplay == 0) return;
  if (evt_layout) delete_plots(active_gr, 0, 0);
  if (disp3d == 0) {
    invalidate_traces(1, 0);
    if (fifo()) invalidate_traces(1, 4);
    // With nothing measured the request is dropped; otherwise redisplay stays set for the code
    // that draws.
    if (measure_data_available == 0) redisplay = 0;
  } else {
    // A 3D display still running works with the old settings, so it is marked as interrupted
    // unless that has happened already.
    if (display_3D_in_progress != 0 && display_interrupted == 0) display_interrupted = 1;
    if (measure_data3D_available == 0) redisplay = 0;
  }
}

int SparCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  // A click on the histogram message acts like a commit on the SPAR_HISTPAR button and moves the
  // focus there. This is the one path that returns 1.
  if (event == ui::kEventLeftClick && control == SPAR_HIST_MSG) {
    (void)InitHistParaCallback(panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0);
    PanelWriter(panel).focus(SPAR_HISTPAR);
    return 1;
  }
  if (event != ui::kEventCommit) return 0;
  // Both flags are cleared first, so that the common end reacts to this commit and not to
  // leftovers of an earlier one.
  spar_refresh = 0;
  redisplay = 0;
  if (handle_commit(control)) spar_common_end(control);
  return 0;
}

void spar_install_ctrl_callbacks(int panel, int histpar_ctrl, int specpar_ctrl,
                                 plat::ui::CtrlCallback cb) {
  // The two opening buttons get their own callbacks in any case. Other controls get `cb` only if
  // they have none yet, so a callback assigned earlier is kept.
  for (int ctrl : ui::panel_ctrls(panel)) {
    if (ctrl == histpar_ctrl) {
      (void)ui::install_ctrl_callback(panel, ctrl, InitHistParaCallback, nullptr);
      continue;
    }
    if (ctrl == specpar_ctrl) {
      (void)ui::install_ctrl_callback(panel, ctrl, InitSpecParaCallback, nullptr);
      continue;
    }
    ui::CtrlCallback own = nullptr;
    void* data = nullptr;
    if (ui::get_ctrl_callback(panel, ctrl, &own, &data) == 0 && own == nullptr)
      (void)ui::install_ctrl_callback(panel, ctrl, cb, nullptr);
  }
}

void install_spar_ctrl_callbacks(int panel) {
  spar_install_ctrl_callbacks(panel, SPAR_HISTPAR, SPAR_SPECPAR, SparCtrlCallback);
}

int spar_main_value(int ctrl) {
  int v = -1;
  // A failed read also returns -1, so callers need not tell it from a main window that is not
  // loaded.
  if (meas_panel <= 0 || ui::get_ctrl_val(meas_panel, ctrl, &v) != 0) return -1;
  return v;
}
void spar_main_show(int ctrl, double v) {
  if (meas_panel > 0) PanelWriter(meas_panel).value(ctrl, v);
}
void spar_main_show_prec(int ctrl, float v) {
  if (meas_panel > 0) SetCtrlValPrec(meas_panel, ctrl, v);
}

// Writes the control's value, shows what the parameter then holds and returns that, so the caller
// can pass the accepted value on.
double spar_apply_control(int ctrl, int16_t id) {
  (void)spar_apply(id, spar_read(ctrl));
  const double stored = spar_stored(id);
  spar_show(ctrl, stored);
  return stored;
}

void spar_common_settings_switch(int ctrl) {
  // Goes through the callback of the main menu's module commands, so switch and menu share one
  // path.
  ComSetCallback(meas_bar,
                 spar_read_int(ctrl) != 0 ? MEASBAR_MODULES_COMMON : MEASBAR_MODULES_INDIVIDUAL,
                 nullptr, spar_panel);
}
void spar_synchronize() { ComSetCallback(meas_bar, MEASBAR_MODULES_SYNCHRONIZE, nullptr, spar_panel); }

}  // namespace tpxm
