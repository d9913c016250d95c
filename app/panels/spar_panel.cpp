// The System Parameters panel of the TPX modules: opening, filling, help tip and the refresh
// of traces and window intervals.
#include "app/panels/spar_panel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/graph_axes.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/common_settings.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/panel_locking.h"
#include "app/panels/evt_spar_controls.h"
#include "app/panels/evt_spar_panel.h"
#include "app/panels/evtpara_panel.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_controls.h"
#include "app/panels/stepping_vars.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Opens the System Parameters panel, fills it from the parameter sets and mode flags, and brings
// traces and window lengths in line with the memory geometry. InitSparCallback hands open_panel
// two functions: adapt_panel edits the loaded layout for the module kind, and fill_and_unlock
// fills and locks or unlocks it. init_spar_panel runs the fill steps in a fixed order, because
// later steps override dimming and visibility that earlier ones set. The steps write through a
// PanelWriter on spar_panel. update_traces_and_windows is separate from the fill and works on the
// shared arrays `traces` and `wind`.
std::unique_ptr<qd::control_help> spar_controlHelp;
// Chosen in adapt_tpx_panel and used by fill_geometry for both value and dimming, so it must name
// the control that is shown.
int resol_id = SPAR_ADC_RE;
int spar_mode_warning = 1;
int spar_mem_warning = 1;
std::string spar_file_dir;
std::string dev_config_dir;
int saved_hist_adc_res = 0;
int saved_fimg_adc_res = 0;
int saved_scan_x = 0, saved_scan_y = 0;
int saved_img_x = 0, saved_img_y = 0;

namespace {

namespace ui = plat::ui;

// The label position of the photons-per-file field as loaded.
int g_phot_label_top = 0, g_phot_label_left = 0;

constexpr int kHelpTextMax = 259;        // the help text's buffer holds 260 bytes
constexpr int kMomentsShift = 140;       // the moments group moves left on loading
constexpr int kSyncDividerEntry = 5;     // the divider's entry in com_ctrls
constexpr int kEachCurveTrigger = 768;   // the "Each curve" trigger condition of module_116
constexpr int kFirstTrigger3 = 256;

constexpr std::array kMomentsCtrls = {SPAR_MOM_FRAME, SPAR_MOM_TITLE, SPAR_MOM_DISP,
                                      SPAR_MOM_M0,    SPAR_MOM_M1,    SPAR_MOM_M2};
constexpr std::array kFifoCtrls = {SPAR_PH_BUF,    SPAR_DLIM,      SPAR_PHOT_F,
                                   SPAR_FIF_FNO,   SPAR_PHOT_TITLE, SPAR_PHOT_NOTE,
                                   SPAR_SAVE_PHOT, SPAR_FIF_TYP,   SPAR_HISTPAR,
                                   SPAR_HIST_MSG};
// The sequence controls the operation mode dims and enables as one group.
constexpr std::array kSequenceCtrls = {SPAR_REPEAT, SPAR_ASAVE, SPAR_DAES,
                                       SPAR_STEPS,  SPAR_CYCLES, SPAR_DAEC};

// ---- the model ----
PanelWriter writer() { return PanelWriter(spar_panel); }
// The status of the read is dropped, so v is preset to 0: a read that writes nothing counts as
// "attribute off".
int attr_int(int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(spar_panel, ctrl, attr, &v);
  return v;
}
bool is_dimmed(int ctrl) { return attr_int(ctrl, ui::kAttrDimmed) != 0; }
// An indicator only displays its value, a hot control accepts input; the value can be written by
// the program in both modes.
void set_mode(int ctrl, bool indicator) {
  writer().attr(ctrl, ui::kAttrCtrlMode, indicator ? ui::kModeIndicator : ui::kModeHot);
}
// A handle of 0 or less, or a failed attribute read, counts as not shown.
bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// ---- the parameters ----
double sp(int16_t id) { return sp_number(id); }
int sp_int(int16_t id) { return static_cast<int>(sp_number(id)); }
double mp(int16_t id) { return active_module_number(id); }

}  // namespace

// The index is checked before mod_par is read, so a negative or too large act_mod gives 0.0 just
// as an empty slot does.
double active_module_number(int16_t id) {
  if (act_mod < 0 || act_mod >= kModuleSlots || mod_par[act_mod] == nullptr) return 0.0;
  return read_parameter_number(mod_par[act_mod], id);
}

