// The operation-mode case of the system-parameter setter.
#include "app/params/setter_case_mode.h"

#include <algorithm>
#include <cstdint>

#include "app/analysis/histogram_display.h"
#include "app/analysis/histogram_par.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/scan_time.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/setter_cases_window.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "common/limits.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

using qd::lim;

// The EVT flags this case tests in the bits above the measurement mode.
constexpr int32_t kEvtFlag40 = 0x40;
constexpr int32_t kEvtHardHist = 0x1000;


parameter_value number_of(int16_t id, double v) {
  return sp_value_of_type(parameter_type(syst_params, id), v);
}

void set_dependent_number(int16_t id, double v) { sp_set_dependent(id, number_of(id, v)); }

void set_dependent_letter(int16_t id, char c) {
  parameter_value p = number_of(id, 0);
  p.c = c;
  sp_set_dependent(id, p);
}

// read back, unsigned, low 16 bits; then stored under sp_id (result not kept).
int32_t take_low16(SetterCall& call, int16_t lib_id, int16_t sp_id) {
  const auto kept = static_cast<uint32_t>(std::max(sp_stored_int(sp_id), 0));
  const auto v = static_cast<int32_t>(sp_read_back_unsigned(lib_id, kept) & 0xFFFFu);
  sp_store_number_keeping_result(call, sp_id, v);
  return v;
}

// read back of lib_id stored under sp_id; the store's result is kept.
parameter_value read_back_and_store(SetterCall& call, int16_t lib_id, int16_t sp_id) {
  const parameter_value v = sp_read_back(lib_id, sp_id);
  sp_store(call, sp_id, v);
  return v;
}

// Collection and repeat time as the modules hold them, stored and mirrored.
void read_times(SetterCall& call, bool scan_time) {
  col_time = read_back_and_store(call, COLLECT_TIME, SP_COL_T).f;
  rep_time = read_back_and_store(call, REPEAT_TIME, SP_REP_T).f;
  sp_mirror_f32(mi::kCollectTime, col_time);
  sp_mirror_f32(mi::kRepeatTime, rep_time);
  if (scan_time) calc_scan_time();
}

void mirror_routing() {
  sp_mirror_i16(mi::kRoutingX, static_cast<int16_t>(ncx));
  sp_mirror_i16(mi::kRoutingY, static_cast<int16_t>(ncy));
}

void mirror_image_geometry() {
  mirror_routing();
  sp_mirror_i32(mi::kImgRoutX, ncx);
  sp_mirror_i32(mi::kImgRoutY, ncy);
  sp_mirror_i32(mi::kImgSizeX, img_x);
  sp_mirror_i32(mi::kImgSizeY, img_y);
}

void prepare_names(uint32_t file_no) {
  if (system_status != STAT_BREAK) prepare_spec_filename(-1, file_no);
}

// The time-window selection of the active graph window, or DI_TWIN without one, at most n.
void lower_time_window_selection(int32_t n) {
  if (active_gr != nullptr) {
    if (style3d_par* shown = active_gr->style3d; shown != nullptr && shown->twin > n)
      shown->twin = n;
  } else if (read_parameter(disp_params, DI_TWIN).i > n) {
    parameter_value v{};
    v.i = n;
    (void)set_parameter(disp_params, DI_TWIN, v);
  }
}

// The requested mode as an EVT module can run it (dither and hardware histogram follow the
// module version); nothing is stored yet.
int32_t normalised_for_evt(int32_t v) {
  if (evt_module == kEvt136) {
    evt_dither = mod_version == 3 ? kEvt136 : 0;
    if ((v & kEvtHardHist) != 0) {
      evt_hard_hist = mod_version == 3 ? kEvt136 : 0;
      if (evt_hard_hist == 0) v &= ~kEvtHardHist;
    } else {
      evt_hard_hist = 0;
    }
  }
  if (evt_hard_hist != 0) {
    // the hardware histogram runs modes 0 and 1 only, always with a flag of at least 64
    const int32_t m = lim(v & 15, 0, 1);
    v &= ~15;
    if (v < 64) v = 64;
    return v | m;
  }
  if (dspar1_module == 0) return 10;
  if ((v & ~15) != 0) return v;
  return (v == 0 || v == 1 || v == 10) ? (v | kEvtFlag40) : (kEvtFlag40 | 10);
}

