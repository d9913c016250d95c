// The System Parameters panel of EVT modules: its opening and its fill. Every value comes from
// the parameter sets; the fill writes nothing and shows, hides and dims by mode group, base
// mode and the hardware-histogramming variant of the module.
#include "app/panels/evt_spar_panel.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/display/graph_axes.h"
#include "app/measure/common_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_panel.h"
#include "app/panels/stepping_vars.h"
#include "app/panels/value_format.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// Groups are the mode with its low four bits cleared. The TCSPC value is tested as a bit, so it
// matches 0x40 and 0x1040 but not 0x80 or 0x1080. The absolute-time value is compared whole.
constexpr int kGroupAbsTime = 0x20, kGroupTcspc = 0x40;
constexpr int kHardHistGroupsPos = 3;  // the ring lists 0x20, 0x40, 0x80, 0x1040, 0x1080
constexpr int kHelpTextMax = 259;
constexpr int32_t kImageHistograms = 0x20;  // HSTpar: histograms of the FIFO images

// The per-mode left positions of the auto-save ring, the display-after-each-cycle switch,
// the cycles field and the repeat switch: base mode 10, base mode 13, the others.
struct sequence_places {
  int asave, daec, cycles, repeat;
};
// The stop-on-time switch keeps its place (760) in every mode: the repeat switch moves past it.
constexpr sequence_places kPlacesFifo = {660, 760, 660, 860};
constexpr sequence_places kPlacesFifoImage = {660, 860, 760, 860};
constexpr sequence_places kPlacesOther = {660, 760, 660, 660};

PanelWriter writer() { return PanelWriter(spar_panel); }
bool is_dimmed(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_attr(spar_panel, ctrl, ui::kAttrDimmed, &v);
  return v != 0;
}
// A handle of 0 or below counts as hidden without asking the UI, and so does a failed read.
bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

double sp(int16_t id) { return sp_number(id); }
// The cast drops any fraction toward zero, so a stored 2.9 gives 2.
int sp_int(int16_t id) { return static_cast<int>(sp_number(id)); }
// A module parameter of the active module as a number.
double mp(int16_t id) { return active_module_number(id); }
// An act_mod outside the name arrays falls back to slot 0, which keeps the index in bounds.
size_t act_slot() {
  return act_mod >= 0 && act_mod < kNameSlots ? static_cast<size_t>(act_mod) : 0;
}

// The parameter ids do not name the controls they fill: the TH controls take the MP_CFD values,
// the ZC controls three MP_SYN values and MP_TAC_LH. Keep these pairs when changing a line.
void fill_module_values() {
  const PanelWriter w = writer();
  w.value(DSPAR1_CFD1_TH, mp(MP_CFD_LL));
  w.value(DSPAR1_CFD2_TH, mp(MP_CFD_LH));
  w.value(DSPAR1_CFD3_TH, mp(MP_CFD_ZC));
  w.value(DSPAR1_CFD4_TH, mp(MP_CFD_HF));
  w.value(DSPAR1_CFD1_ZC, mp(MP_SYN_ZC));
  w.value(DSPAR1_CFD2_ZC, mp(MP_SYN_HF));
  w.value(DSPAR1_CFD3_ZC, mp(MP_SYN_FQ));
  w.value(DSPAR1_CFD4_ZC, mp(MP_TAC_LH));
  w.value(DSPAR1_SYN_FD, static_cast<int>(mp(MP_SYN_FD)));
}

// The time range and its increment: two blocks of time bins of the module (TAC_ENABLE_HOLD,
// in ps); without a usable bin the increment stays as it is.
void fill_time_range() {
  writer().value(DSPAR1_TAC_R, static_cast<float>(sp(SP_TAC_R)));
  float bin = 0.0f;
  // The factor 1e-12 turns ps into seconds. With a block_length of 4096 and a bin of 100 ps the
  // increment is 2 * 4096 * 100e-12 = 8.192e-7 s. The test for bin > 0 also prevents an increment
  // of zero.
  if (TPX_get_parameter(act_mod, TAC_ENABLE_HOLD, &bin) == 0 && bin > 0.0f)
    writer().attr(DSPAR1_TAC_R, ui::kAttrIncrValue,
                  static_cast<double>(static_cast<float>(2.0 * block_length * bin * 1e-12)));
}

