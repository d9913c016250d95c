// The start of a measurement: the start sequence that prepares a new run (start positions,
// photon-stream state, memory preset) and the arming tail that sets the trigger flags, arms
// every active module and resets the run timers.
#include "app/measure/start_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/meas_info.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/flow_files.h"
#include "app/measure/flow_results.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/memory_fill.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/scan_time.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/measure/stepping.h"
#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/microscope_focus.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/tpx_status.h"
#include "common/file_class.h"
#include "common/utilities.h"
#include "mtr/mtr_capi.h"
#include "platform/random/random.h"
#include "platform/threads/threads.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

int16_t measure_mode = 0;
int32_t wait_start_position = 0;
int16_t update_status = 1;
std::array<int32_t, 2> bank_was_triggered{};
int16_t rep_time_over = 0;
int32_t stop_on_overflow = 0;
int16_t wait = 0;
int16_t rate_mode = 0;
int32_t last_bank_armed = 0;
int16_t coltimer_count = 0;
float coltime = 0.0f;

namespace {

constexpr double kRatePreReadWait = 1.2;  // seconds between the two rate reads of a FIFO start


bool photon_stream_run() { return fifo_mode != 0 || (evt_module != 0 && evt_hard_hist == 0); }

// Sets `count` words of `buf` from word `from` to `value`, as far as the buffer reaches.
void set_words(std::vector<uint16_t>& buf, int64_t from, int64_t count, uint16_t value) {
  const int64_t size = static_cast<int64_t>(buf.size());
  if (from < 0 || count <= 0 || from >= size) return;
  const int64_t end = std::min(size, from + count);
  std::fill(buf.begin() + from, buf.begin() + end, value);
}

// Copies the first `count` words of `src` to word `at` of `buf`, as far as both reach.
void copy_words(std::vector<uint16_t>& buf, int64_t at, const std::vector<uint16_t>& src,
                int64_t count) {
  const int64_t size = static_cast<int64_t>(buf.size());
  count = std::min<int64_t>(count, static_cast<int64_t>(src.size()));
  if (at < 0 || count <= 0 || at >= size) return;
  count = std::min(count, size - at);
  std::copy(src.begin(), src.begin() + count, buf.begin() + at);
}

int32_t other_bank() { return mem_bank == 0 ? 1 : 0; }

void set_mem_bank(int32_t bank) {
  parameter_value v{};
  v.i = bank;
  (void)set_system_parameter(SP_MEM_BANK, v);
}

void invalidate_bank_data() {
  for_active([](int m) { bank_data_valid[m][mem_bank & 1] = 0; });
}

int64_t next_page(int64_t page) { return page + 1 >= max_page ? 0 : page + 1; }

// What a previous flow run left open is closed, the run state starts anew.
void reset_run_state() {
  for (int bank = 0; bank < 2; ++bank)
    if (flow_file_state[bank].load() != qd::kFileEmpty) (void)close_flow_file_direct(bank);
  bank_was_triggered = {};
  ovfl_time_not_read = 1;
  rep_time_over = 1;
  user_break = 0;
  was_measure = 0;
  wait_start_position = 0;
  incr_page = 1;
  correction_done = 0;
  r_count = c_count = kRedraw;
  measure_mode = static_cast<int16_t>(meas_mode);
  new_sequence = 0;
  fill_mem = 0;
  cycles = 0;
  update_status = 1;
}

int cycles_from_setup() {
  return static_cast<int>(read_parameter(syst_params, SP_CYCLES).u) - 1;
}

// The microscope focus goes to its start position first. true when the start waits in 300.
bool focus_to_start_position() {
  axio_used = (image_mode != 0 && ExtDev_data.focus_used != 0) ? 1 : 0;
  if (axio_used == 0 || ExtDev_data.focus_pos == ExtDev_data.focus_start) return false;
  cycles = cycles_from_setup();
  if (no_of_cycles < 2) return false;
  (void)axio_set_pos(ExtDev_data.focus_start);
  if (test_axio_state() == 0) return false;
  system_status = STAT_WAIT_POS;
  wait_start_position = 1;
  return true;
}

// Flow mode 2 accumulates in one bank, flow mode 1 switches banks every cycle.
void prepare_flow_mode() {
  if (flow_mode == 0) return;
  prepare_spec_var();
  if (accumulate != 0 && flow_accu_cycles >= 2) {
    flow_mode = 2;
    accu_cycles = 1;
  } else {
    flow_mode = 1;
    accu_cycles = flow_accu_cycles;
  }
  (void)TPX_enable_sequencer(-1, static_cast<int16_t>(flow_mode));
}

// The steps that remain after the running one.
void set_steps() {
  const bool single = meas_mode == kModeOsci || meas_mode == kModeCflow ||
                      (meas_mode >= kModeScanSyncIn && big_mem_module == 0) ||
                      (module_type == kTpx116 && scan_mode != 0 && flow_mode != 0);
  steps = single ? 0 : no_of_steps - 1;
}

int32_t fifo_histogram_selection() {
  if (fifo_image_mode != 0) {
    int32_t h = HSTpar[kHstFcs].enable & 32;
    if (MIMGpar.mcs_image_on != 0) h |= 32;
    return h;
  }
  return (HSTpar[kHstFcs].enable & 3) | (HSTpar[kHstFida].enable << 2) |
         (HSTpar[kHstFilda].enable << 3) | (HSTpar[kHstMcs].enable << 4) |
         (HSTpar[kHstMcsta].enable << 5);
}

// A TPX module with the master clock gives stable rates only after a second read 1.2 s
// after the first.
void pre_read_rates() {
  if (evt_module != 0 || fifo_type < 4) return;
  if (read_parameter(syst_params, SP_MTCLK).i < 1 || hardware == 0 || disp_rates != 0) return;
  for_active([](int m) {
    if (TPX_read_rates(static_cast<int16_t>(m), &rates[m]) == 0)
      (void)TPX_read_rates(static_cast<int16_t>(m), &rates[m]);
  });
  qd::QDDelay(kRatePreReadWait);
  for_active([](int m) { (void)TPX_read_rates(static_cast<int16_t>(m), &rates[m]); });
}

// The histograms the run calculates; the FIFO preparation.
void select_histograms() {
  if (fifo_mode == 0) {
    calculate_hst = (evt_module != 0 && evt_hard_hist == 0) ? 1 : 0;
    calc_hst = calculate_hst;
    return;
  }
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  FCSInfo_updated = 0;
  fifo_set_saved = 0;
  steps = 0;
  was_calc_err = 0;
  calculate_hst = fifo_histogram_selection();
  calc_hst = calculate_hst;
  pre_read_rates();
}

// The photon-stream state; the EVT analysis lock of a run that uses both TDCs.
void prepare_photon_stream() {
  if (!photon_stream_run()) return;
  reset_fifo_state();
  no_diff_lists_files =
      (fifo_mode == 0 || (fifo_autosave == 0 && evt_module != 0 && fifo_image_mode != 0)) ? 1 : 0;
  if (evt_module != 0 && evt_hard_hist == 0) {
    if (evt_thread_lock != 0) discard_evt_lock();
    if (evt_thread_lock == 0 && mem_bank == 6 && fifo_mode != 0 && fifo_autosave != 0) {
      int handle = 0;
      if (plat::threads::lock_new(&handle) == plat::threads::kOk) evt_thread_lock = handle;
    }
  }
  if (log_fifo != 0) open_log_files();
}

// The stepping device at its start value. -1 when the start is refused, 1 when it waits in
// 300 for the motor, 0 to go on.
int stepping_to_start_position() {
  if (stepping_used == 0) return 0;
  const float w = read_parameter(syst_params, SP_WL_STA).f;
  if (stepping_para_id != 0) {
    if (step_motor != nullptr) step_motor->position = w;
    parameter_value v{};
    v.f = w;
    (void)set_system_parameter(stepping_para_id, v);
    update_step_para_ctrls(w);
  }
  if (use_monochr == 0) return 0;
  float position = MTR_UNKNOWN_POSITION;
  (void)MTR_get_position(static_cast<int16_t>(use_motor), &position);
  if (step_motor != nullptr) step_motor->position = position;
  if (position == MTR_UNKNOWN_POSITION) {
    (void)error("E_NOT_CAL");
    return -1;
  }
  if (std::fabs(w - position) <= std::fabs(step_increment / 10.0f)) return 0;
  if (start_stepping(2) < 0) return -1;
  if (step_status == 0) return 0;
  // As with the focus, the cycles tell the position check that it is the start that waits.
  cycles = cycles_from_setup();
  system_status = STAT_WAIT_POS;
  wait_start_position = 1;
  return 1;
}

// Cycles of the FIFO, sequence and page-stepping runs.
void set_cycles() {
  if (!(meas_mode >= kModeScanSyncIn || fifo_mode != 0 || D2_disp_mode == 2 ||
        incr_page_address != 0))
    return;
  cycles = cycles_from_setup();
  if (meas_mode >= kModeScanSyncIn && disp3d != 0)
    for (auto& d : data3D_generated) d[mem_bank & 1] = 0;
}

// The time-interval traces start from zeroed page buffers and blocks. 1 when they are ready
// (or the display shows none); 0 when the page buffers cannot be had or a page cannot be
// filled, either failure reported.
int16_t prepare_time_interval(FillState& fill) {
  if (D2_disp_mode != 2) return 1;
  const size_t words = static_cast<size_t>(std::max(0, max_curve)) *
                       static_cast<size_t>(std::max(0, block_length));
  bool allocated = true;
  for_active([&](int m) {
    if (!allocated) return;
    try {
      page_buf[m].assign(words, 0);
    } catch (const std::bad_alloc&) {
      std::vector<uint16_t>().swap(page_buf[m]);
      allocated = false;
    }
  });
  if (!allocated) {
    (void)error("NOT_ALLOC", "page_buf");
    return 0;
  }
  i_page = (meas_page - 1) * max_twin;
  const int64_t b0 = int64_t{bank_offset} + int64_t{i_page} * max_curve;
  data3d.assign(static_cast<size_t>(std::max(0, block_length)), 0);
  const int64_t n = hardware != 0 ? int64_t{steps} + 1 : block_length;
  for_active([&](int m) {
    for (int64_t b = b0; b < b0 + int64_t{max_curve} * max_twin; ++b)
      copy_words(tpx_buf[m], b * block_length, data3d, n);
  });
  if (hardware == 0) return 1;
  (void)TPX_set_page(-1, static_cast<int16_t>(i_page));
  for (int32_t p = i_page; p < i_page + max_twin; ++p) {
    int16_t r = fill_page(fill, p);
    if (r == 0) r = wait_for_fill(fill);
    if (r < 0) return run_error(r);
  }
  return 1;
}

// Every active decay trace gets its simulation phase.
void set_simulation_phases() {
  if (hardware != 0 || disp3d != 0) return;
  int32_t count = 0;
  for (int i = 0; i < kDecayTraces && count < no_of_active_traces; ++i) {
    trace = &traces[i];
    if (trace->active == 0) continue;
    trace->sim_pos = static_cast<int16_t>(plat::random::next() % 500);
    ++count;
    if ((no_of_steps != 0 && trace->page == meas_page) || meas_mode == kModeScanSyncOut)
      trace->sim_valid = D2_disp_mode == 2 ? 1 : 0;
  }
}

// FIFO images start from the offset value and without MCS images; moment runs by time
// gates get their gates.
void prepare_images_and_gates() {
  if (fifo_image_mode != 0) {
    for_active([](int m) {
      set_words(tpx_buf[m], 0, page_length, offset_value);
      const std::lock_guard<std::mutex> hold(fcs_result_lock);  // the MCS images' lock
      auto& channels = mcs_img_buffer[m];
      for (size_t r = 0; r < channels.size() && static_cast<int>(r) < max_fifo_rchan; ++r)
        std::vector<uint16_t>().swap(channels[r]);
    });
    return;
  }
  if (moments_mode != 0 && (MOMpar[0].flags & 2) != 0)
    for_active([](int m) {
      (void)TPX_prepare_time_gates(static_cast<int16_t>(m), MOMpar[0].gate_count,
                                   static_cast<int16_t>(ncx),
                                   reinterpret_cast<int32_t*>(&MOMpar[0].gate_points[0][0]), 1);
    });
}

int64_t page_word(int64_t page) { return int64_t{bank_offset} * block_length + page * page_length; }

// An EVT histogram run counts into the program's image of the memory.
void clear_evt_image() {
  if (evt_module == 0 || fifo_mode != 0) return;
  act_page = meas_page - 1;
  for_active([](int m) {
    set_words(tpx_buf[m], page_word(act_page), int64_t{no_of_steps} * page_length, 0);
  });
}

// The pages of a page-stepping run, in one call or page by page.
int16_t fill_stepped_pages(FillState& fill) {
  (void)TPX_set_page(-1, static_cast<int16_t>(meas_page - 1));
  int16_t r = 0;
  if (steps == max_page - 1 || evt_hard_hist == kEvt136) {
    r = fill_all(fill);
  } else {
    int64_t page = meas_page - 1;
    for (int32_t n = 0; n <= steps && r == 0; ++n) {
      r = fill_page(fill, static_cast<int32_t>(page));
      page = next_page(page);
      if (r == 0) r = wait_for_fill(fill);
    }
  }
  act_page = meas_page - 1;
  return r;
}

// Flow mode: both banks are cleared when further cycles follow; the run starts on the
// bank it was set to.
int16_t fill_flow_banks(FillState& fill) {
  int16_t r = fill_page(fill, -1);
  if (autosave == 1) create_flow_file_thread(mem_bank);
  invalidate_bank_data();
  if (cycles == 0) return r;
  if (r < 0) return r;
  if ((r = wait_for_fill(fill)) < 0) return r;
  set_mem_bank(other_bank());
  mark_used_blocks(1);
  flow_m_info_no[mem_bank & 1] = cur_meas_info_no;
  r = fill_page(fill, -1);
  invalidate_bank_data();
  if (r == 0) {
    const int16_t w = wait_for_fill(fill);
    if (w < 0) {
      set_mem_bank(other_bank());
      return w;
    }
  }
  set_mem_bank(other_bank());
  return r;
}

// The module memory before the run, hardware.
int16_t preset_module_memory(FillState& fill) {
  int16_t r = 0;
  if (no_of_steps != 0 && incr_page_address != 0 && flow_mode == 0 &&
      (evt_module == 0 || evt_hard_hist != 0)) {
    r = fill_stepped_pages(fill);
  } else if (D2_disp_mode != 2 && fifo_mode == 0) {
    (void)TPX_set_page(-1, static_cast<int16_t>(meas_page - 1));
    if (flow_mode != 0) {
      r = fill_flow_banks(fill);
    } else if (evt_module == 0 || evt_hard_hist != 0) {
      r = evt_module != 0 ? fill_all(fill) : fill_page(fill, meas_page - 1);
      if (moments_mode != 0) {
        (void)TPX_clear_mom_memory(-1);
        (void)TPX_set_page(-1, static_cast<int16_t>(act_page));
      }
    }
  }
  if (r < 0) return run_error(r);
  if ((r = wait_for_fill(fill)) < 0) return run_error(r);
  return 1;
}

// The program's image of the memory, simulation.
void preset_memory_image() {
  if (flow_mode != 0 && autosave == 1) create_flow_file_thread(mem_bank);
  if (no_of_steps == 0 || incr_page_address == 0) return;
  if (can_use_binfo != 0) {
    data3d.assign(static_cast<size_t>(std::max(0, block_length)), offset_value);
    // The pages wrap inside the bank in use.
    int64_t b = int64_t{bank_offset} + int64_t{blocks_per_page} * (meas_page - 1);
    for (int32_t p = 0; p <= steps; ++p) {
      for (int32_t k = 0; k < blocks_per_page; ++k, ++b)
        for_active([&](int m) {
          auto& generated = m_curve3D_generated[m];
          if (b >= 0 && b < static_cast<int64_t>(generated.size())) generated[b] = 1;
          copy_words(tpx_buf[m], b * block_length, data3d, block_length);
        });
      if (b >= int64_t{bank_offset} + blocks_per_bank) b = bank_offset;
    }
    return;
  }
  for_active([](int m) {
    set_words(tpx_buf[m], page_word(meas_page - 1), (int64_t{steps} + 1) * page_length,
              offset_value);
  });
}

// The memory of the step broken off with the interrupt key is cleared again, unless the
// modules were only paused.
int16_t refill_after_break(FillState& fill) {
  if (user_break == 0) return 1;
  bool paused = false;
  for_active([&](int m) { paused = paused || collection_paused[m] > 0; });
  int16_t r = 0;
  if (!paused) {
    int64_t b = bank_offset;
    if (incr_page_address == 0) {
      if (D2_disp_mode == 2) {
        r = fill_page(fill, i_page);
        b += int64_t{i_page} * max_curve;
        set_page_used(i_page, i_page + max_twin, kCodeMeasured, -1, mem_bank);
        set_block_used(static_cast<int>(b), static_cast<int>(b + int64_t{max_curve} * max_twin),
                       kCodeMeasured, -1);
      } else {
        r = fill_page(fill, meas_page - 1);
        b += int64_t{meas_page - 1} * blocks_per_page;
        set_page_used(meas_page - 1, meas_page, kCodeMeasured, -1, mem_bank);
        set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_page), kCodeMeasured,
                       -1);
      }
    } else if (fill_mem != 0) {
      (void)TPX_set_page(-1, static_cast<int16_t>(meas_page - 1));
      if (steps == no_of_steps && steps > 0) --steps;
      if (steps == max_page - 1 || evt_hard_hist == kEvt136) {
        r = fill_all(fill);
        set_page_used(0, max_page, kCodeMeasured, -1, mem_bank);
        set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_bank), kCodeMeasured,
                       -1);
      } else {
        act_page = meas_page - 1;
        b += int64_t{act_page} * blocks_per_page;
        for (int32_t n = 0; n <= steps; ++n) {
          r = fill_page(fill, act_page);
          if (r == 0) r = wait_for_fill(fill);
          if (r < 0) break;
          set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_page), kCodeMeasured,
                         -1);
          set_page_used(act_page, act_page + 1, kCodeMeasured, -1, mem_bank);
          if (++act_page >= max_page) {
            act_page = 0;
            b = bank_offset;
          } else {
            b += blocks_per_page;
          }
        }
        act_page = meas_page - 1;
      }
    }
  }
  if (r < 0) return run_error(r);
  if ((r = wait_for_fill(fill)) < 0) return run_error(r);
  user_break = 0;
  return 1;
}