namespace {

bool fifo() { return fifo_mode != 0; }
// In this state the steps control shows max_page instead of SP_STEPS and is switched to an
// indicator.
bool flow_without_scan() { return flow_mode != 0 && scan_mode == 0; }

// The TAC range's increment: 10 ns up to 2 us, 20 ns up to 4 us, 30 ns above.
double tac_increment(float range) {
  // The largest limit is tested first. The limits are float like the argument, so a range of
  // exactly 4 us is not above 4e-6f and gets 20 ns; 3 us also gives 20 ns and 2 us gives 10 ns.
  if (range > 4e-6f) return 3e-8;
  if (range > 2e-6f) return 2e-8;
  return 1e-8;
}

// Without a help object the text is dropped, so initialize_help_structures must have run before
// the first fill. Longer names are cut to leave room for the terminator.
void set_help_text(const std::string& text) {
  if (spar_controlHelp == nullptr || spar_controlHelp->texts.empty()) return;
  spar_controlHelp->texts[0] = text.substr(0, kHelpTextMax);
}

// ---- loading ----

// The operation modes of the module: the panel file's list edited by position.
void adapt_mode_ring(int panel) {
  // Every deletion moves the entries behind it up, so positions in later calls count the already
  // shortened list. Replacements come first, while the positions are still those of the panel
  // file.
  const int c = SPAR_MODE;
  const PanelWriter w(panel);
  auto replace = [&](int pos, const char* text, int value) { w.replace_item(c, pos, text, value); };
  auto remove = [&](int pos, int count) { w.delete_items(c, pos, count); };
  if (scan_module != 0) {
    replace(7, "Scan Sync In", 9);
    replace(8, "Scan Sync Out", 10);
    if (new_adc_module != 0) replace(9, "Fifo", 11);
    if (module_type == kTpx194) {
      remove(11, 3);
    } else {
      // After entry 10 is gone, the old entries 11, 12 and 13 stand at 10, 11 and 12. So
      // remove(11, 2) takes the old 12 and 13, remove(12, 1) takes the old 13, and remove(10, 3)
      // takes all three.
      remove(10, 1);
      if (fifo_image_module != 0) {
        if (module_type != kTpx116 && module_type != kTpx118) remove(11, 2);
        if (module_type == kTpx116) remove(12, 1);
      } else {
        remove(10, 3);
      }
    }
  } else if (module_type == kTpx112Em) {
    replace(9, "Fifo", 11);
    // Deleting from the end towards the front keeps the smaller positions valid: the old entries
    // 13, then 10 and 11, then 7 and 8 disappear.
    remove(13, 1);
    remove(10, 2);
    remove(7, 2);
  } else {
    remove(9, 5);
  }
}

// Moves and enlarges controls relative to their present position, so it may run only once for each
// loaded panel; a second run would shift the moments group by another 140 and add another 40 to
// the bank frame.
void adapt_tpx_panel(int h) {
  const PanelWriter w(h);
  for (int c : kMomentsCtrls) {
    int left = 0;
    (void)ui::get_ctrl_attr(h, c, ui::kAttrLeft, &left);
    w.attr(c, ui::kAttrLeft, left - kMomentsShift);
  }
  int width = 0, label_width = 0, left = 0;
  (void)ui::get_ctrl_attr(h, SPAR_CYCLE_TIME, ui::kAttrWidth, &width);
  (void)ui::get_ctrl_attr(h, SPAR_CYCLE_TIME, ui::kAttrLabelWidth, &label_width);
  (void)ui::get_ctrl_attr(h, SPAR_CYCLE_TIME, ui::kAttrLeft, &left);
  if (width >= label_width - 10) w.attr(SPAR_CYCLE_TIME, ui::kAttrLabelLeft, left);

  // Must come before the first fill, which puts the file name into the help text.
  initialize_help_structures();

  // With fewer than two active modules there is nothing to set in common or to synchronize, so
  // these controls and the fourth overflow entry go.
  if (no_of_active_tpx < 2) {
    w.delete_items(SPAR_OVERFL, 3, 1);
    for (int c : {SPAR_COM_SET, SPAR_SYNCHRONIZE, SPAR_COM_FRAME}) w.show(c, false);
  } else {
    // Runs the menu callback with the item that matches common_settings, passing the new panel's
    // handle.
    ComSetCallback(meas_bar, common_settings != 0 ? MEASBAR_MODULES_COMMON
                                                  : MEASBAR_MODULES_INDIVIDUAL,
                   nullptr, h);
  }
  if (family_of(module_type).fam_16x) w.show(SPAR_SPECPAR, false);
  if (module_116 != 0) {
    w.show(SPAR_MEM_FRAME, false);
    int height = 0;
    (void)ui::get_ctrl_attr(h, SPAR_BANK_FRAME, ui::kAttrHeight, &height);
    w.attr(SPAR_BANK_FRAME, ui::kAttrHeight, height + 40);
    // The bank-mode switch takes the memory bank's place; the bank moves under it.
    w.attr(SPAR_MEM_BANK, ui::kAttrTop, 320);
    w.attr(SPAR_SPECPAR, ui::kAttrLeft, 620);
  } else {
    w.show(SPAR_BANK_MODE, false);
  }
  if (max_bank == 1 && module_116 == 0) w.show(SPAR_MEM_BANK, false);
  adapt_mode_ring(h);

  // The panel file holds two controls for the ADC resolution; exactly one is shown, and resol_id
  // remembers which.
  resol_id = new_adc_module != 0 ? SPAR_ADC_RE_NEW : SPAR_ADC_RE;
  w.show(SPAR_ADC_RE, resol_id == SPAR_ADC_RE);
  w.show(SPAR_ADC_RE_NEW, resol_id == SPAR_ADC_RE_NEW);
  const int divider = long_serdac != 0 ? SPAR_SYN_FD_LS : SPAR_SYN_FD;
  w.show(SPAR_SYN_FD, divider == SPAR_SYN_FD);
  w.show(SPAR_SYN_FD_LS, divider == SPAR_SYN_FD_LS);
  // The table has to name the divider that is shown, since the panel file holds two of them as
  // well.
  com_ctrls[kSyncDividerEntry] = divider;
  w.show(SPAR_DITH2, false);

  (void)DzoomCallback(h, SPAR_DZOOM, kEventZoomSetup, nullptr, 0, 0);
  (void)ui::get_ctrl_attr(h, SPAR_PHOT_F, ui::kAttrLabelTop, &g_phot_label_top);
  (void)ui::get_ctrl_attr(h, SPAR_PHOT_F, ui::kAttrLabelLeft, &g_phot_label_left);
}

void adapt_panel(int h) {
  if (evt_module == 0) {
    adapt_tpx_panel(h);
    install_spar_ctrl_callbacks(h);
  } else {
    // EVT modules have their own layout and their own set of control callbacks; none of the edits
    // above apply to them.
    adapt_evt_spar_panel(h);
    install_evt_spar_ctrl_callbacks(h);
  }
}

void fill_and_unlock() {
  // During a run init_spar_panel returns at once, but the visible flag and the lock below are
  // still set.
  init_spar_panel(2);
  // The lock switches only shown panels, so the panel counts as shown before it is switched.
  // Opened during a run it is locked like the panels shown when the run started.
  spar_visible = 1;
  enable_spar_panel(measure_in_progress != 0 ? 0 : 1);
}

// ---- the fill, step by step ----

void fill_module_values() {
  writer().value(SPAR_CFD_LL, mp(MP_CFD_LL));
  writer().attr(SPAR_CFD_LL, ui::kAttrIncrValue, tpx_x30 != 0 ? 2.0 : 1.0);
  writer().value(SPAR_CFD_LH, mp(MP_CFD_LH));
  writer().value(SPAR_CFD_ZC, mp(MP_CFD_ZC));
  writer().value(SPAR_CFD_HF, mp(MP_CFD_HF));
  writer().value(SPAR_TAC_OF, mp(MP_TAC_OF));
  // long_serdac is tested first, so the zoom matters only without it. 100/255 is about 0.39, one
  // of 255 steps over a range of 100; otherwise the step is 0.1 zoomed and 1 unzoomed.
  const double of_incr = long_serdac != 0 ? 100.0 / 255.0 : zoom_on != 0 ? 0.1 : 1.0;
  writer().attr(SPAR_TAC_OF, ui::kAttrIncrValue, of_incr);
  writer().value(SPAR_TAC_LL, mp(MP_TAC_LL));
  writer().value(SPAR_TAC_LH, mp(MP_TAC_LH));
  writer().value(SPAR_SYN_ZC, mp(MP_SYN_ZC));
  writer().value(SPAR_SYN_HF, mp(MP_SYN_HF));
  writer().value(SPAR_SYN_FQ, mp(MP_SYN_FQ));
  // The same test as in adapt_tpx_panel, so the value goes to the divider control that is shown.
  writer().value(long_serdac != 0 ? SPAR_SYN_FD_LS : SPAR_SYN_FD, static_cast<int>(mp(MP_SYN_FD)));
}

void fill_file_name() {
  // The data file name is shown outside the FIFO modes, and in them when autosave is on while
  // fifo_autosave is 0; otherwise the photon file name is shown.
  const bool data_file = !fifo() || (fifo_autosave == 0 && autosave != 0);
  // An act_mod outside the name slots falls back to slot 0 instead of indexing past the array.
  const size_t slot = act_mod >= 0 && act_mod < kNameSlots ? static_cast<size_t>(act_mod) : 0;
  const std::string& name = data_file ? spec_fname[slot] : fifo_tpx_name[slot];
  (void)qd::create_filehistlist(kAppAttrApp, spar_panel, SPAR_FILE_HIST,
                                data_file ? "*.wfx" : "*.tpx");
  // The help tip gets the name before it is shortened for the display, so the tip can show what
  // the display cuts off.
  set_help_text(name);
  display_short_name(spar_panel, SPAR_FILE_NAME, name.c_str());
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  // strncpy does not terminate a name that fills the buffer; the zeroed buffer and the limit of
  // size minus 1 keep the last byte as terminator.
  std::strncpy(path, name.c_str(), sizeof path - 1);
  std::strncpy(dir, spar_file_dir.c_str(), sizeof dir - 1);
  // dir goes in holding the previous directory and is stored back afterwards, so the old directory
  // stays if get_dir leaves it unchanged.
  qd::get_dir(path, dir, nullptr);
  spar_file_dir = dir;
}

// The three rings share one trigger word: the low four bits come from the active module's set, the
// next two groups from the system parameters. The groups are masked but not shifted, so a system
// value of 0x310 sets the second ring to 16 and the third to 768.
void fill_triggers() {
  const int trigger = sp_int(SP_TRIGGER);
  writer().value(SPAR_TRIGGER, static_cast<int>(mp(MP_TRIGGER)) & 0xF);
  writer().value(SPAR_TRIG2, trigger & 0xF0);
  writer().value(SPAR_TRIG3, trigger & 0xF00);
}

// Without big memory an active trigger in the low four bits dims the control and shows 0; the
// stored SP_ADD_SEL is not changed and appears again once the trigger is off. With big memory in a
// FIFO mode the control is left as it was.
void fill_additional_selection() {
  const int add_sel = sp_int(SP_ADD_SEL);
  if (big_mem_module == 0) {
    if (!fifo()) {
      const bool triggered = (static_cast<int>(mp(MP_TRIGGER)) & 0xF) != 0;
      writer().dim(SPAR_ADD_SEL, triggered);
      writer().value(SPAR_ADD_SEL, triggered ? 0 : add_sel);
    } else {
      writer().dim(SPAR_ADD_SEL, true);
      writer().value(SPAR_ADD_SEL, add_sel);
      if (step_visible != 0 && dev_panel > 0) {
        (void)ui::hide_panel(dev_panel);
        // Cleared together with hiding, because init_spar_panel at level 2 refills the step-device
        // panel while this flag is set.
        step_visible = 0;
      }
    }
  } else if (!fifo()) {
    writer().dim(SPAR_ADD_SEL, false);
    writer().value(SPAR_ADD_SEL, add_sel);
  }
  // Comes last so that it overrides whatever the branches above decided.
  if (module_type == kTpx194) writer().dim(SPAR_ADD_SEL, true);
}

void fill_trigger_conditions() {
  // "Each curve" belongs in the ring only without scan. The first entry tells whether it is
  // already there, so repeated fills neither insert it twice nor delete another entry.
  if (module_116 != 0) {
    ui::Value top;
    int count = 0;
    (void)ui::get_num_list_items(spar_panel, SPAR_TRIG3, &count);
    // -1 matches neither of the two known first entries, so an empty list or a first value that is
    // not an int leaves the ring unchanged.
    int top_value = -1;
    if (count > 0 && ui::get_value_from_index(spar_panel, SPAR_TRIG3, 0, &top) == 0 &&
        std::holds_alternative<int>(top))
      top_value = std::get<int>(top);
    if (scan_mode == 0 && top_value == kFirstTrigger3)
      writer().insert_item(SPAR_TRIG3, 0, "Each curve", kEachCurveTrigger);
    else if (scan_mode != 0 && top_value == kEachCurveTrigger)
      writer().delete_items(SPAR_TRIG3, 0, 1);
    // Set again because fill_triggers wrote the value before the entry list was brought up to
    // date.
    writer().value(SPAR_TRIG3, sp_int(SP_TRIGGER) & 0xF00);
  }
  // One of the two rings is shown in every branch: the third-group ring in flow modes, else the
  // second-group ring. The flow test comes first and therefore wins over the image test.
  if (flow_mode != 0) {
    writer().show(SPAR_TRIG3, true);
    writer().dim(SPAR_TRIG3, false);
    writer().show(SPAR_TRIG2, false);
  } else if (image_mode != 0) {
    writer().show(SPAR_TRIG2, true);
    writer().dim(SPAR_TRIG2, image_mode < 0);
    writer().show(SPAR_TRIG3, false);
    writer().dim(SPAR_TRIG3, true);
  } else {
    writer().show(SPAR_TRIG2, true);
    writer().show(SPAR_TRIG3, false);
    // Outside flow and image modes the ring is usable only with D2_disp_mode 2 or with
    // incr_page_address set.
    writer().dim(SPAR_TRIG2, !(D2_disp_mode == 2 || incr_page_address != 0));
  }
}

void fill_sequence_values() {
  // Only the low four bits hold the mode; modes 4 and 7 are then shown as the ring entries 5 and
  // 8.
  int mode = sp_int(SP_MODE) & 15;
  if (mode == 4) mode = 5;
  if (mode == 7) mode = 8;
  writer().value(SPAR_MODE, mode);
  writer().value(SPAR_REPEAT, sp_int(SP_REPEAT));
  writer().value(SPAR_STOPT, sp_int(SP_STOPT));
  writer().index(SPAR_OVERFL, read_parameter_index(syst_params, SP_OVERFL));
  writer().value(SPAR_ACCUM, accumulate);
  // The moments test comes before the flow test, so the step count of the moments is shown even if
  // both conditions hold.
  if (moments_mode != 0)
    writer().value(SPAR_STEPS, MOMpar[0].step_count);
  else if (flow_without_scan())
    writer().value(SPAR_STEPS, max_page);
  else
    writer().value(SPAR_STEPS, sp_int(SP_STEPS));
  if (flow_without_scan()) {
    // The time for one bank is pages times collection time: 16 pages of 0.5 s show as 8 s. In
    // moments mode the same control shows step count times repeat time under another label.
    writer().value(SPAR_CYCLE_TIME, static_cast<double>(max_page) * col_time);
    writer().label(SPAR_CYCLE_TIME, "Bank Time[s]");
    writer().show(SPAR_CYCLE_TIME, true);
  } else if (moments_mode != 0) {
    writer().value(SPAR_CYCLE_TIME, MOMpar[0].step_count * sp(SP_REP_T));
    writer().label(SPAR_CYCLE_TIME, "Cycle Time[s]");
    writer().show(SPAR_CYCLE_TIME, true);
  } else {
    writer().show(SPAR_CYCLE_TIME, false);
  }
  writer().value(SPAR_DAES, sp_int(SP_DAES));
  writer().value(SPAR_CYCLES, sp_int(SP_CYCLES));
  writer().value(SPAR_FCYCLES, sp_int(SP_FCYCLES));
  writer().value(SPAR_DAEC, sp_int(SP_DAEC));
  const int asave = sp_int(SP_ASAVE);
  // Only the text of the entry changes with the flow mode; its value stays 1, so the value written
  // next still finds it.
  writer().replace_item(SPAR_ASAVE, 1, flow_mode != 0 ? "Each bank" : "Each cycle", 1);
  writer().value(SPAR_ASAVE, asave & 15);
  // The bit has inverse meaning: set, it shows 0. The FIFO image mode uses bit 32 and the other
  // modes bit 16, so with 17 the control shows 0 normally but 1 in the FIFO image mode, and the
  // autosave ring shows 17 & 15 = 1.
  writer().value(SPAR_SAVE_PHOT, (asave & (fifo_image_mode != 0 ? 32 : 16)) == 0 ? 1 : 0);
  // Both in units of 1024, with their fraction.
  writer().value(SPAR_PH_BUF, sp(SP_PH_BUF) / 1024.0);
  writer().value(SPAR_DLIM, sp(SP_DLIM) / 1024.0);
  // With a disk-space limit the limit and the file number can be edited and the photons-per-file
  // field turns into a display; without one it is the other way round.
  const bool limited = disk_space_limited != 0;
  writer().dim({SPAR_DLIM, SPAR_FIF_FNO}, !limited);
  set_mode(SPAR_PHOT_F, limited);
  writer().attr(SPAR_PHOT_F, ui::kAttrLabelTop, g_phot_label_top);
  writer().attr(SPAR_PHOT_F, ui::kAttrLabelLeft, g_phot_label_left);
  SetPhotVal(static_cast<int32_t>(read_parameter(syst_params, SP_PHOT_F).u), SPAR_PHOT_F);
  writer().value(SPAR_FIF_FNO, sp_int(SP_FIF_FNO));
  display_hist_msg(0);
  const bool mom = moments_mode != 0;
  // The first entry carries two switches, bit 0 for the display and bit 1 for M0; the other two
  // entries use bit 0 only. Flags of 2 in the first entry thus show display off and M0 on.
  writer().value(SPAR_MOM_DISP, mom ? MOMpar[0].flags & 1 : 0);
  writer().value(SPAR_MOM_M0, mom ? (MOMpar[0].flags >> 1) & 1 : 0);
  writer().value(SPAR_MOM_M1, mom ? MOMpar[1].flags & 1 : 0);
  writer().value(SPAR_MOM_M2, mom ? MOMpar[2].flags & 1 : 0);
  for (int c : kMomentsCtrls) writer().show(c, mom);
}

// Must be called after layout_by_mode has written the default labels and hidden SPAR_FCYCLES,
// since it replaces both. The flow cycles can be edited only while accumulating.
void flow_layout() {
  writer().dim(SPAR_ACCUM, false);
  writer().show(SPAR_FCYCLES, true);
  writer().dim(SPAR_FCYCLES, accumulate == 0);
  writer().show(SPAR_REPEAT, true);
  writer().dim(SPAR_REPEAT, false);
  writer().label(SPAR_CYCLES, "Banks");
  writer().label(SPAR_DAEC, "Display each bank");
  writer().dim(SPAR_ASAVE, false);
}

// Works from general to special: the FIFO or histogram defaults, then the modes with gated times,
// then labels, then the switch on the mode. Each stage may undo parts of the one before, so the
// order must be kept.
void layout_by_mode() {
  if (!fifo()) {
    writer().show({SPAR_ASAVE, SPAR_STOPT, SPAR_REPEAT, SPAR_OVERFL, SPAR_DAEC, SPAR_DAES,
                   SPAR_STEPS, SPAR_CYCLES},
                  true);
    writer().show(SPAR_ACCUM, moments_mode == 0);
    // Shown only for this module type during scans; adapt_tpx_panel hides it for modules without
    // module_116.
    writer().show(SPAR_BANK_MODE, module_type == kTpx116 && scan_mode != 0);
    for (int c : kFifoCtrls) writer().show(c, false);
    writer().dim({SPAR_COL_T, SPAR_REP_T, SPAR_DTCOMP, SPAR_OFFSET, SPAR_NCX, SPAR_PAGE,
                  SPAR_TAC_TC, SPAR_TAC_TD},
                 false);
    writer().show(SPAR_INCR, true);
    writer().dim(SPAR_NCY, moments_mode != 0);
  } else {
    // The stop time appears in a FIFO mode only if the module supports it, and the collection time
    // below is enabled under the same condition.
    writer().show(SPAR_STOPT, fifo_stopt_possible != 0);
    if (fifo_stopt_possible != 0) writer().dim(SPAR_STOPT, false);
    writer().show({SPAR_OVERFL, SPAR_DAES, SPAR_STEPS, SPAR_ACCUM, SPAR_BANK_MODE}, false);
    for (int c : kFifoCtrls) writer().show(c, true);
    writer().dim(SPAR_FIF_TYP, !family_of(module_type).fam_16x);
    writer().value(SPAR_FIF_TYP, sp_int(SP_FIF_TYP));
    writer().dim(SPAR_COL_T, fifo_stopt_possible == 0);
    writer().dim({SPAR_REP_T, SPAR_DIS_T}, false);
    writer().dim({SPAR_DTCOMP, SPAR_OFFSET, SPAR_PAGE, SPAR_TAC_TC, SPAR_TAC_TD}, true);
    writer().show(SPAR_INCR, false);
  }
  if (!fifo()) {
    // In these modes the repeat, display and stop times and the overflow choice are dimmed again
    // after the defaults enabled some of them. The dead-time compensation stays usable only on
    // scan modules outside kModeCflow.
    const bool gated =
        meas_mode == kModeScanSyncIn || meas_mode == kModeCflow ||
        ((meas_mode == kModeScanSyncOut || meas_mode == kModeScanXyOut) && scan_module != 0);
    if (gated) {
      writer().dim({SPAR_REP_T, SPAR_DIS_T, SPAR_STOPT, SPAR_OVERFL}, true);
      writer().dim(SPAR_DTCOMP, !(scan_module != 0 && meas_mode != kModeCflow));
    } else {
      writer().dim({SPAR_COL_T, SPAR_REP_T, SPAR_DIS_T, SPAR_STOPT, SPAR_OVERFL, SPAR_DTCOMP},
                   false);
    }
  }
  // Written on every fill so that the flow-mode texts disappear after a change to another mode;
  // flow_layout puts them back below where they apply.
  writer().label(SPAR_CYCLES, "Cycles");
  writer().label(SPAR_DAEC, "Display each cycle");
  writer().show(SPAR_FCYCLES, false);
  writer().show(SPAR_ACCU_MARK, flow_mode != 0 && accumulate != 0 && flow_accu_cycles >= 2);
  // Without scan the control shows the page count, which is derived and not the editable SP_STEPS.
  set_mode(SPAR_STEPS, flow_without_scan());

  auto sequence = [](bool d) {
    for (int c : kSequenceCtrls) writer().dim(c, d);
  };
  switch (meas_mode) {
    case 0: case 2: case 3: case 5: case 6: case 8: case 15:
      sequence(false);
      writer().dim(SPAR_ACCUM, meas_mode == kModeSing);
      break;
    case 1:
      sequence(true);
      writer().dim(SPAR_ACCUM, true);
      break;
    case 9: case 10: case 11:
      // Modes 10 and 11 without scan end here: in FIFO four sequence controls are enabled,
      // otherwise the state set above stays. The code below is for mode 9 and for scans.
      if (meas_mode != kModeScanSyncIn && scan_mode == 0) {
        if (fifo()) writer().dim({SPAR_REPEAT, SPAR_ASAVE, SPAR_CYCLES, SPAR_DAEC}, false);
        break;
      }
      writer().dim({SPAR_CYCLES, SPAR_DAEC}, false);
      if (scan_mode != 0) {
        writer().dim({SPAR_STEPS, SPAR_DAES, SPAR_REPEAT}, false);
      } else {
        writer().dim({SPAR_DAES, SPAR_REPEAT}, true);
        if (flow_mode == 0) writer().dim(SPAR_STEPS, true);
      }
      writer().dim(SPAR_ACCUM, big_mem_module == 0);
      // Has to follow the dimming of SPAR_ACCUM, because flow_layout enables that control again
      // even without big memory.
      if ((scan_mode != 0 && flow_mode != 0) ||
          (meas_mode == kModeScanSyncIn && big_mem_module == 0))
        flow_layout();
      writer().dim(SPAR_ASAVE, false);
      break;
    case 12:
      sequence(false);
      writer().dim(SPAR_ACCUM, false);
      break;
    case 13:
      writer().dim({SPAR_REPEAT, SPAR_ASAVE, SPAR_CYCLES, SPAR_DAEC}, false);
      break;
    case 14:
      writer().dim({SPAR_STEPS, SPAR_CYCLES, SPAR_DAEC}, false);
      writer().dim(SPAR_DAES, true);
      flow_layout();
      writer().dim(SPAR_ASAVE, false);
      break;
    default: break;
  }
}

// Runs after layout_by_mode because the limits of the module kind take precedence over the layout
// of the mode.
void fill_module_kind() {
  if (tpx_x30 == 0) {
    writer().show({SPAR_SYN_FQ, SPAR_SYN_FQ_UNIT}, false);
  } else {
    writer().dim({SPAR_CFD_LH, SPAR_CFD_HF}, true);
    if (long_serdac != 0) writer().dim(SPAR_SYN_HF, true);
  }
  writer().value(SPAR_BEEP, AppAttr.misc_flags & 1);
  SetCtrlValPrec(spar_panel, SPAR_COL_T, static_cast<float>(sp(SP_COL_T)));
  SetCtrlValPrec(spar_panel, SPAR_REP_T, static_cast<float>(sp(SP_REP_T)));
  SetCtrlValPrec(spar_panel, SPAR_DIS_T, static_cast<float>(sp(SP_DIS_T)));
  writer().value(SPAR_DITH, sp_int(SP_DITH));
  writer().value(SPAR_MEM_BANK, sp_int(SP_MEM_BANK));
  if (module_116 == 0) {
    writer().dim(SPAR_MEM_BANK, fifo() || big_mem_module != 0);
  } else {
    // Bit 1 of the value is the bank mode: 2 gives 1, 5 gives 0.
    const int bank_mode = (sp_int(SP_MST_CLK) >> 1) & 1;
    writer().value(SPAR_BANK_MODE, bank_mode);
    const bool scan_banks = scan_mode != 0 && bank_mode != 0;
    // The bank can be chosen in histogram flow modes and kModeCflow, or when a scan uses banks;
    // otherwise it is dimmed.
    writer().dim(SPAR_MEM_BANK,
                 !((!fifo() && (flow_mode != 0 || meas_mode == kModeCflow)) || scan_banks));
    // Takes back the enabling of steps and display that layout_by_mode did for scans.
    if (scan_banks) writer().dim({SPAR_STEPS, SPAR_DAES}, true);
  }
  if ((scan_module != 0 || module_116 != 0) && module_type != kTpx194) {
    const bool off = !fifo() && scan_mode == 0;
    writer().dim(SPAR_SPECPAR, off);
    // An open special-parameter panel is hidden along with its dimmed button, or its settings
    // could still be edited.
    if (off && specpara_panel > 0) (void)ui::hide_panel(specpara_panel);
  }
}

void fill_geometry() {
  writer().value(resol_id, sp_int(SP_ADC_RE));
  if (!fifo()) {
    writer().dim({resol_id, SPAR_NCX}, false);
    writer().dim(SPAR_NCY, moments_mode != 0);
    if (histpar_panel > 0) (void)ui::hide_panel(histpar_panel);
  } else {
    // In FIFO modes the ADC resolution can be changed only for FIFO images.
    writer().dim(resol_id, fifo_image_mode == 0);
    writer().dim(SPAR_NCY, true);
  }
  writer().value(SPAR_OFFSET, sp(SP_OFFSET));
  writer().value(SPAR_EAL_DE, sp_int(SP_EAL_DE));
  // The same two controls serve image and scan pixels, so source and label must be switched
  // together.
  const bool image_pixels = meas_mode == kModeCamera || fifo_image_mode != 0;
  writer().value(SPAR_PIX_X, sp_int(image_pixels ? SP_IMG_X : SP_SCAN_X));
  writer().value(SPAR_PIX_Y, sp_int(image_pixels ? SP_IMG_Y : SP_SCAN_Y));
  writer().label(SPAR_PIX_X, image_pixels ? "Image pixels X" : "Scan pixels X");
  writer().label(SPAR_PIX_Y, image_pixels ? "Image pixels Y" : "Scan pixels Y");
  writer().show({SPAR_PIX_X, SPAR_PIX_Y}, scan_module != 0);
  if (image_mode == 0) {
    writer().dim({SPAR_PIX_X, SPAR_PIX_Y}, true);
  } else {
    writer().dim(SPAR_PIX_X, false);
    writer().dim(SPAR_PIX_Y, meas_mode == kModeCamera);
    // Routing points of an image are usable only when scans are routed, in the camera mode
    // and in FIFO modes.
    if (scan_rout_mode == 0 && meas_mode != kModeCamera && !fifo()) {
      writer().dim({SPAR_NCX, SPAR_NCY}, true);
    } else {
      writer().dim(SPAR_NCX, false);
      if (fifo()) writer().dim(SPAR_NCY, true);
    }
  }
  // In a FIFO mode without images the stored SP_NCX is shown; elsewhere the working value ncx is.
  writer().value(SPAR_NCX, fifo() && fifo_image_mode == 0 ? sp_int(SP_NCX) : ncx);
  writer().value(SPAR_NCY, ncy);
  writer().value(SPAR_PAGE, sp_int(SP_PAGE));
  const float range = static_cast<float>(sp(SP_TAC_R));
  writer().value(SPAR_TAC_R, range);
  writer().attr(SPAR_TAC_R, ui::kAttrIncrValue, tac_increment(range));
  writer().value(SPAR_TAC_G, sp_int(SP_TAC_G));
  writer().value(SPAR_TAC_TC, sp(SP_TAC_TC));
  writer().value(SPAR_TAC_TD, sp(SP_TAC_TD));
  writer().value(SPAR_INCR, sp_int(SP_INCR));
  // Placed after layout_by_mode, which enables the page in histogram modes, so that the page stays
  // dimmed in the break state.
  if (system_status == STAT_BREAK) writer().dim(SPAR_PAGE, true);
  if (long_serdac != 0) {
    if (module_type == kTpx112) {
      writer().dim(SPAR_EAL_DE, true);
      writer().show(SPAR_TPX112_NOTE, true);
      // Overrides what fill_module_kind chose for this module type: special parameters are offered
      // only in the scan-sync-out mode.
      const bool off = meas_mode != kModeScanSyncOut;
      writer().dim(SPAR_SPECPAR, off);
      if (off && specpara_panel > 0) (void)ui::hide_panel(specpara_panel);
    } else {
      writer().attr(SPAR_EAL_DE, ui::kAttrIncrValue, 10.0);
      writer().attr(SPAR_EAL_DE, ui::kAttrMaxValue, 50.0);
    }
  }
}

}  // namespace