void fill_file_name() {
  // Outside FIFO mode this is true at once. In FIFO mode fifo_autosave 0 with autosave 1 selects
  // the *.wfx name, while fifo_autosave 1, or both at 0, selects the *.tpx name.
  const bool data_file = fifo_mode == 0 || (fifo_autosave == 0 && autosave != 0);
  const std::string& name = data_file ? spec_fname[act_slot()] : evt_tpx_name[act_slot()];
  (void)qd::create_filehistlist(kAppAttrApp, spar_panel, DSPAR1_FILE_HIST,
                                data_file ? "*.wfx" : "*.tpx");
  if (spar_controlHelp != nullptr && !spar_controlHelp->texts.empty())
    spar_controlHelp->texts[0] = name.substr(0, kHelpTextMax);
  display_short_name(spar_panel, DSPAR1_FILE_NAME, name.c_str());
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  // Both buffers start zeroed and at most size - 1 characters are copied, so a name that is too
  // long is cut but stays terminated.
  std::strncpy(path, name.c_str(), sizeof path - 1);
  std::strncpy(dir, spar_file_dir.c_str(), sizeof dir - 1);
  qd::get_dir(path, dir, nullptr);
  spar_file_dir = dir;
}

void fill_sequence(bool fifo_image) {
  const PanelWriter w = writer();
  w.value(DSPAR1_STOPT, sp_int(SP_STOPT));
  w.value(DSPAR1_REPEAT, sp_int(SP_REPEAT));
  w.value(DSPAR1_ACCUM, accumulate);
  w.value(DSPAR1_STEPS, sp_int(SP_STEPS));
  w.value(DSPAR1_DAES, sp_int(SP_DAES));
  w.value(DSPAR1_CYCLES, sp_int(SP_CYCLES));
  w.value(DSPAR1_DAEC, sp_int(SP_DAEC));
  const int asave = sp_int(SP_ASAVE);
  // The ring takes bits 0 to 3 only; the bits for saving photons share the same parameter. A
  // stored 18 shows 2 here.
  w.value(DSPAR1_ASAVE, asave & 15);
  // The flag is inverted: a set bit means photons are not saved. FIFO image mode has its own bit,
  // so a stored 18 (16 + 2) switches this off in other modes but leaves it on in image mode.
  w.value(DSPAR1_SAVE_PHOT, (asave & (fifo_image ? 32 : 16)) == 0 ? 1 : 0);
  // Stored values are 1024 times the shown ones, and dividing by 1024.0 keeps fractions: 1536
  // shows as 1.5.
  w.value(DSPAR1_PH_BUF, sp(SP_PH_BUF) / 1024.0);
  w.value(DSPAR1_DLIM, sp(SP_DLIM) / 1024.0);
  w.dim({DSPAR1_DLIM}, disk_space_limited == 0);
  display_hist_msg(0);
  w.value(DSPAR1_IMG_HIST, fifo_image && (HSTpar[0].enable & kImageHistograms) != 0 ? 1 : 0);
}

void layout_by_kind_of_mode(bool fifo_image) {
  const PanelWriter w = writer();
  const bool fifo = fifo_mode != 0;
  w.show({DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_ACCUM}, !fifo);
  w.show({DSPAR1_PH_BUF, DSPAR1_DLIM, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM_UNIT, DSPAR1_SAVE_PHOT},
         fifo);
  // These controls and the image histogram switch below exclude each other, and outside FIFO mode
  // both are hidden.
  w.show({DSPAR1_HISTPAR, DSPAR1_HIST_MSG}, fifo && !fifo_image);
  w.show({DSPAR1_IMG_HIST}, fifo && fifo_image);
  w.dim({DSPAR1_PAGE}, fifo);
}

