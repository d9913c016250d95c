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
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr int kGroupAbsTime = 0x20, kGroupTcspc = 0x40;
constexpr int kHardHistGroupsPos = 3;  // the ring lists 0x20, 0x40, 0x80, 0x1040, 0x1080
constexpr int kSystemStatusBreak = 700;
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

void show(int ctrl, double v) { (void)ui::set_ctrl_val(spar_panel, ctrl, v); }
void show_int(int ctrl, int v) { (void)ui::set_ctrl_val(spar_panel, ctrl, v); }
void attr(int ctrl, int a, int v) { (void)ui::set_ctrl_attr(spar_panel, ctrl, a, v); }
void dim(std::initializer_list<int> ctrls, bool d) {
  for (int c : ctrls) attr(c, ui::kAttrDimmed, d ? 1 : 0);
}
void visible(std::initializer_list<int> ctrls, bool v) {
  for (int c : ctrls) attr(c, ui::kAttrVisible, v ? 1 : 0);
}
bool is_dimmed(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_attr(spar_panel, ctrl, ui::kAttrDimmed, &v);
  return v != 0;
}
bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

double sp(int16_t id) { return sp_number(id); }
int sp_int(int16_t id) { return static_cast<int>(sp_number(id)); }
// A module parameter of the active module as a number.
double mp(int16_t id) { return active_module_number(id); }
size_t act_slot() {
  return act_mod >= 0 && act_mod < kNameSlots ? static_cast<size_t>(act_mod) : 0;
}

void fill_module_values() {
  show(DSPAR1_CFD1_TH, mp(MP_CFD_LL));
  show(DSPAR1_CFD2_TH, mp(MP_CFD_LH));
  show(DSPAR1_CFD3_TH, mp(MP_CFD_ZC));
  show(DSPAR1_CFD4_TH, mp(MP_CFD_HF));
  show(DSPAR1_CFD1_ZC, mp(MP_SYN_ZC));
  show(DSPAR1_CFD2_ZC, mp(MP_SYN_HF));
  show(DSPAR1_CFD3_ZC, mp(MP_SYN_FQ));
  show(DSPAR1_CFD4_ZC, mp(MP_TAC_LH));
  show_int(DSPAR1_SYN_FD, static_cast<int>(mp(MP_SYN_FD)));
}

// The time range and its increment: two blocks of time bins of the module (TAC_ENABLE_HOLD,
// in ps); without a usable bin the increment stays as it is.
void fill_time_range() {
  show(DSPAR1_TAC_R, static_cast<float>(sp(SP_TAC_R)));
  float bin = 0.0f;
  if (TPX_get_parameter(act_mod, TAC_ENABLE_HOLD, &bin) == 0 && bin > 0.0f)
    (void)ui::set_ctrl_attr(spar_panel, DSPAR1_TAC_R, ui::kAttrIncrValue,
                            static_cast<double>(static_cast<float>(2.0 * block_length * bin * 1e-12)));
}

void fill_file_name() {
  const bool data_file = fifo_mode == 0 || (fifo_autosave == 0 && autosave != 0);
  const std::string& name = data_file ? spec_fname[act_slot()] : evt_tpx_name[act_slot()];
  (void)qd::create_filehistlist(kAppAttrApp, spar_panel, DSPAR1_FILE_HIST,
                                data_file ? "*.wfx" : "*.tpx");
  if (spar_controlHelp != nullptr && !spar_controlHelp->texts.empty())
    spar_controlHelp->texts[0] = name.substr(0, kHelpTextMax);
  display_short_name(spar_panel, DSPAR1_FILE_NAME, name.c_str());
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  std::strncpy(path, name.c_str(), sizeof path - 1);
  std::strncpy(dir, spar_file_dir.c_str(), sizeof dir - 1);
  qd::get_dir(path, dir, nullptr);
  spar_file_dir = dir;
}