// meas_mode and evt_mode from SP_MODE as stored.
void derive_mode() {
  const int32_t s = sp_stored_int(SP_MODE);
  evt_mode = evt_module != 0 ? (s & ~15) : 0;
  meas_mode = s & 15;
}

// Memory bank, detector type and enabled channels of the EVT inputs for the mode now stored.
void set_evt_inputs() {
  int32_t mb = sp_stored_int(SP_MEM_BANK);
  if (evt_hard_hist != kEvt136) {
    mb |= 4;
    set_dependent_number(SP_MEM_BANK, mb);
  }
  int32_t dt = sp_stored_int(SP_DET_TYP);
  if (evt_hard_hist != 0) {
    set_dependent_number(SP_DET_TYP, dt | 6);
  } else if ((mb & 2) != 0) {
    if (meas_mode == kModeFifoImage) {
      dt = (dt & ~4) | 2;
    } else {
      dt &= ~2;
      if ((dt & 4) != 0) dt |= 2;
    }
    set_dependent_number(SP_DET_TYP, dt);
  }
  if (act_mod < 0 || act_mod >= kModuleSlots || mod_par[act_mod] == nullptr) return;
  int32_t en = read_parameter(mod_par[act_mod], MP_CH_EN).i;
  if (evt_hard_hist != 0)
    en |= 0xC00C0;
  else
    en |= (sp_stored_int(SP_DET_TYP) & 4) != 0 ? 0x80000 : 0x200000;
  set_dependent_number(SP_CH_EN, en);
  sp_set_dependent(SP_CH_SL, read_parameter(mod_par[act_mod], MP_CH_SL));
}

// The overflow letter that forcing "N" keeps for later: the one last set through its case, or,
// when none was (a fresh program), the letter the set holds now.
char overflow_to_keep() {
  if (saved_overflow != 0 || syst_params == nullptr) return saved_overflow;
  return read_parameter(syst_params, SP_OVERFL).c;
}

// The photon-stream modes run without a stop on overflow: "N" is stored, and the letter it
// replaced is kept for the mode that leaves them.
void force_no_overflow_stop() {
  const char keep_ovfl = overflow_to_keep();
  set_dependent_letter(SP_OVERFL, 'N');
  saved_overflow = keep_ovfl;
}

// Leaving a photon-stream mode: the overflow letter it forced goes back to the one kept.
void restore_overflow() {
  const char keep_ovfl = overflow_to_keep();
  set_dependent_letter(SP_OVERFL, keep_ovfl);
  saved_overflow = keep_ovfl;
  sp_mirror_char(mi::kStopOnOvfl, keep_ovfl);
}

// Leaving a photon-stream mode that forced the stop-on-time setting: it goes back to the value
// saved on entering the mode, the times are read again, and so is the overflow letter.
void restore_stop_and_overflow(SetterCall& call) {
  const int32_t was_running = (measure_in_progress != 0 && stop_on_time != 0) ? 1 : 0;
  sp_mirror_i16(mi::kStopOnTime, static_cast<int16_t>(saved_stop_on_time));
  const int32_t keep_stop = saved_stop_on_time;
  set_dependent_number(SP_STOPT, saved_stop_on_time);
  stop_on_time = sp_stored_int(SP_STOPT);
  saved_stop_on_time = keep_stop;
  const float t = sp_stored_float(SP_COL_T);
  if (was_running != stop_on_time) sp_set_on_all_modules(COLLECT_TIME, t);
  if (t > coltime_hard_limit) stop_on_time = 0;
  (void)TPX_enable_sequencer(-1, 0);
  read_times(call, false);
  correct = 0;
  restore_overflow();
  calc_scan_time();
}

// Keeps the X and Y window records of the mode being left (image or routing), so that the next
// mode of that kind gets them back.
void save_windows(int32_t old) {
  if (image_mode != 0) {
    if (scan_rout_mode != 0 || old == 12 || fifo_image_mode != 0) {
      scan_wind_x = wind[0];
      scan_wind_y = wind[1];
      scan_wind_saved = 1;
    }
    fifo_image_mode = image_mode = scan_rout_mode = scan_mode = 0;
  } else if (scan_module != 0 || evt_module != 0 || module_116 != 0) {
    rout_wind_x = wind[0];
    rout_wind_y = wind[1];
  }
}

// The ADC rule: leaving mode 10 with many routing bits on a module without scanning falls back
// to 10 ADC bits, which the memory holds together with them.
void adc_rule(int32_t old) {
  if (old == 10 && meas_mode != kModeScanSyncOut && scan_module == 0 && no_of_adc_bits == 12 &&
      no_of_routing_bits > 6)
    no_of_adc_bits = 10;
}