// The display accumulators of a photon-stream run start from zero.
void clear_display_accumulators() {
  if (!photon_stream_run()) return;
  if (((HSTpar[kHstFcs].enable & 1) != 0 && fifo_image_mode == 0) || fifo_mode == 0 ||
      (evt_module != 0 && fifo_image_mode == 0)) {
    const size_t n = evt_mode == 32 ? 1 : static_cast<size_t>(std::max(0, block_length));
    const size_t words = static_cast<size_t>(std::max(0, max_curve)) * (n + 2);
    const size_t have = disp_buf_size / sizeof(uint32_t);
    for_active([&](int m) {
      if (m < kModuleSlots && fifo_disp_buffer[m] != nullptr)
        std::fill_n(fifo_disp_buffer[m], std::min(words, have), 0u);
    });
  }
  calc_max_ph_read();
}

// The trigger flags from the trigger settings of the active modules.
void set_trigger_flags() {
  test_trigger = 0;
  last_bank_armed = 0;
  uint16_t t = 0;
  for_active([&](int m) {
    if (mod_par[m] != nullptr) t |= static_cast<uint16_t>(read_parameter(mod_par[m], MP_TRIGGER).i);
  });
  if ((t & 0xF) != 0) {
    test_trigger = 1;
    trigger_on = 1;
  } else {
    trigger_on = 0;
  }
  trigger_each_start = 1;
  if (flow_mode != 0) {
    if (module_type == kTpx116 && scan_mode != 0) t &= static_cast<uint16_t>(~0x200u);
    if ((t & 0xF00) == 0x300) test_trigger = 0;
    if (flow_mode == 1 && repeat == 0) test_trigger = 0;
    trigger_each_start = (t & 0xF00) == 0x100 ? 1 : 0;
  } else if (D2_disp_mode == 2 || incr_page_address != 0) {
    trigger_each_start = (t & 0xF0) == 0 ? 1 : 0;
  }
}

