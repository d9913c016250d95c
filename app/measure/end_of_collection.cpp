// End of a collection: what each tick in status 500 does until the run moves on.
#include "app/measure/end_of_collection.h"

#include <algorithm>
#include <mutex>

#include "app/analysis/calc_shared.h"
#include "app/analysis/evt_conversion.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/cycle_results.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/flow_results.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/measure/status_polling.h"
#include "app/measure/stepping.h"
#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/microscope_focus.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/tpx_status.h"
#include "common/utilities.h"
#include "mtr/mtr_library.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {


namespace {

constexpr int32_t kRedrawSaving = 0xfffe;

float now() { return static_cast<float>(qd::QDTimer()); }

// The run waits in 500 after a collection whose overflow correction was finished: its sums are
// freed, and the ticks of the wait set up none; the next collection sets up its own.
bool g_corrected_end_waits = false;


void continue_or_stop() {
  if (set_status(STAT_RUN) == 0) (void)set_status(STAT_STOP);
}

// A break request ends the tick: 700 for the interrupt key, else 400.
bool break_request() {
  if (user_break == 0) return false;
  (void)set_status(user_break == 1 ? STAT_BREAK : STAT_STOP);
  return true;
}

void set_sys_float(int id, float v) {
  parameter_value p{};
  p.f = v;
  (void)set_system_parameter(id, p);
}
void set_sys_int(int id, int32_t v) {
  parameter_value p{};
  p.i = v;
  (void)set_system_parameter(id, p);
}

// The sum buffers of the overflow correction follow the option: allocated when it was switched
// on, freed when it was switched off. false when the run was stopped because they cannot be had.
bool prepare_correction() {
  if (correct != 0 && correct_ovfl == 0) {
    correction_done = 0;
    if (allocate_overflow_buffers() == 0) {
      (void)error("NOT_ALLOC", "overflow_buffer");
      (void)set_status(STAT_STOP);
      return false;
    }
    correct_ovfl = 1;
    overflow_count = 0.0f;
    for_active([](int i) { collection_paused[i] = 1; });
  } else if (correct == 0 && correct_ovfl != 0) {
    correct_ovfl = 0;
    deallocate_overflow_buffers();
  }
  return true;
}

void finish_correction() {
  make_correction();
  correction_done = 1;
  deallocate_overflow_buffers();
  for_active([](int i) { collection_paused[i] = 0; });
}

// A collection under overflow correction: adds this stop to the sums and restarts the collection
// until it has run its time. true when it is finished and the histogram end follows.
bool corrected_collection() {
  if ((tpx_state & 0x0001) != 0) {
    update_overflow_buffers();
    // The count starts again from 0 after 65535 stops; the sums are kept.
    if (count_overflow_stop() == 0) {
      (void)error("NOT_ALLOC", "overflow_buffer");
      make_correction();
      (void)set_status(STAT_STOP);
      return false;
    }
    if ((tpx_state & 0x0008) != 0 && stop_on_time != 0) {
      finish_correction();
      return true;
    }
    if (set_status(STAT_RUN) == 0) {
      make_correction();
      (void)set_status(STAT_STOP);
    }
    return false;
  }
  if ((tpx_state & (0x0004 | 0x0010)) != 0) {
    update_overflow_buffers();
    finish_correction();
    return true;
  }
  update_overflow_buffers();
  make_correction();
  (void)error("ABORT_MEAS");
  (void)set_status(STAT_STOP);
  return false;
}

// true while the repeat time of the step still runs.
bool repeat_wait() {
  if (hardware != 0) {
    if (col_time >= rep_time && stop_on_overflow == 0) return false;
    if (TPX_get_time_from_start(act_mod, &stime) < 0) stime = rep_time;
    return stime < rep_time;
  }
  stime = now() - coltime;
  if (now() - rtime >= rep_time) {
    wait = 0;
    return false;
  }
  return true;
}

// Moves the stepping device (`target` of start_stepping, `position_step` added to the stepped
// parameter). false when the move failed and the run was stopped; *moving when it moves.
bool step_device(int target, bool to_start, bool* moving) {
  *moving = false;
  if (stepping_used == 0) return true;
  if (stepping_para_id != 0 && step_motor != nullptr) {
    const float value = to_start ? read_parameter(syst_params, SP_WL_STA).f
                                 : step_motor->position + read_parameter(syst_params, SP_WL_STE).f;
    step_motor->position = value;
    set_sys_float(stepping_para_id, value);
    update_step_para_ctrls(value);
  }
  if (use_monochr != 0) {
    mtr::mtr_error = start_stepping(target);
    if (mtr::mtr_error < 0) {
      (void)set_status(STAT_STOP);
      return false;
    }
    *moving = step_status != 0;
    stepping_in_progress = *moving ? 1 : 0;
  }
  return true;
}

// After the stepping: 300 while the repeat time runs or the device moves, else the next step.
void next_step(bool waiting, bool moving) {
  rep_time_over = waiting ? 0 : 1;
  if (correct_ovfl != 0) {
    correct_ovfl = 0;
    overflow_count = 0.0f;
  }
  if (waiting || moving)
    (void)set_status(STAT_WAIT_POS);
  else
    continue_or_stop();
}

void next_cycle_counters() {
  fill_mem = accumulate == 0 ? 1 : 0;
  if (cycles != 0) {
    --cycles;
  } else {
    cycles = static_cast<int>(read_parameter(syst_params, SP_CYCLES).u) - 1;
    fill_mem = 1;
  }
}

// The cleared block copied into blocks [first, end) of every active module's memory image.
void clear_image_blocks(int32_t first, int32_t end, bool mark) {
  const size_t words = static_cast<size_t>(std::max(block_length, 0)) * (evt_module != 0 ? 2 : 1);
  for_active([&](int m) {
    auto& buf = tpx_buf[m];
    for (int32_t b = first; b < end; ++b) {
      const size_t from = static_cast<size_t>(b) * words;
      if (b < 0 || from >= buf.size()) continue;
      std::fill(buf.begin() + static_cast<std::ptrdiff_t>(from),
                buf.begin() + static_cast<std::ptrdiff_t>(std::min(buf.size(), from + words)), 0);
      auto& gen = m_curve3D_generated[m];
      if (mark && can_use_binfo != 0 && static_cast<size_t>(b) < gen.size()) gen[b] = 1;
    }
  });
}

// Waits for a fill that goes on; false (reported) when it failed.
bool fill_waited(int16_t r) {
  if (r > 0) r = test_fill_state();
  if (r < 0) {
    (void)manage_tpx_error(r);
    return false;
  }
  return true;
}

// The next cycle with page stepping: the stepped pages marked measured and cleared (filled in the
// modules, or in the memory image in simulation). false when a fill failed (reported; the status
// stays 500).
bool prepare_stepped_pages() {
  const int32_t first_page = meas_page - 1;
  if (steps == max_page) {
    set_page_used(0, max_page, kCodeMeasured, -1, mem_bank);
    set_block_used(bank_offset, bank_offset + blocks_per_bank, kCodeMeasured, -1);
  } else {
    set_page_used(first_page, steps + first_page, kCodeMeasured, -1, mem_bank);
    // The stepped pages begin at the first measured page of the bank.
    int32_t b = bank_offset + first_page * blocks_per_page;
    for (int s = 0; s < steps; ++s) {
      set_block_used(b, b + blocks_per_page, kCodeMeasured, -1);
      b += blocks_per_page;
      if (b >= bank_offset + blocks_per_bank) b = bank_offset;
    }
  }
  bool ok = true;
  if (fill_mem != 0 && (evt_module == 0 || evt_hard_hist != 0)) {
    if (hardware != 0) {
      if (steps == max_page || evt_hard_hist == kEvt136) {
        const int16_t r = evt_module != 0 ? EVT_fill_memory(-1, 0, -1, evt_offset_value)
                                          : TPX_fill_memory(-1, -1, -1, offset_value);
        ok = fill_waited(r);
      } else {
        int32_t page = first_page;
        for (int s = 0; s < steps && ok; ++s) {
          ok = fill_waited(TPX_fill_memory(-1, -1, page, offset_value));
          page = page + 1 >= max_page ? 0 : page + 1;
        }
      }
    } else {
      int32_t page = first_page;
      for (int s = 0; s < steps; ++s) {
        const int32_t b = bank_offset + page * blocks_per_page;
        clear_image_blocks(b, b + blocks_per_page, true);
        page = page + 1 >= max_page ? 0 : page + 1;
      }
    }
  }
  act_page = first_page;
  if (evt_module != 0 && fill_mem != 0)
    for_active([](int m) {
      auto& buf = tpx_buf[m];
      const size_t from = static_cast<size_t>(std::max(act_page, 0)) * page_length;
      const size_t to = std::min(buf.size(), from + size_t{static_cast<size_t>(no_of_steps)} *
                                                        static_cast<size_t>(page_length));
      if (from < to)
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(from),
                  buf.begin() + static_cast<std::ptrdiff_t>(to), 0);
    });
  return ok;
}