void fill_sequence(bool fifo_image) {
  show_int(DSPAR1_STOPT, sp_int(SP_STOPT));
  show_int(DSPAR1_REPEAT, sp_int(SP_REPEAT));
  show_int(DSPAR1_ACCUM, accumulate);
  show_int(DSPAR1_STEPS, sp_int(SP_STEPS));
  show_int(DSPAR1_DAES, sp_int(SP_DAES));
  show_int(DSPAR1_CYCLES, sp_int(SP_CYCLES));
  show_int(DSPAR1_DAEC, sp_int(SP_DAEC));
  const int asave = sp_int(SP_ASAVE);
  show_int(DSPAR1_ASAVE, asave & 15);
  show_int(DSPAR1_SAVE_PHOT, (asave & (fifo_image ? 32 : 16)) == 0 ? 1 : 0);
  show(DSPAR1_PH_BUF, sp(SP_PH_BUF) / 1024.0);
  show(DSPAR1_DLIM, sp(SP_DLIM) / 1024.0);
  dim({DSPAR1_DLIM}, disk_space_limited == 0);
  display_hist_msg(0);
  show_int(DSPAR1_IMG_HIST, fifo_image && (HSTpar[0].enable & kImageHistograms) != 0 ? 1 : 0);
}

void layout_by_kind_of_mode(bool fifo_image) {
  const bool fifo = fifo_mode != 0;
  visible({DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_ACCUM}, !fifo);
  visible({DSPAR1_PH_BUF, DSPAR1_DLIM, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM_UNIT, DSPAR1_SAVE_PHOT}, fifo);
  visible({DSPAR1_HISTPAR, DSPAR1_HIST_MSG}, fifo && !fifo_image);
  visible({DSPAR1_IMG_HIST}, fifo && fifo_image);
  dim({DSPAR1_PAGE}, fifo);
}

void layout_by_variant(int group) {
  dim({DSPAR1_TAC_R, DSPAR1_TAC_OF, DSPAR1_TAC_TC, DSPAR1_ADC_RE}, group == kGroupAbsTime);
  const bool tcspc = (group & kGroupTcspc) != 0;
  if (evt_hard_hist == 0) {
    dim({DSPAR1_SYN_FD, DSPAR1_MULTI_PHOT}, !tcspc);
  } else {
    dim({DSPAR1_SYN_FD}, tcspc && evt_hard_hist == 121);
    dim({DSPAR1_MULTI_PHOT}, true);
    if (!tcspc) dim({DSPAR1_TAC_OF}, true);
  }
}

void layout_by_base_mode() {
  const sequence_places& p =
      meas_mode == 10 ? kPlacesFifo : meas_mode == 13 ? kPlacesFifoImage : kPlacesOther;
  attr(DSPAR1_ASAVE, ui::kAttrLeft, p.asave);
  attr(DSPAR1_DAEC, ui::kAttrLeft, p.daec);
  attr(DSPAR1_CYCLES, ui::kAttrLeft, p.cycles);
  attr(DSPAR1_REPEAT, ui::kAttrLeft, p.repeat);
  switch (meas_mode) {
    case 0:
      dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_DAEC, DSPAR1_CYCLES,
           DSPAR1_TRIG2},
          false);
      dim({DSPAR1_ACCUM}, true);
      break;
    case 1:
      dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAES, DSPAR1_STEPS, DSPAR1_DAEC, DSPAR1_CYCLES,
           DSPAR1_ACCUM, DSPAR1_TRIG2},
          true);
      break;
    case 10:
    case 13:
      dim({DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_DAEC, DSPAR1_CYCLES}, false);
      dim({DSPAR1_TRIG2}, true);
      break;
    default: break;
  }
}

}  // namespace

void adapt_evt_spar_panel(int panel) {
  initialize_help_structures();
  if (no_of_active_tpx < 2) {
    for (int c : {DSPAR1_COM_SET, DSPAR1_SYNCHRONIZE, DSPAR1_COM_FRAME})
      (void)ui::set_ctrl_attr(panel, c, ui::kAttrVisible, 0);
  } else {
    ComSetCallback(meas_bar, common_settings != 0 ? MEASBAR_MODULES_COMMON
                                                  : MEASBAR_MODULES_INDIVIDUAL,
                   nullptr, panel);
  }
  if (mod_version < 3) (void)ui::delete_list_item(panel, DSPAR1_MODE_GRP, kHardHistGroupsPos, 2);
}