// The old object is discarded first, so the function can run again. If creation fails the pointer
// is left empty and set_help_text does nothing. The text starts empty until fill_file_name sets
// it.
void initialize_help_structures() {
  if (spar_controlHelp != nullptr) (void)qd::ControlHelp_Discard(&spar_controlHelp);
  const int file_name = evt_module != 0 ? DSPAR1_FILE_NAME : SPAR_FILE_NAME;
  if (qd::ControlHelp_New(spar_panel > 0 ? spar_panel : 0, {file_name}, {std::string()},
                          &spar_controlHelp, 0) != 0)
    spar_controlHelp.reset();
}

void InitSparCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  // First opening only: the warnings come on again and both directories start at the user data
  // directory. The callbacks are registered before open_panel loads the file that refers to them
  // by name.
  if (spar_panel < 1) {
    spar_controlHelp.reset();
    spar_mode_warning = spar_mem_warning = 1;
    spar_file_dir = dev_config_dir = user_data_dir();
    register_spar_panel_callbacks();
  }
  saved_hist_adc_res = saved_fimg_adc_res = sp_int(SP_ADC_RE);
  saved_scan_x = sp_int(SP_SCAN_X);
  saved_scan_y = sp_int(SP_SCAN_Y);
  saved_img_x = sp_int(SP_IMG_X);
  saved_img_y = sp_int(SP_IMG_Y);
  panel_open p;
  p.handle = &spar_panel;
  p.visible = &spar_visible;
  p.file = kSparPanelFile;
  p.resource = evt_module != 0 ? DSPAR1 : SPAR;
  p.resource_name = "SPAR";
  p.slot = kSlotSpar;
  p.adapt = adapt_panel;
  p.fill = fill_and_unlock;
  (void)open_panel(p);
}

