// Front-end, timing and stop cases of the system-parameter setter.
#include "app/params/setter_cases_front_end.h"

#include <algorithm>
#include <cstdint>

#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/scan_time.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

int32_t saved_stop_on_time = 0;
char saved_overflow = 0;
uint16_t offset_value = 0;
uint32_t evt_offset_value = 0;

namespace {

constexpr uint16_t kTpxFullScale = 65535;
constexpr uint32_t kEvtFullScale = 4294967295u;

struct ForwardedId {
  int16_t sp_id;
  int16_t mp_id;
};
constexpr std::array<ForwardedId, 10> kForwardedIds = {{
    {SP_CFD_LL, MP_CFD_LL},
    {SP_CFD_LH, MP_CFD_LH},
    {SP_CFD_ZC, MP_CFD_ZC},
    {SP_CFD_HF, MP_CFD_HF},
    {SP_SYN_ZC, MP_SYN_ZC},
    {SP_SYN_FQ, MP_SYN_FQ},
    {SP_SYN_HF, MP_SYN_HF},
    {SP_TAC_OF, MP_TAC_OF},
    {SP_TAC_LL, MP_TAC_LL},
    {SP_TAC_LH, MP_TAC_LH},
}};

// Ids applied to every module whose read-back value is written into the description.
struct AppliedId {
  int16_t sp_id;
  int16_t lib_id;
  int offset;
};
constexpr std::array<AppliedId, 3> kAppliedIds = {{
    {SP_EAL_DE, EXT_LATCH_DELAY, mi::kExtLatchDelay},
    {SP_DITH, DITHER_RANGE, mi::kDitherRange},
    {SP_INCR, COUNT_INCR, mi::kCountIncr},
}};


// The time the selected module holds for lib_id after a set; the stored time when it cannot
// be read.
float module_time(int16_t lib_id, int16_t sp_id) { return sp_read_back(lib_id, sp_id).f; }

}  // namespace

void sp_case_forward(SetterCall& call) {
  for (const ForwardedId& f : kForwardedIds)
    if (f.sp_id == call.id) sp_forward_to_active_module(call, f.mp_id, call.value, f.sp_id);
}

void sp_case_sync_divider(SetterCall& call) {
  sp_forward_to_active_module(call, MP_SYN_FD, call.value, SP_SYN_FD);
  sp_store(call, SP_ROUT, sp_read_back(ROUTING_MODE, SP_ROUT));
}

void sp_case_tac_range(SetterCall& call) {
  sp_reset_description_index();
  sp_request(call, SetterRequest::kTimePerChannel);
  sp_request(call, SetterRequest::kTimePerDivision);
  // the library takes the range in nanoseconds
  call.library_error =
      TPX_set_parameter(-1, TAC_RANGE, static_cast<float>(static_cast<double>(call.value.f) * 1e9));
  float ns = sp_stored_float(SP_TAC_R) * 1e9f;
  (void)TPX_get_parameter(act_mod, TAC_RANGE, &ns);
  const auto r = static_cast<float>(static_cast<double>(ns) / 1e9);
  sp_store_number(call, SP_TAC_R, r);
  sp_mirror_f32(mi::kTacRange, r);
}

void sp_case_tac_gain(SetterCall& call) {
  sp_reset_description_index();
  sp_request(call, SetterRequest::kTimePerChannel);
  sp_request(call, SetterRequest::kTimePerDivision);
  sp_apply_to_all_modules(call, TAC_GAIN, static_cast<float>(call.value.i), SP_TAC_G);
  sp_mirror_i16(mi::kTacGain, static_cast<int16_t>(sp_stored_int(SP_TAC_G)));
}

void sp_case_applied_i16(SetterCall& call) {
  for (const AppliedId& a : kAppliedIds) {
    if (a.sp_id != call.id) continue;
    sp_reset_description_index();
    sp_apply_to_all_modules(call, a.lib_id, static_cast<float>(call.value.i), a.sp_id);
    sp_mirror_i16(a.offset, static_cast<int16_t>(sp_stored_int(a.sp_id)));
  }
}

void sp_case_collect_time(SetterCall& call) {
  sp_reset_description_index();
  sp_store(call, SP_COL_T, call.value);
  call.library_error = TPX_set_parameter(-1, COLLECT_TIME, sp_stored_float(SP_COL_T));
  col_time = module_time(COLLECT_TIME, SP_COL_T);
  calc_scan_time();
  sp_store_number(call, SP_COL_T, col_time);
  // the module may have lengthened the repeat time to the new collection time
  rep_time = module_time(REPEAT_TIME, SP_REP_T);
  sp_store_number(call, SP_REP_T, rep_time);
  sp_mirror_f32(mi::kCollectTime, col_time);
  sp_mirror_f32(mi::kRepeatTime, rep_time);
}

void sp_case_repeat_time(SetterCall& call) {
  sp_reset_description_index();
  sp_store(call, SP_REP_T, call.value);
  call.library_error = TPX_set_parameter(-1, REPEAT_TIME, sp_stored_float(SP_REP_T));
  rep_time = module_time(REPEAT_TIME, SP_REP_T);
  sp_store_number(call, SP_REP_T, rep_time);
  sp_mirror_f32(mi::kRepeatTime, rep_time);
}