// EVT library mode of the histogram and oscilloscope branches, with the routing read back.
void evt_histogram_mode(SetterCall& call) {
  const bool flag40 = (evt_mode & kEvtFlag40) != 0;
  if ((evt_mode & kEvtHardHist) != 0)
    sp_set_library_mode(flag40 ? 10 : 12);
  else
    sp_set_library_mode(flag40 ? 6 : 8);
  (void)read_back_and_store(call, ROUTING_MODE, SP_ROUT);
  bytes_per_frame = 4;
  words_per_frame = 2;
  ncx = mod_version == 3 ? 6 : evt_hard_hist == kEvt121 ? 2 : 20;
  ncy = 1;
}

// The step count cut to n, with the current step inside it.
void cut_steps(SetterCall& call, int32_t n) {
  sp_mirror_i16(mi::kSteps, static_cast<int16_t>(n));
  no_of_steps = n;
  sp_store_number_keeping_result(call, SP_STEPS, n);
  steps = lim(steps, 0, std::max(n - 1, 0));
}

void histogram_branch(SetterCall& call, int32_t old) {
  if (meas_mode == kModeFtwl) {
    meas_mode = 5;
    sp_store_number_keeping_result(call, SP_MODE, 5);
  }
  fifo_mode = 0;
  incr_page_address = 1;
  if (evt_module != 0) {
    evt_histogram_mode(call);
  } else {
    sp_set_library_mode(0);
    ncx = sp_stored_int(SP_NCX);
    if (moments_mode != 0) {
      ncy = 1;
      incr_page_address = 0;
      if (ncx > 16) {
        ncx = 16;
        sp_store_number_keeping_result(call, SP_NCX, 16);
      }
      first_file_no = 1;
    } else {
      ncy = sp_stored_int(SP_NCY);
    }
  }
  (void)allocate_phot_buffer(0);
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  mirror_routing();
  adc_rule(old);
  (void)configure_memory();
  meas_page = sp_stored_int(SP_PAGE);
  if (moments_mode == 0) {
    if (no_of_steps > max_page) cut_steps(call, max_page);
    if (int64_t{meas_page} + no_of_steps - 1 > max_page) {
      meas_page = max_page - no_of_steps + 1;
      sp_store_number(call, SP_PAGE, meas_page);
    }
  }
  prepare_names(1);
}

void oscilloscope_branch(SetterCall& call) {
  sp_reset_description_index();
  incr_page_address = 0;
  fifo_mode = 0;
  if (evt_module != 0) {
    evt_histogram_mode(call);
  } else {
    sp_set_library_mode(0);
    ncx = sp_stored_int(SP_NCX);
    ncy = sp_stored_int(SP_NCY);
  }
  (void)allocate_phot_buffer(0);
  sp_request(call, SetterRequest::kReconfigureMemory);
  mirror_routing();
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
}

void time_window_branch(SetterCall& call) {
  if (meas_mode == kModeFiwl) {
    meas_mode = 8;
    sp_store_number_keeping_result(call, SP_MODE, 8);
  }
  incr_page_address = 0;
  sp_request(call, SetterRequest::kReconfigureMemory);
  ncx = sp_stored_int(SP_NCX);
  ncy = sp_stored_int(SP_NCY);
  mirror_routing();
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  fifo_mode = 0;
  sp_set_library_mode(0);
  (void)allocate_phot_buffer(0);
  meas_page = sp_stored_int(SP_PAGE);
  int32_t n = sp_stored_int(SP_TWIN_N);
  if (was_twin_mode == 0)
    saved_time_windows = n;
  else
    was_twin_mode = 0;
  if (n > max_page) {
    n = lim(n, 1, std::max(max_page, 1));
    max_twin = n;
    sp_store_number_keeping_result(call, SP_TWIN_N, n);
    (void)update_window(2);
    lower_time_window_selection(n);
  }
  const int32_t per = max_page / std::max(n, 1);
  if (meas_page > per) {
    meas_page = per;
    const int32_t page = lim(per, 1, std::max(max_page, 1));
    sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(page));
    sp_store_number_keeping_result(call, SP_PAGE, page);
  }
  if (no_of_steps > block_length) cut_steps(call, block_length);
  prepare_names(1);
}