void layout_by_variant(int group) {
  const PanelWriter w = writer();
  w.dim({DSPAR1_TAC_R, DSPAR1_TAC_OF, DSPAR1_TAC_TC, DSPAR1_ADC_RE}, group == kGroupAbsTime);
  const bool tcspc = (group & kGroupTcspc) != 0;
  if (evt_hard_hist == 0) {
    w.dim({DSPAR1_SYN_FD, DSPAR1_MULTI_PHOT}, !tcspc);
  } else {
    // Here SYN_FD is dimmed only for the EVT-121 in a group with the TCSPC bit, whereas without
    // hardware histogramming it is dimmed in groups lacking that bit.
    w.dim({DSPAR1_SYN_FD}, tcspc && evt_hard_hist == kEvt121);
    w.dim({DSPAR1_MULTI_PHOT}, true);
    // Must follow the first dim call, which enables TAC_OF for every group but 0x20. For group
    // 0x1080 that call enables it and this line dims it again.
    if (!tcspc) w.dim({DSPAR1_TAC_OF}, true);
  }
}

void layout_by_base_mode() {
  const PanelWriter w = writer();
  const sequence_places& p = meas_mode == kModeScanSyncOut ? kPlacesFifo
                             : meas_mode == kModeFifoImage ? kPlacesFifoImage
                                                           : kPlacesOther;
  w.attr(DSPAR1_ASAVE, ui::kAttrLeft, p.asave);
  w.attr(DSPAR1_DAEC, ui::kAttrLeft, p.daec);
  w.attr(DSPAR1_CYCLES, ui::kAttrLeft, p.cycles);
  w.attr(DSPAR1_REPEAT, ui::kAttrLeft, p.repeat);
  switch (meas_mode) {
    case 0:
      w.dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_DAEC, DSPAR1_CYCLES,
           DSPAR1_TRIG2},
          false);
      w.dim({DSPAR1_ACCUM}, true);
      break;
    case 1:
      w.dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_DAEC, DSPAR1_CYCLES,
           DSPAR1_ACCUM, DSPAR1_TRIG2},
          true);
      break;
    case 10:
    case 13:
      // DAES, STEPS and ACCUM are left alone here, since layout_by_kind_of_mode hides them
      // whenever fifo_mode is set.
      w.dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAEC, DSPAR1_CYCLES}, false);
      w.dim({DSPAR1_TRIG2}, true);
      break;
    // Other base modes keep whatever dimming the controls already had.
    default: break;
  }
}

}  // namespace

void adapt_evt_spar_panel(int panel) {
  // Has to come before the first fill, because fill_file_name puts the full file name into the
  // first help text and skips that when there is none.
  initialize_help_structures();
  if (no_of_active_tpx < 2) {
    PanelWriter(panel).show({DSPAR1_COM_SET, DSPAR1_SYNCHRONIZE, DSPAR1_COM_FRAME}, false);
  } else {
    // Runs the menu handler directly with the item that matches common_settings, so the new panel
    // takes on the state already chosen.
    ComSetCallback(meas_bar, common_settings != 0 ? MEASBAR_MODULES_COMMON
                                                  : MEASBAR_MODULES_INDIVIDUAL,
                   nullptr, panel);
  }
  // Positions count from 0, so deleting two items at 3 leaves 0x20, 0x40 and 0x80.
  if (mod_version < 3) PanelWriter(panel).delete_items(DSPAR1_MODE_GRP, kHardHistGroupsPos, 2);
}