void sp_case_display_time(SetterCall& call) {
  if (fifo_mode != 0) {
    // photon streams are displayed by the program: the modules keep their display time
    sp_store(call, SP_DIS_T, call.value);
    dis_time = sp_stored_float(SP_DIS_T);
    return;
  }
  call.library_error = TPX_set_parameter(-1, DISPLAY_TIME, call.value.f);
  dis_time = module_time(DISPLAY_TIME, SP_DIS_T);
  sp_store_number(call, SP_DIS_T, dis_time);
}

void sp_case_repeat(SetterCall& call) {
  sp_store(call, SP_REPEAT, call.value);
  repeat = sp_stored_int(SP_REPEAT);
}

void sp_case_stop_on_time(SetterCall& call) {
  sp_reset_description_index();
  parameter_value v = call.value;
  if (fifo_mode != 0 && fifo_stopt_possible == 0) v.i = 0;
  sp_store(call, SP_STOPT, v);
  stop_on_time = sp_stored_int(SP_STOPT);
  if (meas_mode == kModeScanSyncIn || flow_mode != 0) {
    stop_on_time = 1;
    sp_store_number(call, SP_STOPT, 1);
  }
  call.library_error = TPX_set_parameter(-1, STOP_ON_TIME, static_cast<float>(stop_on_time));
  sp_mirror_i16(mi::kStopOnTime, static_cast<int16_t>(stop_on_time));
  saved_stop_on_time = sp_stored_int(SP_STOPT);
}

void sp_case_overflow(SetterCall& call) {
  sp_reset_description_index();
  parameter_value v = call.value;
  // stopping all modules needs more than one
  if (v.c == 'A' && no_of_active_tpx == 1) v.c = 'S';
  // a letter outside the list is refused: the case goes on with the letter the set keeps
  sp_store(call, SP_OVERFL, v);
  const int idx = read_parameter_index(syst_params, SP_OVERFL);
  correct = (idx == 2 && meas_mode == kModeSing) ? 1 : 0;
  stop_all_on_ovfl = 0;
  int s = 0;
  if (idx != 0) {
    // overflows are corrected only in the single mode; elsewhere the modules stop
    if (meas_mode != kModeSing && idx == 2) (void)set_parameter_index(syst_params, SP_OVERFL, 1);
    if (meas_mode != kModeScanSyncIn && flow_mode == 0 && fifo_mode == 0) {
      s = 1;
      stop_all_on_ovfl = idx == 3 ? 1 : 0;
    }
  }
  call.library_error = TPX_set_parameter(-1, STOP_ON_OVFL, static_cast<float>(s));
  saved_overflow = read_parameter(syst_params, SP_OVERFL).c;
  sp_mirror_char(mi::kStopOnOvfl, saved_overflow);
}

void sp_case_offset(SetterCall& call) {
  sp_reset_description_index();
  sp_store(call, SP_OFFSET, call.value);
  const double p = sp_stored_float(SP_OFFSET);
  // the stored offset is 0..100 per cent, so both products fit their widths
  if (evt_module == 0)
    offset_value = static_cast<uint16_t>(p * 0.01 * kTpxFullScale);
  else
    evt_offset_value = static_cast<uint32_t>(p * 0.01 * kEvtFullScale);
  // the description records the offset the modules are filled with: the stored one
  sp_mirror_f32(mi::kOffset, static_cast<float>(p));
}

void sp_case_dead_time_comp(SetterCall& call) {
  sp_reset_description_index();
  // flow measurements run without dead-time compensation
  const float v = flow_mode != 0 ? 0.0f : static_cast<float>(call.value.i);
  sp_apply_to_all_modules(call, DEAD_TIME_COMP, v, SP_DTCOMP);
  sp_mirror_i16(mi::kDeadTimeComp, static_cast<int16_t>(sp_stored_int(SP_DTCOMP)));
}

void sp_case_routing_word(SetterCall& call) {
  const auto word = static_cast<uint32_t>(call.value.i);
  uint32_t sent = 0;
  if (evt_module != 0) {
    sent = word & 0xF0FF;
    multi_photon = static_cast<int16_t>(word & 0x1000);
  } else {
    sent = word & 0xFF00;
  }
  sp_apply_to_all_modules(call, ROUTING_MODE, static_cast<float>(sent), SP_ROUT);
}

void sp_case_tac_enable_hold(SetterCall& call) {
  // real modules report it themselves (the operation mode and the detector type store it)
  if (hardware == 0) sp_store(call, SP_TAC_EH, call.value);
}

void sp_case_disk_limit(SetterCall& call) {
  sp_store(call, SP_DLIM, call.value);
  // 4096000 kB, the largest limit, still fits 32 bits
  disk_limit = static_cast<uint32_t>(std::max(sp_stored_int(SP_DLIM), 0)) * 1024u;
  // a whole number of 6-byte records
  disk_limit = disk_limit / 6 * 6;
  size_photon_files(call);
}

void setter_cases_front_end_reset() {
  saved_stop_on_time = 0;
  saved_overflow = 0;
  offset_value = 0;
  evt_offset_value = 0;
}

}  // namespace tpxm