// In hardware: paused modules are restarted, the others started.
int16_t arm_hardware() {
  if (scan_mode != 0 && meas_mode == kModeScanSyncIn)
    (void)tpx::TPX_get_col_timer_count(act_mod, &coltimer_count);
  bool failed = false;
  for (int m = 0; m < kModuleSlots && !failed; ++m) {
    if (mod_active[m] == 0) continue;
    const auto mod = static_cast<int16_t>(m);
    int16_t r = 0;
    if (collection_paused[m] > 0) {
      (void)TPX_get_time_from_start(mod, &stime);
      dtime = old_time = stime;
      r = TPX_restart_measurement(mod);
      if (r >= 0) collection_paused[m] = 0;
    } else {
      ovfl_time = dtime = old_time = 0.0f;
      r = TPX_start_measurement(mod);
    }
    if (r < 0) {
      (void)manage_tpx_error(r);
      (void)set_status(STAT_STOP);
      failed = true;
    }
  }
  if (meas_mode != kModeOsci || evt_module != 0) {
    const auto t = static_cast<float>(qd::QDTimer());
    rtime = old_cycletime = t;
    if (fifo_mode == 0 && evt_module != 0 && evt_hard_hist == 0) coltime = old_cycletime;
  } else {
    old_cycletime = 0.0f;
  }
  if (fifo_type != 0) {
    old_time = stime = old_cycletime;
    coltime = old_time;
  } else {
    stime = 0.0f;
  }
  if (evt_hard_hist != 0) old_cycletime = 0.0f;
  if (failed) return 0;
  if (meas_mode >= kModeScanSyncIn && system_status != STAT_BREAK) {
    spec_time = 0.0f;
    old_time = old_cycletime;
    if (scan_module != 0 && fifo_mode == 0) {
      coltime = old_time;
      old_time = 0.0f;
    }
  }
  system_status = STAT_RUN;
  return 1;
}