int Spar_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, true);
  // Level 1 refills this panel but leaves the special, histogram and step-device panels alone.
  if (event == ui::kEventGotFocus && qd::ControlHelp_Active(spar_controlHelp.get()) == 0)
    init_spar_panel(1);
  return 0;
}

void init_spar_panel(int level) {
  if (measure_in_progress != 0 || spar_panel <= 0) return;
  if (evt_module != 0) {
    init_evt_spar_panel(level);
    return;
  }
  set_panel_title(spar_panel, "System Parameters", 0);
  fill_module_values();
  fill_file_name();
  fill_triggers();
  fill_additional_selection();
  if (level == 0) return;

  fill_trigger_conditions();
  fill_sequence_values();
  // Dimming or hiding the active control can move the focus. It is remembered before the layout
  // changes and given back only if that control is still usable.
  const int focus = ui::get_active_ctrl(spar_panel);
  layout_by_mode();
  dim_spar_file_controls();
  if (focus > 0 && !is_dimmed(focus)) writer().focus(focus);
  fill_module_kind();
  fill_geometry();

  if (level == 2) {
    if (panel_shown(specpara_panel)) init_specpara_panel();
    if (panel_shown(histpar_panel)) init_histpara_panel(histpar_panel);
    if (step_visible != 0) init_dev_panel();
  }
}