void routing_path(SetterCall& call) {
  incr_page_address = 0;
  meas_page = 1;
  sp_store_number_keeping_result(call, SP_PAGE, 1);
  int32_t n = sp_stored_int(SP_NCX);
  ncx = n;
  ncy = sp_stored_int(SP_NCY);
  if (meas_mode == kModeScanSyncIn || flow_mode != 0) {
    fifo_mode = 0;
  } else {
    if (fifo_mode == 0) {
      fifo_mode = sp_stored_int(SP_FIF_TYP) != 0 ? 2 : 3;
      if (module_type == kTpx112) fifo_mode = 4;
    }
    set_fifo_format();
    // the EVT flag word 32 records no ADC value in the stream modes
    if (fifo_mode == 8 && evt_mode == 32) no_of_adc_bits = 0;
    if (evt_module == 0 && n > ncx) {
      n = ncx;
      sp_store_number_keeping_result(call, SP_NCX, n);
    }
    no_of_fifo_routing_bits = find_rout_bits(fifo_mode, n, 1, 0);
  }
  mirror_routing();
  sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(meas_page));
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  (void)allocate_phot_buffer(0);
  if (fifo_mode != 0 && module_type == kTpx112) {
    sp_set_library_mode(2);
  } else if (fifo_mode != 0 && new_adc_module != 0) {
    sp_set_library_mode(1);
  } else if (evt_module != 0) {
    sp_set_library_mode((evt_mode & kEvtFlag40) != 0 ? 6 : 8);
    (void)read_back_and_store(call, ROUTING_MODE, SP_ROUT);
  } else {
    sp_set_library_mode(fifo_mode);
  }
}

void scan_path(SetterCall& call) {
  incr_page_address = 1;
  first_file_no = flow_mode == 0 ? 1 : 0;
  sp_set_library_mode(meas_mode == kModeScanSyncIn ? 2 : meas_mode == kModeScanSyncOut ? 3 : 1);
  if (scan_rout_mode != 0) {
    ncx = take_low16(call, SCAN_ROUT_X, SP_SCAN_RX);
    ncy = take_low16(call, SCAN_ROUT_Y, SP_SCAN_RY);
  } else {
    ncx = ncy = 1;
  }
  scan_x = take_low16(call, SCAN_SIZE_X, SP_SCAN_X);
  scan_y = take_low16(call, SCAN_SIZE_Y, SP_SCAN_Y);
  mirror_routing();
  sp_mirror_i32(mi::kScanRoutX, ncx);
  sp_mirror_i32(mi::kScanRoutY, ncy);
  sp_mirror_i32(mi::kScanSizeX, scan_x);
  sp_mirror_i32(mi::kScanSizeY, scan_y);
  no_of_scanning_bits = find_no_of_bits(1, scan_x, scan_y);
  // the flyback word: X in the low half, Y in the high half
  const uint32_t kept = (static_cast<uint32_t>(sp_stored_int(SP_FLB_X)) & 0xFFFFu) |
                        (static_cast<uint32_t>(sp_stored_int(SP_FLB_Y)) << 16);
  const uint32_t word = sp_read_back_unsigned(SCAN_FLYBACK, kept);
  sp_store_number(call, SP_FLB_X, word & 0xFFFFu);
  sp_store_number(call, SP_FLB_Y, static_cast<int32_t>(word) >> 16);
  if (fifo_image_module != 0)
    sp_store_keeping_result(call, SP_PIX_T, sp_read_back(PIXEL_TIME, SP_PIX_T));
}