void init_evt_spar_panel(int level) {
  if (measure_in_progress != 0 || spar_panel <= 0) return;
  set_panel_title(spar_panel, "System Parameters", 0);
  // level 0: the values of the active module, the file name and the trigger rings only
  fill_module_values();
  show(DSPAR1_TAC_OF, mp(MP_TAC_OF));
  fill_file_name();
  show_int(DSPAR1_TRIGGER, static_cast<int>(mp(MP_TRIGGER)) & 0xF);
  show_int(DSPAR1_TRIG2, sp_int(SP_TRIGGER) & 0xF0);
  if (level == 0) return;

  const bool fifo_image = fifo_image_mode != 0;
  show_int(DSPAR1_PAGE, sp_int(SP_PAGE));
  show_int(DSPAR1_PIX_X, sp_int(SP_IMG_X));
  show_int(DSPAR1_PIX_Y, sp_int(SP_IMG_Y));
  dim({DSPAR1_PIX_X, DSPAR1_PIX_Y}, !fifo_image);
  show(DSPAR1_OFFSET, sp(SP_OFFSET));
  fill_time_range();
  show_int(DSPAR1_ADC_RE, sp_int(SP_ADC_RE));
  show(DSPAR1_TAC_TC, sp(SP_TAC_TC));
  const int mode = sp_int(SP_MODE);
  const int group = mode & ~15;
  show_int(DSPAR1_MULTI_PHOT, (group & kGroupTcspc) != 0 && multi_photon != 0 ? 1 : 0);
  visible({DSPAR1_PIX_X, DSPAR1_PIX_Y}, evt_hard_hist == 0);
  visible({DSPAR1_OFFSET}, evt_hard_hist != 0);
  dim({DSPAR1_TRIG2}, image_mode < 0);
  show_int(DSPAR1_MODE_GRP, group);
  int shown_group = group;
  (void)ui::get_ctrl_val(spar_panel, DSPAR1_MODE_GRP, &shown_group);
  // the sub-mode rings show the stored mode; the Absolute Time ring, which the group change
  // leaves as it was, gets it here
  if (shown_group == kGroupAbsTime) show_int(DSPAR1_MODE_AT, mode);
  (void)show_evt_mode_ring(shown_group, mode & 15);
  fill_sequence(fifo_image);
  layout_by_kind_of_mode(fifo_image);
  layout_by_variant(group);
  layout_by_base_mode();
  if ((meas_mode == 0 || meas_mode == 1 || fifo_image) && histpar_panel > 0)
    (void)ui::hide_panel(histpar_panel);
  const int focus = ui::get_active_ctrl(spar_panel);
  dim_spar_file_controls();
  if (focus > 0 && !is_dimmed(focus)) (void)ui::set_active_ctrl(spar_panel, focus);
  show_int(DSPAR1_BEEP, AppAttr.misc_flags & 1);
  SetCtrlValPrec(spar_panel, DSPAR1_COL_T, static_cast<float>(sp(SP_COL_T)));
  SetCtrlValPrec(spar_panel, DSPAR1_REP_T, static_cast<float>(sp(SP_REP_T)));
  SetCtrlValPrec(spar_panel, DSPAR1_DIS_T, static_cast<float>(sp(SP_DIS_T)));
  dim({DSPAR1_SPECPAR}, !fifo_image);
  if (!fifo_image && specpara_panel > 0) (void)ui::hide_panel(specpara_panel);
  visible({DSPAR1_EXPERT}, qd_flag != 0);
  if (system_status == kSystemStatusBreak) dim({DSPAR1_PAGE}, true);

  if (level == 2) {
    if (panel_shown(specpara_panel)) init_specpara_panel();
    if (panel_shown(histpar_panel)) init_histpara_panel(histpar_panel);
    if (panel_shown(inpconf_panel)) init_inpconf_panel();
    if (panel_shown(dev_panel)) init_dev_panel();
  }
}

}  // namespace tpxm