// The next cycle without page stepping: the time-interval pages are cleared for it.
bool prepare_interval_pages() {
  if (moments_mode != 0 || (accumulate != 0 && fill_mem == 0)) return true;
  for_active([](int m) {
    auto& pb = page_buf[m];
    std::fill(pb.begin(), pb.begin() + std::min<std::ptrdiff_t>(
                                           static_cast<std::ptrdiff_t>(pb.size()),
                                           std::ptrdiff_t{max_curve} * block_length),
              0);
  });
  const int32_t b = bank_offset + i_page * max_curve;
  set_page_used(i_page, i_page + max_twin, kCodeMeasured, -1, mem_bank);
  set_block_used(b, b + max_curve * max_twin, kCodeMeasured, -1);
  bool ok = true;
  if (hardware != 0) {
    (void)TPX_set_page(-1, i_page);
    for (int p = i_page; p < i_page + max_twin && ok; ++p)
      ok = fill_waited(TPX_fill_memory(-1, -1, p, offset_value));
  }
  clear_image_blocks(b, b + max_curve * max_twin, false);
  return ok;
}

// The end of a histogram-type collection: the next step, or the cycle's saving, and then the next
// cycle or the stop.
void histogram_end() {
  const bool waiting = repeat_wait();
  if (steps != 0) {
    bool moving = false;
    if (!step_device(0, false, &moving)) return;
    next_step(waiting, moving);
    return;
  }
  if (autosave == 1 || (cycles == 0 && repeat == 0)) {
    set_StopInfo();
    stop_info_stored = 1;
  }
  if (incr_page_address == 0 && moments_mode == 0 && D2_disp_mode != 2) {  // stays 500
    if (correction_done != 0 && correct_ovfl != 0) {
      // Start continues with a new collection, not with an overflow restart of this one
      correct_ovfl = 0;
      overflow_count = 0.0f;
      g_corrected_end_waits = true;
    }
    return;
  }
  if (incr_page_address != 0) {
    act_page = meas_page - 1;
    (void)TPX_set_page(-1, act_page);
    incr_page = 0;
  }
  c_count = kRedraw;
  r_count = autosave != 0 ? kRedrawSaving : kRedraw;
  display_tpx_status();
  if (autosave != 0) {
    if (save_results(-1) == 0) {
      (void)set_status(STAT_STOP);
      return;
    }
    if (cycles != 0 || repeat != 0) stop_info_stored = 0;
  }
  steps = no_of_steps;
  if (cycles == 0 && repeat == 0) {
    (void)set_status(STAT_STOP);
    return;
  }
  next_cycle_counters();
  if (update_status == 0) {
    r_count = c_count = kRedraw;
    display_tpx_status();
  }
  if (user_break == 0) {
    const bool ok = incr_page_address != 0 ? prepare_stepped_pages() : prepare_interval_pages();
    if (!ok) return;
  }
  if (break_request()) return;
  c_count = r_count = kRedraw;
  bool moving = false;
  if (!step_device(2, true, &moving)) return;
  new_sequence = 1;  // the continuation starts the new cycle's sequence
  next_step(waiting, moving);
}