// Level 0 stops after the module's own values, other levels fill the whole panel, and level 2 also
// refills the dependent panels that are visible. Nothing happens during a measurement or without a
// loaded panel.
void init_evt_spar_panel(int level) {
  const PanelWriter w = writer();
  if (measure_in_progress != 0 || spar_panel <= 0) return;
  set_panel_title(spar_panel, "System Parameters", 0);
  // level 0: the values of the active module, the file name and the trigger rings only
  fill_module_values();
  w.value(DSPAR1_TAC_OF, mp(MP_TAC_OF));
  fill_file_name();
  w.value(DSPAR1_TRIGGER, static_cast<int>(mp(MP_TRIGGER)) & 0xF);
  // The second ring uses bits 4 to 7 unshifted, so its item values are multiples of 16: a stored
  // 0x21 selects 0x20.
  w.value(DSPAR1_TRIG2, sp_int(SP_TRIGGER) & 0xF0);
  if (level == 0) return;

  const bool fifo_image = fifo_image_mode != 0;
  w.value(DSPAR1_PAGE, sp_int(SP_PAGE));
  w.value(DSPAR1_PIX_X, sp_int(SP_IMG_X));
  w.value(DSPAR1_PIX_Y, sp_int(SP_IMG_Y));
  w.dim({DSPAR1_PIX_X, DSPAR1_PIX_Y}, !fifo_image);
  w.value(DSPAR1_OFFSET, sp(SP_OFFSET));
  fill_time_range();
  w.value(DSPAR1_ADC_RE, sp_int(SP_ADC_RE));
  w.value(DSPAR1_TAC_TC, sp(SP_TAC_TC));
  const int mode = sp_int(SP_MODE);
  // Splits the stored mode: 0x4D gives group 0x40 and base mode 13.
  const int group = mode & ~15;
  w.value(DSPAR1_MULTI_PHOT, (group & kGroupTcspc) != 0 && multi_photon != 0 ? 1 : 0);
  // Pixel sizes and the offset are never visible together; evt_hard_hist decides which of them
  // shows.
  w.show({DSPAR1_PIX_X, DSPAR1_PIX_Y}, evt_hard_hist == 0);
  w.show({DSPAR1_OFFSET}, evt_hard_hist != 0);
  // Holds only for base modes that layout_by_base_mode does not handle; that call comes later and
  // sets TRIG2 again in modes 0, 1, 10 and 13.
  w.dim({DSPAR1_TRIG2}, image_mode < 0);
  w.value(DSPAR1_MODE_GRP, group);
  // The group is read back from the ring, so the sub-mode ring follows what the ring really shows,
  // which matters when adapt_evt_spar_panel has removed the stored group from it.
  int shown_group = group;
  (void)ui::get_ctrl_val(spar_panel, DSPAR1_MODE_GRP, &shown_group);
  // the sub-mode rings show the stored mode; the Absolute Time ring, which the group change
  // leaves as it was, gets it here
  if (shown_group == kGroupAbsTime) w.value(DSPAR1_MODE_AT, mode);
  (void)show_evt_mode_ring(shown_group, mode & 15);
  fill_sequence(fifo_image);
  layout_by_kind_of_mode(fifo_image);
  layout_by_variant(group);
  layout_by_base_mode();
  if ((meas_mode == kModeSing || meas_mode == kModeOsci || fifo_image) && histpar_panel > 0)
    (void)ui::hide_panel(histpar_panel);
  // The active control is noted before the file controls are dimmed and gets the focus back
  // afterwards, unless it is now dimmed itself.
  const int focus = ui::get_active_ctrl(spar_panel);
  dim_spar_file_controls();
  if (focus > 0 && !is_dimmed(focus)) w.focus(focus);
  w.value(DSPAR1_BEEP, AppAttr.misc_flags & 1);
  SetCtrlValPrec(spar_panel, DSPAR1_COL_T, static_cast<float>(sp(SP_COL_T)));
  SetCtrlValPrec(spar_panel, DSPAR1_REP_T, static_cast<float>(sp(SP_REP_T)));
  SetCtrlValPrec(spar_panel, DSPAR1_DIS_T, static_cast<float>(sp(SP_DIS_T)));
  w.dim({DSPAR1_SPECPAR}, !fifo_image);
  if (!fifo_image && specpara_panel > 0) (void)ui::hide_panel(specpara_panel);
  w.show({DSPAR1_EXPERT}, qd_flag != 0);
  // Must stay after layout_by_kind_of_mode, which enables the page control outside FIFO mode and
  // would undo this.
  if (system_status == STAT_BREAK) w.dim({DSPAR1_PAGE}, true);

  // Hidden panels are skipped. The EVT parameters panel is not refilled here; it refills itself
  // when it gets the focus.
  if (level == 2) {
    if (panel_shown(specpara_panel)) init_specpara_panel();
    if (panel_shown(histpar_panel)) init_histpara_panel(histpar_panel);
    if (panel_shown(inpconf_panel)) init_inpconf_panel();
    if (panel_shown(dev_panel)) init_dev_panel();
  }
}

}  // namespace tpxm