// The start in simulation.
int16_t arm_simulation() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    const int16_t r = TPX_start_measurement(static_cast<int16_t>(m));
    if (r < 0) {
      (void)manage_tpx_error(r);
      (void)set_status(STAT_STOP);
      return 0;
    }
  }
  const auto t = static_cast<float>(qd::QDTimer());
  dtime = coltime = t;
  old_cycletime = (meas_mode != kModeOsci || evt_module != 0) ? coltime : 0.0f;
  if (evt_hard_hist != 0) old_cycletime = 0.0f;
  if (fifo_type != 0)
    old_time = stime = coltime;
  else
    old_time = stime = 0.0f;
  if (meas_mode >= kModeScanSyncIn) {
    spec_time = 0.0f;
    if (system_status != STAT_BREAK) rtime = coltime;
  } else {
    rtime = coltime;
  }
  system_status = STAT_RUN;
  return 1;
}

// Whether the status line and the displays follow the run, or a fast run is shown only at
// its end.
void set_display_rule() {
  update_status = 1;
  if (scan_mode != 0) {
    if (display_after_each_step == 0 && cycles == 0 &&
        static_cast<double>(scan_time) * no_of_steps < 5.0)
      update_status = 0;
  } else if ((incr_page_address != 0 || D2_disp_mode == 2) && display_after_each_step == 0 &&
             cycles == 0 && stepping_used == 0) {
    const double limit = tpx_new_family == 1 ? 0.8 : 0.05;
    if (col_time < limit && (static_cast<double>(col_time) + rep_time) * no_of_steps < 10.0)
      update_status = 0;
    if ((meas_mode < kModeScanSyncIn || meas_mode == kModeCamera) && repeat != 0 && rep_time > 0.5f)
      update_status = 1;
  } else if (meas_mode == kModeOsci && col_time < coltime_hard_limit) {
    update_status = 0;
  }
}