void preview_history() {
  was_scan_measure = 1;
  (void)update_scan_history();
}
bool preview_wanted() { return RSXpar.use_scanner != 0 && no_of_active_rsx != 0; }

// Modes 10 and above in a scan: true when the flyback wait was entered (330).
bool flyback_wait() {
  return meas_mode >= kModeScanSyncOut && scan_mode != 0 && start_flyback_wait() == 1;
}

// The end of a flow-mode cycle: the memory bank read back and, after the last accumulated cycle,
// the stop information and results. true when the tick ends here.
bool flow_cycle_end() {
  float bank = 0.0f;
  if (TPX_get_parameter(act_mod, MEM_BANK, &bank) == 0)
    set_sys_int(SP_MEM_BANK, static_cast<int32_t>(bank));
  if (accu_cycles == flow_accu_cycles) {
    set_flow_StopInfo();
    if (flow_mode == 2) old_cycletime = now();
    if (autosave != 0 && fifo_mode == 0) (void)take_spec_results(-1);
    if (flow_mode == 2) spec_time = now() - old_time;
  }
  return false;
}

void fifo_cycle_bookkeeping() {
  if (fifo_mode != 0) {
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    fifo_stop_action = 0;
    prog_hndl = 0;
    FCSInfo_updated = 1;
    set_fifo_StopInfo();
    if (fifo_image_mode == 0 && (display_after_each_cycle != 0 || (repeat != 0 && cycles == 0)))
      invalidate_traces(1, -1);
  } else {
    rtime = now();
    set_step_StopInfo();
  }
}