void stream_branch(SetterCall& call) {
  fifo_mode = 0;
  bool times = true;
  if (big_mem_module != 0 &&
      ((meas_mode == kModeScanXyOut && new_adc_module != 0) || evt_module != 0)) {
    if (evt_module != 0) {
      fifo_mode = 8;
      first_file_no = 0;
      times = false;
    } else {
      fifo_mode = module_type >= kTpx184 ? 5 : 6;
      (void)TPX_enable_sequencer(-1, 0);
    }
  } else if (big_mem_module != 0) {
    if (meas_mode == kModeCflow) {
      flow_mode = 1;
    } else {
      scan_mode = 1;
      if (meas_mode != kModeScanXyOut) scan_rout_mode = 1;
    }
  } else {
    flow_mode = (meas_mode == kModeScanSyncIn && scan_module == 0) ? 1 : 0;
  }
  if (times) {
    first_file_no = 0;
    if ((scan_module == 0 && meas_mode == kModeScanSyncOut) || fifo_mode != 0) {
      (void)TPX_enable_sequencer(-1, 0);
    } else if (module_116 == 0) {
      (void)TPX_enable_sequencer(-1, 1);
    } else {
      if (module_type == kTpx116 && scan_mode != 0 && (sp_stored_int(SP_MST_CLK) & 2) != 0)
        flow_mode = 1;
      (void)TPX_enable_sequencer(-1, flow_mode != 0 ? 1 : 0);
    }
    read_times(call, true);
  }
  sp_request(call, SetterRequest::kReconfigureMemory);
  if (scan_module == 0 || fifo_mode != 0 || (flow_mode != 0 && scan_mode == 0))
    routing_path(call);
  else
    scan_path(call);

  // the stop and overflow settings of the photon-stream modes; the callers' ones stay saved
  force_no_overflow_stop();
  if (fifo_mode == 0 || fifo_stopt_possible == 0) {
    const int32_t keep_stop = saved_stop_on_time;
    const int32_t s = fifo_mode == 0 ? 1 : 0;
    set_dependent_number(SP_STOPT, s);
    stop_on_time = s;
    saved_stop_on_time = keep_stop;
  }
  sp_mirror_char(mi::kStopOnOvfl, 'N');
  sp_mirror_i16(mi::kStopOnTime, static_cast<int16_t>(stop_on_time));
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  correct = 0;
  read_times(call, true);
  prepare_names(first_file_no & 1u);
}

void camera_branch(SetterCall& call) {
  fifo_mode = 0;
  (void)allocate_phot_buffer(0);
  incr_page_address = 1;
  sp_request(call, SetterRequest::kReconfigureMemory);
  sp_set_library_mode(4);
  ncx = take_low16(call, IMG_ROUT_X, SP_IMG_RX);
  ncy = take_low16(call, IMG_ROUT_Y, SP_IMG_RY);
  img_x = take_low16(call, IMG_SIZE_X, SP_IMG_X);
  img_y = take_low16(call, IMG_SIZE_Y, SP_IMG_Y);
  mirror_image_geometry();
  no_of_image_bits = find_no_of_bits(2, img_x, img_y);
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  read_times(call, false);
  first_file_no = 1;
  prepare_names(1);
}

void fifo_image_branch(SetterCall& call) {
  fifo_image_mode = 1;
  scan_rout_mode = 1;
  sp_request(call, SetterRequest::kReconfigureMemory);
  incr_page_address = 0;
  meas_page = 1;
  sp_store_number_keeping_result(call, SP_PAGE, 1);
  if (evt_module != 0) {
    fifo_mode = 8;
    // the channel count follows from the EVT input map in the case of SP_IMG_RX
    sp_set_dependent(SP_IMG_RX, read_parameter(syst_params, SP_IMG_RX));
    ncy = 1;
    bytes_per_frame = 4;
    words_per_frame = 2;
    ov_base = evt_ov_base();
    sp_set_library_mode((evt_mode & kEvtFlag40) != 0 ? 7 : 9);
    (void)read_back_and_store(call, ROUTING_MODE, SP_ROUT);
  } else {
    fifo_mode = 9;
    (void)TPX_enable_sequencer(-1, 0);
    bytes_per_frame = 4;
    words_per_frame = 2;
    ov_base = 4096;
    sp_set_library_mode(5);
    if (MIMGpar.mcs_image_on != 0 && MCSTA_possible != 0) {
      const int k = (static_cast<int16_t>(MIMGpar.display_options) >> 1) & 3;
      set_dependent_number(SP_ROUT, sp_stored_int(SP_ROUT) | (1 << (8 + k)));
    }
  }
  int32_t n = sp_stored_int(SP_IMG_RX);
  if (n > 16) {
    n = 16;
    sp_store_number_keeping_result(call, SP_IMG_RX, 16);
  }
  ncx = n;
  ncy = 1;
  no_of_fifo_routing_bits = find_rout_bits(fifo_mode, ncx, 1, 0);
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  if (ncx > max_ncx) {
    ncx = max_ncx;
    sp_store_number_keeping_result(call, SP_IMG_RX, max_ncx);
  }
  sp_store_number_keeping_result(call, SP_IMG_RY, ncy);
  (void)allocate_phot_buffer(0);
  img_x = sp_stored_int(SP_IMG_X);
  img_y = sp_stored_int(SP_IMG_Y);
  no_of_image_bits = find_no_of_bits(3, img_x, img_y);
  if (img_x > max_imgx) {
    img_x = max_imgx;
    sp_store_number_keeping_result(call, SP_IMG_X, img_x);
  }
  if (img_y > max_imgy) {
    img_y = max_imgy;
    sp_store_number_keeping_result(call, SP_IMG_Y, img_y);
  }
  mirror_image_geometry();
  force_no_overflow_stop();
  if (fifo_stopt_possible == 0) {
    const int32_t keep_stop = saved_stop_on_time;
    set_dependent_number(SP_STOPT, 0);
    stop_on_time = 0;
    saved_stop_on_time = keep_stop;
  }
  sp_mirror_char(mi::kStopOnOvfl, 'N');
  sp_mirror_i16(mi::kStopOnTime, static_cast<int16_t>(stop_on_time));
  read_times(call, false);
  first_file_no = 1;
  prepare_names(1);
}

