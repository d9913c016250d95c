// Applying a measurement description: each stored setting goes through the system-parameter
// setter, so every effect a changed parameter has follows as it does for the panels.
#include "app/datafiles/measure_para.h"

#include <cstring>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/meas_info.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "app/shell/program_start.h"
#include "common/limits.h"

namespace tpxm {

namespace {

MeasureParaObserver g_observer = nullptr;

// Software revisions from which files carry the groups of fields.
constexpr int kTriggerRevision = 500;   // trigger and FIFO type: at this revision and above
constexpr int kScanRevision = 500;      // scan and image group, master clock: above it
constexpr int kFcsRevision = 810;       // FCS settings: at this revision and above
constexpr uint16_t kFcsFlagsKept = 0x23;  // decay, FCS and photon-stream image

parameter_value int_value(int32_t v) {
  parameter_value p;
  std::memset(&p, 0, sizeof p);
  p.i = v;
  return p;
}

parameter_value float_value(float v) {
  parameter_value p;
  std::memset(&p, 0, sizeof p);
  p.f = v;
  return p;
}

parameter_value char_value(char v) {
  parameter_value p;
  std::memset(&p, 0, sizeof p);
  p.c = v;
  return p;
}

void set_i16(const meas_info_block* d, int16_t id, int offset) {
  (void)set_system_parameter(id, int_value(get_meas_info_i16(d, offset)));
}
void set_u16(const meas_info_block* d, int16_t id, int offset) {
  (void)set_system_parameter(id, int_value(get_meas_info_u16(d, offset)));
}
void set_i32(const meas_info_block* d, int16_t id, int offset) {
  (void)set_system_parameter(id, int_value(get_meas_info_i32(d, offset)));
}
void set_f32(const meas_info_block* d, int16_t id, int offset) {
  (void)set_system_parameter(id, float_value(get_meas_info_f32(d, offset)));
}

bool is_special_type(int type) { return family_of(type).fam_11x; }

// Replaces bit `bit` of SP_MST_CLK by the same bit of the description's master-clock word.
void set_master_clock_bit(const meas_info_block* d, int16_t bit) {
  const int32_t now = read_parameter(syst_params, SP_MST_CLK).i;
  const int32_t from = get_meas_info_i16(d, mi::kMasterClock);
  dig_flags_mask = bit;
  (void)set_system_parameter(SP_MST_CLK, int_value((now & ~bit) | (from & bit)));
}

// Row 29: the step count as the mode in force understands it.
void apply_steps(const meas_info_block* d) {
  const int32_t n = get_meas_info_u16(d, mi::kSteps);
  if (flow_mode != 0) {
    (void)set_system_parameter(SP_CYCLES, int_value(n));
    (void)set_system_parameter(SP_STEPS, int_value(1));
  } else if (moments_mode != 0) {
    no_of_steps = qd::lim(n, 8, 65535);
    MOMpar[0].step_count = no_of_steps;
    steps = qd::lim(steps, 0, no_of_steps - 1);
  } else {
    (void)set_system_parameter(SP_STEPS, int_value(n));
  }
}

// The 22 settings of scanning and images, in the order the setter expects them.
void apply_scan_group(const meas_info_block* d) {
  set_i32(d, SP_SCAN_X, mi::kScanSizeX);
  set_i32(d, SP_SCAN_Y, mi::kScanSizeY);
  set_i16(d, SP_POL_L, mi::kLinePolarity);
  set_i16(d, SP_POL_F, mi::kFramePolarity);
  set_i16(d, SP_POL_P, mi::kPixelPolarity);
  set_i16(d, SP_LDIV, mi::kLineCompression);
  set_i32(d, SP_FLB_Y, mi::kFlybackY);
  set_i32(d, SP_FLB_X, mi::kFlybackX);
  set_i32(d, SP_BORD_U, mi::kBorderUpper);
  set_i32(d, SP_BORD_L, mi::kBorderLower);
  set_f32(d, SP_PIX_T, mi::kPixelTime);
  set_i16(d, SP_PIX_CLK, mi::kPixelClock);
  set_i32(d, SP_SCAN_RX, mi::kScanRoutX);
  set_i32(d, SP_SCAN_RY, mi::kScanRoutY);
  set_i32(d, SP_EPX_DIV, mi::kExtPixclkDiv);
  set_i32(d, SP_IMG_X, mi::kImgSizeX);
  set_i32(d, SP_IMG_Y, mi::kImgSizeY);
  set_i32(d, SP_IMG_RX, mi::kImgRoutX);
  set_i32(d, SP_IMG_RY, mi::kImgRoutY);
  set_i16(d, SP_XY_GAIN, mi::kXyGain);
  set_i16(d, SP_ADC_DE, mi::kAdcSampleDelay);
  set_i16(d, SP_DET_TYP, mi::kDetectorType);
}

// The FCS window follows the description when its correlation time is one the program allows.
void apply_fcs_settings(const meas_info_block* d) {
  hst_par_block& fcs = HSTpar[kHstFcs];
  const float corr = get_meas_info_f32(d, mi::kCorrTime);
  if (corr >= min_cortime && corr <= max_cortime) {  // false for NaN
    fcs.enable = get_meas_info_u16(d, mi::kCalcFlags) & kFcsFlagsKept;
    fcs.time_par = corr;
  } else {
    fcs.enable = 3;
    fcs.time_par = 1.0f;
  }
}

}  // namespace

MeasureParaObserver set_measure_para_observer(MeasureParaObserver observer) {
  const MeasureParaObserver old = g_observer;
  g_observer = observer;
  return old;
}

void measure_para_reset() { g_observer = nullptr; }

void set_measure_para(meas_info_block* description, int16_t length, int revision) {
  if (description == nullptr) return;
  // The caller's record may be a buffer that a later link item overwrites: work on a copy.
  meas_info_block copy;
  std::memcpy(copy.bytes, description->bytes, sizeof copy.bytes);
  const meas_info_block* d = &copy;
  if (g_observer != nullptr) g_observer(copy.bytes, length, revision);
  // Before program start has made the parameter sets there is nothing to set.
  if (syst_params == nullptr) return;

  set_u16(d, SP_MODE, mi::kMode);
  set_i16(d, SP_ACCUM, mi::kAccumulate);
  set_f32(d, SP_CFD_LL, mi::kCfdLimitLow);
  set_f32(d, SP_CFD_LH, mi::kCfdLimitHigh);
  set_f32(d, SP_CFD_ZC, mi::kCfdZcLevel);
  set_f32(d, SP_CFD_HF, mi::kCfdHoldoff);
  set_f32(d, SP_SYN_ZC, mi::kSyncZcLevel);
  set_i16(d, SP_SYN_FD, mi::kSyncFreqDiv);
  set_f32(d, SP_SYN_HF, mi::kSyncHoldoff);
  set_f32(d, SP_SYN_FQ, mi::kSyncThreshold);
  set_f32(d, SP_TAC_R, mi::kTacRange);
  set_i16(d, SP_TAC_G, mi::kTacGain);
  set_f32(d, SP_TAC_OF, mi::kTacOffset);
  set_f32(d, SP_TAC_LL, mi::kTacLimitLow);
  set_f32(d, SP_TAC_LH, mi::kTacLimitHigh);
  (void)set_system_parameter(SP_ADC_RE, int_value(meas_info_adc_points(d)));
  set_i32(d, SP_ADC_ZOOM, mi::kAdcZoom);
  set_f32(d, SP_OFFSET, mi::kOffset);
  set_i16(d, SP_EAL_DE, mi::kExtLatchDelay);
  set_i16(d, SP_NCX, mi::kRoutingX);
  set_i16(d, SP_NCY, mi::kRoutingY);
  set_u16(d, SP_PAGE, mi::kFirstPage);
  set_f32(d, SP_COL_T, mi::kCollectTime);
  set_f32(d, SP_REP_T, mi::kRepeatTime);
  set_i16(d, SP_STOPT, mi::kStopOnTime);
  (void)set_system_parameter(SP_OVERFL, char_value(get_meas_info_char(d, mi::kStopOnOvfl)));
  set_i16(d, SP_DITH, mi::kDitherRange);
  set_i16(d, SP_INCR, mi::kCountIncr);
  apply_steps(d);
  set_i32(d, flow_mode != 0 ? SP_FCYCLES : SP_CYCLES, mi::kCycles);
  set_i16(d, SP_EXTST, mi::kExtStepping);
  if (!(evt_module == 0 && meas_mode == kModeScanSyncOut)) set_i16(d, SP_MEM_BANK, mi::kMemBank);
  set_i16(d, SP_DTCOMP, mi::kDeadTimeComp);

  const int desc_type = get_meas_info_u16(d, mi::kModuleType);
  const bool special = is_special_type(desc_type);
  const bool group_a = (desc_type >= kTpx164 || desc_type == kTpx112 || special) &&
                       (revision == 0 || revision >= kTriggerRevision);
  if (group_a) {
    set_i16(d, SP_TRIGGER, mi::kTrigger);
    if (module_type < kTpx172) set_i16(d, SP_FIF_TYP, mi::kFifoType);
  }
  const bool scan_files = revision == 0 || revision > kScanRevision;
  if ((module_type >= kTpx172 || special) && scan_files) apply_scan_group(d);
  if (is_special_type(module_type) && no_of_active_tpx > 1 && scan_files) set_master_clock_bit(d, 1);
  if (family_of(module_type).fam_116) set_master_clock_bit(d, 2);

  para_changed |= 1;
  const bool ext_stepping = read_parameter(syst_params, SP_EXTST).i != 0;
  if (ext_stepping || mtr_was_used != 0) {
    can_init_mtr = 1;
    if (ext_stepping) {
      parameter_value file;
      std::memset(&file, 0, sizeof file);
      if (prog_params != nullptr) file = read_parameter(prog_params, PR_MTR_FN);
      init_MTR_device(file.s);
    } else {
      init_MTR_device(nullptr);
    }
    check_all_measure_mode();
    can_init_mtr = 0;
  }
  if (revision == 0 || revision >= kFcsRevision) apply_fcs_settings(d);
}

}  // namespace tpxm