bool goes_on() {
  const bool none_left = cycles == 0 && repeat == 0;
  if (flow_mode == 1) return !none_left;
  if (flow_mode == 2) return !(none_left && accu_cycles == flow_accu_cycles);
  return cycles != 0 || (repeat != 0 && (scan_mode != 0 || fifo_mode != 0));
}

// Flow mode going on; true when the tick ends (the bank switch of flow mode 2).
bool flow_goes_on() {
  if (accu_cycles == flow_accu_cycles) {
    if (flow_mode == 2) {
      set_sys_int(SP_MEM_BANK, mem_bank == 0 ? 1 : 0);
      system_status = STAT_RUN;
      accu_cycles = 1;
      if (cycles != 0)
        --cycles;
      else if (repeat != 0)
        cycles = static_cast<int>(no_of_cycles) - 1;
      c_count = kRedraw;
      return true;
    }
    if (repeat != 0 && cycles == 0) cycles = static_cast<int>(no_of_cycles);
    for_active([](int i) {
      last_gap[i] = current_gap[i];
      if (last_gap[i] != 0.0f) {
        ++no_of_gaps[i];
        max_gap[i] = std::max(max_gap[i], last_gap[i]);
      }
    });
  } else if (flow_mode == 2) {
    ++accu_cycles;
  }
  return false;
}

// Non-flow going on in hardware scan runs: the pages of the next frame are prepared. false
// when a fill failed (reported; the status stays 500).
bool prepare_scan_pages() {
  int32_t b = bank_offset;
  bool background = false;
  if (steps == max_page) {
    if (fill_mem != 0) {
      const int16_t r = TPX_fill_memory(-1, -1, -1, offset_value);
      background = r > 0;
      if (r < 0) return fill_waited(r);
    }
    set_page_used(0, max_page, kCodeMeasured, -1, mem_bank);
    set_block_used(bank_offset, bank_offset + blocks_per_bank, kCodeMeasured, -1);
  } else {
    act_page = meas_page - 1;
    b += act_page * blocks_per_page;
    for (int s = 0; s < steps; ++s) {
      if (fill_mem != 0) {
        int16_t r = TPX_fill_memory(-1, -1, act_page, offset_value);
        if (r > 0) r = test_fill_state();
        if (r < 0) break;
      }
      set_page_used(act_page, act_page + 1, kCodeMeasured, -1, mem_bank);
      set_block_used(b, b + blocks_per_page, kCodeMeasured, -1);
      if (++act_page >= max_page) {
        act_page = 0;
        b = bank_offset;
      } else {
        b += blocks_per_page;
      }
    }
  }
  if (background) {
    const int16_t r = test_fill_state();
    if (r != 0) {
      (void)manage_tpx_error(r);
      return false;
    }
  }
  act_page = meas_page - 1;
  (void)TPX_set_page(-1, act_page);
  return true;
}

void reset_fifo_cycle() {
  reset_fifo_state();
  // Each cycle's photon files begin as the run's first ones do: the writer names the next file
  // with phot_file_no, and the files of the cycle are counted from it.
  if (fifo_autosave != 0) prepare_spec_filename(-1, first_file_no & 1);
  for_active([](int i) {
    phot_file_no[i] = 1;
    phot_file_no[i + 4] = 1;
    if (fifo_image_mode != 0) {
      auto& buf = tpx_buf[i];
      std::fill(buf.begin(),
                buf.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(buf.size()),
                                                       page_length),
                offset_value);
      const std::lock_guard<std::mutex> hold(fcs_result_lock);  // the MCS images' lock
      for (auto& c : mcs_img_buffer[i]) std::vector<uint16_t>().swap(c);
    } else if ((HSTpar[0].enable & 1) != 0 && i < kModuleSlots && fifo_disp_buffer[i] != nullptr) {
      const size_t n = evt_mode == 32 ? 1 : static_cast<size_t>(std::max(block_length, 0));
      const size_t entries = std::min<size_t>(static_cast<size_t>(std::max(max_curve, 0)) * (n + 2),
                                              disp_buf_size / sizeof(uint32_t));
      std::fill(fifo_disp_buffer[i], fifo_disp_buffer[i] + entries, 0u);
    }
  });
  if (fifo_image_mode == 0 && (display_after_each_cycle != 0 || autosave != 0))
    invalidate_traces(1, -1);
}