// Whether the finished collection of a photon-stream mode is displayed: only when an FCS, image
// or histogram window would show something.
void derive_display_data() {
  if (fifo_mode == 0) return;
  const int32_t fcs = HSTpar[0].enable;
  bool on = false;
  if (fifo_image_mode != 0) {
    on = (fcs & 0x20) != 0 || MIMGpar.mcs_image_on != 0;
  } else {
    on = (fcs & 3) != 0;
    for (int b = 1; b < kNoOfHistWindows; ++b) on = on || HSTpar[b].enable != 0;
  }
  display_data = on ? 1 : 0;
}

// The time-window count a time-window mode changed, put back on leaving it.
void restore_time_windows() {
  if (was_twin_mode == 0) return;
  if (sp_stored_int(SP_TWIN_N) != saved_time_windows) {
    parameter_value v = number_of(SP_TWIN_N, saved_time_windows);
    (void)set_parameter(syst_params, SP_TWIN_N, v);
    (void)update_window(2);
    (void)auto_set_window(2);
    lower_time_window_selection(saved_time_windows);
  }
  was_twin_mode = 0;
}

// What every mode change ends with, whichever mode it came from, in this order: image and
// stream types, EVT read-backs, window records, mirrors, stepping, the display mode, the
// memory, traces, time windows and autosave.
void common_tail(SetterCall& call, int32_t old) {
  if (fifo_image_mode != 0)
    image_mode = static_cast<int16_t>(-fifo_mode);
  else
    image_mode = (scan_mode != 0 || meas_mode == kModeCamera) ? 1 : 0;
  axio_used = (image_mode != 0 && ExtDev_data.focus_used != 0) ? 1 : 0;
  if (RSXpar.use_scanner != 0 && no_of_active_rsx != 0 && (scan_mode != 0 || fifo_image_mode != 0) &&
      meas_mode != old) {
    was_scan_measure = -1;
    (void)update_scan_history();
  }
  if (evt_module == kEvt136) {
    sp_store_keeping_result(call, SP_TAC_EH, sp_read_back(TAC_ENABLE_HOLD, SP_TAC_EH));
    const int32_t dt = sp_read_back(DETECTOR_TYPE, SP_DET_TYP).i;
    evt_dither_active = (evt_dither != 0 && (dt & 6) != 0) ? 1 : 0;
    ov_base = evt_ov_base();
    sp_store_number(call, SP_DET_TYP, dt);
    sp_mirror_i16(mi::kDetectorType, static_cast<int16_t>(dt));
  }
  if (evt_module != 0)
    fifo_type = evt_hard_hist != 0 ? 0 : 8;
  else
    fifo_type = fifo_mode;
  if (scan_module != 0 || evt_module != 0 || module_116 != 0) {
    if (image_mode != 0) {
      (void)update_window(3);
      (void)update_window(4);
      if (scan_wind_saved == 1) {
        wind[0] = scan_wind_x;
        wind[1] = scan_wind_y;
        scan_wind_saved = 0;
      }
    } else {
      wind[0] = rout_wind_x;
      wind[1] = rout_wind_y;
    }
    if (rsx_preview == 0 || fifo_image_mode != 0) {
      (void)update_window(0);
      (void)update_window(1);
    }
  }
  const int32_t d = sp_read_back(DEAD_TIME_COMP, SP_DTCOMP).i;
  sp_store_number(call, SP_DTCOMP, d);
  sp_mirror_i16(mi::kDeadTimeComp, static_cast<int16_t>(d));
  const int32_t described = evt_module != 0 ? (meas_mode | evt_mode) : meas_mode;
  sp_mirror_i16(mi::kMode, static_cast<int16_t>(described));
  sp_mirror_cycle_fields();
  const bool stepping_mode =
      meas_mode == kModeFtxy || meas_mode == kModeFtex || meas_mode == kModeFiex;
  stepping_used = (stepping_mode && sp_stored_int(SP_EXTST) != 0 &&
                   (mtrdata.use_mot != 0 || stepping_para_id != 0))
                      ? 1
                      : 0;
  if (meas_mode != kModeSing && old == 0 && read_parameter_index(syst_params, SP_OVERFL) == 2) {
    saved_overflow = 'S';
    set_dependent_letter(SP_OVERFL, 'S');
    correct = 0;
  }
  test_display_mode();
  if (call.reconfigure_memory) {
    adc_rule(old);
    (void)configure_memory();
    call.reconfigure_memory = false;  // the finish does not configure it again
  }
  update_trace_buffers();
  derive_display_data();
  x_scale_194adc = (module_type == kTpx194 && (meas_mode == kModeSing || meas_mode == kModeOsci))
                       ? static_cast<int16_t>(sp_stored_int(SP_X_AXIS))
                       : 0;
  restore_time_windows();
  if (module_116 != 0) {
    const int32_t mb = sp_read_back(MEM_BANK, SP_MEM_BANK).i;
    if (mem_bank != mb) set_dependent_number(SP_MEM_BANK, mb);
  }
  const int32_t a = sp_stored_int(SP_ASAVE);
  autosave =
      (incr_page_address != 0 || meas_mode >= kModeScanSyncIn || (D2_disp_mode == 2 && disp3d == 0))
          ? (a & 15)
          : 0;
  fifo_autosave = 0;
  if (fifo_mode != 0)
    fifo_autosave = (a & (fifo_image_mode != 0 ? 0x20 : 0x10)) == 0 ? 1 : 0;
  first_disp_point = 0;
  last_disp_point = block_length - 1;
  no_of_img_traces = 0;
}

}  // namespace