// The end of a start: a changed mode starts over; else the memory of a broken step refilled,
// the display accumulators and trigger flags set, the modules armed and the display rule
// chosen. 1 when the run goes, 0 when it cannot.
int16_t arming_tail() {
  if (measure_mode != meas_mode) return run_start_sequence();
  FillState fill;
  if (refill_after_break(fill) == 0) return 0;
  stop_on_overflow = 0;
  tpx_state = 0;
  no_of_active_traces = read_parameter(disp_params, DI_2DTRNO).i;
  wait = 0;
  r_count = c_count = kRedraw;
  rate_mode = 0;
  clear_display_accumulators();
  set_trigger_flags();
  stop_info_stored = 0;
  if ((hardware != 0 ? arm_hardware() : arm_simulation()) == 0) return 0;
  set_display_rule();
  return 1;
}

}  // namespace

int16_t run_start_sequence() {
  FillState fill;
  reset_run_state();
  if (focus_to_start_position()) return 1;
  prepare_flow_mode();
  set_steps();
  select_histograms();
  prepare_photon_stream();
  collection_paused = {};
  act_page = meas_page - 1;
  no_of_active_traces = read_parameter(disp_params, DI_2DTRNO).i;
  correct_ovfl = 0;
  overflow_count = 0.0f;
  const int stepping = stepping_to_start_position();
  if (stepping < 0) return 0;
  if (stepping > 0) return 1;
  set_cycles();
  if (prepare_time_interval(fill) == 0) return 0;
  set_simulation_phases();
  mark_used_blocks(1);
  if (flow_mode != 0) flow_m_info_no[mem_bank & 1] = cur_meas_info_no;
  prepare_images_and_gates();
  clear_evt_image();
  if (hardware != 0) {
    if (preset_module_memory(fill) == 0) return 0;
  } else {
    preset_memory_image();
  }
  return arming_tail();
}

int16_t start_run(int16_t previous) {
  switch (previous) {
    case STAT_IDLE:
    case STAT_STOP: return run_start_sequence();
    case STAT_BREAK: return arming_tail();
    default: return 0;
  }
}

void start_sequence_reset() {
  measure_mode = 0;
  wait_start_position = 0;
  update_status = 1;
  bank_was_triggered = {};
  rep_time_over = 0;
  stop_on_overflow = 0;
  wait = 0;
  rate_mode = 0;
  no_diff_lists_files = 0;
  last_bank_armed = 0;
  calc_hst = 0;
  coltimer_count = 0;
  coltime = 0.0f;
}

}  // namespace tpxm