// The last actions of a FIFO-type cycle: preview, microscope focus, repeat wait, next cycle.
void fifo_next_cycle() {
  if (break_request()) return;
  if (preview_wanted() && (scan_mode != 0 || fifo_image_mode != 0)) preview_history();
  if (axio_used != 0) {
    r_count = c_count = kRedraw;
    const int first = static_cast<int>(no_of_cycles) - 1;
    if (cycles == first && no_of_cycles > 1) (void)axio_set_pos(ExtDev_data.focus_start);
    if (cycles != first) (void)axio_set_pos(ExtDev_data.focus_pos + ExtDev_data.focus_step);
    if (test_axio_state() != 0) {
      system_status = STAT_WAIT_POS;
      return;
    }
  } else if (fifo_mode != 0 && stop_on_time != 0) {
    stime = now() - coltime;
    if (now() - rtime >= rep_time && display_in_progress == 0) {
      wait = 0;
      rep_time_over = 1;
    } else {
      rep_time_over = 0;
      system_status = STAT_WAIT_POS;
      c_count = kRedraw;
      return;
    }
  }
  continue_or_stop();
}

// The end of a FIFO-type collection: the next step, the flow cycle, or the cycle's bookkeeping.
void fifo_type_end() {
  if (steps != 0) {
    rtime = now();
    set_step_StopInfo();
    r_count = c_count = kRedraw;
    if (flyback_wait()) return;
    if (preview_wanted() && scan_mode != 0) preview_history();
    continue_or_stop();
    return;
  }
  if (flow_mode != 0) {
    (void)flow_cycle_end();
  } else {
    fifo_cycle_bookkeeping();
    if (incr_page_address != 0) {
      act_page = meas_page - 1;
      (void)TPX_set_page(-1, act_page);
      incr_page = 0;
    }
    if (autosave != 0) {
      c_count = kRedraw;
      r_count = kRedrawSaving;
      display_tpx_status();
      if (save_results(-1) == 0) {
        (void)set_status(STAT_STOP);
        return;
      }
    }
    if (evt_module != 0 && fifo_autosave != 0 && (no_of_cycles > 1 || repeat != 0)) {
      if (autosave == 0) display_tpx_status();
      (void)convert_evt_raw_data();
    }
  }
  if (!goes_on()) {
    (void)set_status(STAT_STOP);
    return;
  }
  if (flow_mode != 0) {
    if (flow_goes_on()) return;
  } else {
    if (scan_mode != 0) steps = no_of_steps;
    new_sequence = 1;
    next_cycle_counters();
    if (hardware != 0 && scan_mode != 0 && user_break == 0) {
      if (!prepare_scan_pages()) return;
    } else if (fifo_mode != 0) {
      reset_fifo_cycle();
    }
    if (flyback_wait()) return;
  }
  fifo_next_cycle();
}

}  // namespace

void end_of_collection() {
  if (hardware == 0) tpx_state = 0x0004;
  if (!g_corrected_end_waits && !prepare_correction()) return;
  if (user_break != 0 && !(autosave != 0 && fifo_mode == 0 && steps == 0)) {
    if (user_break == 1) {
      (void)set_status(STAT_BREAK);
    } else {
      if (correct_ovfl != 0) {
        update_overflow_buffers();
        make_correction();
      }
      (void)set_status(STAT_STOP);
    }
    return;
  }
  if (correct_ovfl != 0) {
    if (corrected_collection()) histogram_end();
    return;
  }
  if (meas_mode == kModeOsci) {
    continue_or_stop();
    return;
  }
  if ((tpx_state & 0x0001) != 0) stop_on_overflow = 1;
  if (meas_mode < kModeScanSyncIn || meas_mode == kModeCamera || moments_mode != 0)
    histogram_end();
  else
    fifo_type_end();
}

void end_of_collection_left() { g_corrected_end_waits = false; }

void end_of_collection_reset() {
  g_corrected_end_waits = false;
  no_of_gaps.fill(0);
  max_gap.fill(0.0f);
}

}  // namespace tpxm