void sp_case_mode(SetterCall& call) {
  int32_t v = call.value.i;
  if (evt_module != 0) v = normalised_for_evt(v);
  call.value.i = v;
  sp_store(call, SP_MODE, call.value);
  if (call.result != 0) return;
  const int32_t old = meas_mode;
  derive_mode();

  if ((evt_mode & kEvtFlag40) != 0 || evt_hard_hist == kEvt136) set_evt_inputs();

  if (meas_mode == kModeCamera && module_type != kTpx194) {
    int32_t w = fifo_image_module != 0 ? 13 : 0;
    if (evt_module != 0) w |= kEvtFlag40;
    sp_store_number_keeping_result(call, SP_MODE, w);
    derive_mode();
  }

  sp_reset_description_index();
  moments_mode = 0;
  flow_mode = 0;
  if (old >= 9) {
    // The photon stream of the mode being left ends here: the stop and overflow cases that put
    // the settings back must not force them again for it (every branch sets fifo_mode anew).
    // Every such mode forced "N"; the stop on time only where the module cannot stop its FIFO
    // runs on time, or outside a FIFO mode.
    const bool stop_forced = fifo_stopt_possible == 0 || fifo_mode == 0;
    fifo_mode = 0;
    if (stop_forced)
      restore_stop_and_overflow(call);
    else
      restore_overflow();
  }
  if (old == 6 || old == 8) was_twin_mode = 1;
  save_windows(old);
  moments_mode = meas_mode == kModeMoments ? 1 : 0;
  if ((moments_mode != 0) != (old == 15)) {
    no_of_steps = moments_mode != 0 ? MOMpar[0].step_count : sp_stored_int(SP_STEPS);
    steps = lim(steps, 0, std::max(no_of_steps - 1, 0));
  }

  switch (meas_mode) {
    case 1: oscilloscope_branch(call); break;
    case 6:
    case 7:
    case 8: time_window_branch(call); break;
    case 9:
    case 10:
    case 11:
    case 14: stream_branch(call); break;
    case 12: camera_branch(call); break;
    case 13: fifo_image_branch(call); break;
    default: histogram_branch(call, old); break;  // 0, 2, 3, 4, 5 and 15
  }
  common_tail(call, old);
}

}  // namespace tpxm