void update_traces_and_windows(int axis, int refresh) {
  int32_t page_limit = max_page;
  if (meas_mode == kModeFit || meas_mode == kModeFiex) {
    // In these two modes a page limit counts windows of twin pages. A twin outside 8 to max_page
    // is set to max_page and read back, since the setter has the last word. With max_page 64, a
    // twin of 16 gives 4 and a twin of 100 becomes 64 and gives 1; a twin of 0 or less gives 1
    // without a division.
    int32_t twin = sp_int(SP_TWIN_N);
    if (twin > max_page || twin < 8) {
      parameter_value v{};
      v.i = max_page;
      (void)set_system_parameter(SP_TWIN_N, v);
      twin = sp_int(SP_TWIN_N);
    }
    page_limit = twin > 0 ? std::max(max_page / twin, 1) : 1;
  }
  const int32_t curve_limit = evt_module == kEvt136 ? 20 : max_curve;
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = traces[static_cast<size_t>(i)];
    t.curve = std::min(t.curve, curve_limit);
    if (!fifo()) {
      t.page = std::min(t.page, page_limit);
      // Frames are cut only where they select data, with routed scans or in the camera mode.
      if (scan_rout_mode != 0 || meas_mode == kModeCamera) t.frame = std::min(t.frame, max_frame);
    } else {
      // FIFO modes leave page and frame alone and cut the third group of the trace array instead,
      // whose traces hold two channel numbers.
      trace_2d& h = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
      h.curve = std::min(h.curve, curve_limit);
      h.cross_chan = std::min(h.cross_chan, curve_limit);
    }
    // Page, frame and curve count from 1, block numbers from 0, and the values must already be
    // cut. With offset 0, 32 blocks per page, 8 curves and scan_rout_mode 1, page 2, frame 3,
    // curve 4 gives 32 + 16 + 3 = 51; with scan_rout_mode 0 the frame term vanishes and it is 35.
    t.block_no = bank_offset + (t.page - 1) * blocks_per_page +
                 (t.frame - 1) * max_curve * scan_rout_mode + t.curve - 1;
  }

  const uint32_t adc = static_cast<uint32_t>(sp_int(SP_ADC_RE));
  switch (axis) {
    case 0:
      // The intervals are rebuilt only if the length changed. EVT modules in the FIFO image mode
      // keep the lengths of the routing axes they have.
      if (!(fifo_image_mode != 0 && evt_module != 0) && wind[0].length != uint32_t(ncx)) {
        wind[0].length = static_cast<uint32_t>(ncx);
        update_intervals(0);
      }
      break;
    case 1:
      if (!(fifo_image_mode != 0 && evt_module != 0) && wind[1].length != uint32_t(ncy)) {
        wind[1].length = static_cast<uint32_t>(ncy);
        update_intervals(1);
      }
      break;
    case 2:
      wind[kTimeAxis].length = adc;
      update_intervals(2);
      if (module_118 != 0) {
        // The gate length follows the time axis, so its intervals are renewed too.
        MOMpar[0].gate_length = adc;
        update_intervals(6);
      }
      break;
    case 3:
      // All three lengths are set before any intervals are updated, so no update sees a mix of old
      // and new lengths.
      wind[0].length = static_cast<uint32_t>(ncx);
      wind[1].length = static_cast<uint32_t>(ncy);
      wind[kTimeAxis].length = adc;
      update_intervals(2);
      update_intervals(1);
      update_intervals(0);
      break;
    default: break;
  }

  // Leaves an axis alone if its length already matches, which spares its intervals a rebuild.
  auto follow = [](int a, int32_t len) {
    if (wind[static_cast<size_t>(a)].length == static_cast<uint32_t>(len)) return;
    wind[static_cast<size_t>(a)].length = static_cast<uint32_t>(len);
    update_intervals(a);
  };
  // Done whatever `axis` says. Axes 3 and 4 take the scan size during scans, else the image size
  // in camera and FIFO image modes; in other modes they keep their lengths.
  if (scan_mode != 0) {
    follow(3, scan_x);
    follow(4, scan_y);
  } else if (meas_mode == kModeCamera || fifo_image_mode != 0) {
    follow(3, img_x);
    follow(4, img_y);
  }

  if (refresh != 0) {
    if (tpar_visible != 0) init_trace_panel();
    if (wpar_visible != 0) init_wpar_panel();
    if (dpar_visible != 0) init_dpar_panel();
    if (tpar3_visible != 0) init_trace3_panel();
  }
}

void register_spar_panel_callbacks() {
  ui::register_callback("Spar_Callback", Spar_Callback);
  ui::register_callback("SparCtrlCallback", SparCtrlCallback);
  ui::register_callback("InitEVTParaCallback", InitEVTParaCallback);
  ui::register_callback("DSpar1CtrlCallback", DSpar1CtrlCallback);
  ui::register_callback("InitInpConfCallback", InitInpConfCallback);
  register_main_panel_callbacks();
}

// Leaves spar_panel and spar_visible alone, so the first-opening part of InitSparCallback runs
// again only if the handle is below 1 as well.
void spar_panel_reset() {
  if (spar_controlHelp != nullptr) (void)qd::ControlHelp_Discard(&spar_controlHelp);
  spar_controlHelp.reset();
  resol_id = SPAR_ADC_RE;
  spar_mode_warning = spar_mem_warning = 1;
  spar_file_dir.clear();
  dev_config_dir.clear();
  saved_hist_adc_res = saved_fimg_adc_res = 0;
  saved_scan_x = saved_scan_y = saved_img_x = saved_img_y = 0;
  g_phot_label_top = g_phot_label_left = 0;
}

}  // namespace tpxm
