// Continuing a running measurement: the position check after a wait for the start position,
// the continuation into the next step, page, bank or cycle, and the restart of paused modules.
#include "app/measure/continuation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/meas_layout.h"
#include "app/measure/memory_config.h"
#include "app/measure/memory_fill.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "app/shell/tpx_status.h"
#include "common/utilities.h"
#include "mtr/mtr_capi.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

// Takes a waiting measurement back into the run status. continue_run picks the route from the
// status it left: paused modules are restarted, a finished start-position wait or a changed
// measurement mode runs the start sequence, and other collections go through continuation. That
// moves the step and page, resets the run flags, then prepares memory, arms the modules and sets
// the times, or does the simulated counterpart. The order is fixed, because filling and arming
// work on the page and bank chosen before them. The helpers pass 0 up on failure, and continuation
// sets STAT_RUN only at its end.
constexpr int32_t kRedraw = 0xffff;
constexpr int32_t kCodeMeasured = 5;
constexpr uint16_t kSequenceFlags = 0x108;  // status flags cleared at the last flow cycle

// The callback cannot stop the loop, so code that must break off at the first refused module loops
// over the slots by hand.
template <typename F>
void for_active(F&& f) {
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[m] != 0) f(m);
}

void set_mem_bank(int32_t bank) {
  parameter_value v{};
  v.i = bank;
  (void)set_system_parameter(SP_MEM_BANK, v);
}

int32_t other_bank() { return mem_bank == 0 ? 1 : 0; }

void invalidate_bank_data() {
  for_active([](int m) { bank_data_valid[m][mem_bank & 1] = 0; });
}

void reset_stop_info(int m, int d) {
  meas_info_block** blocks = m_meas_info[m];
  if (blocks == nullptr || d < 0 || d >= kMaxMeasInfoBlocks || blocks[d] == nullptr) return;
  reset_StopInfo(blocks[d], disp_rates != 0, meas_page);
}

// The stop information of the flow bank's description and of the current one start anew.
void reset_flow_stop_info(int m) {
  const int d = flow_m_info_no[mem_bank & 1];
  reset_stop_info(m, d);
  if (d != cur_meas_info_no) reset_stop_info(m, cur_meas_info_no);
}

// Zeroes `pages` pages of the program's memory image from page act_page (EVT histograms).
void clear_evt_pages(int64_t pages) {
  for_active([pages](int m) {
    auto& buf = tpx_buf[m];
    // bank_offset counts blocks and act_page counts pages, hence the two lengths. With bank_offset
    // 0, act_page 2, a page length of 1000 and 3 pages, elements 2000 to 4999 are zeroed; the end
    // is cut to the buffer size and the start to 0.
    const int64_t from = int64_t{bank_offset} * block_length + int64_t{act_page} * page_length;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(buf.size()),
                                          from + pages * page_length);
    for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i) buf[i] = 0;
  });
}

// The active decay traces of the page measured next are refetched.
void invalidate_page_traces() {
  int32_t count = 0;
  for (int i = 0; i < kDecayTraces && count < no_of_active_traces; ++i) {
    // trace is the shared current-trace pointer, not a local, and is left on the last trace looked
    // at.
    trace = &traces[i];
    if (trace->active == 0) continue;
    ++count;
    // Trace pages count from 1 and act_page from 0, so act_page 0 matches page 1.
    if (trace->page != act_page + 1) continue;
    trace->valid = 0;
    trace->plotted = 0;
    if (can_use_binfo != 0 && trace->module >= 0 && trace->module < kModuleSlots) {
      auto& used = m_block_used[trace->module];
      if (trace->block_no >= 0 && static_cast<size_t>(trace->block_no) < used.size())
        used[trace->block_no] = kCodeMeasured;
    }
  }
}

// C1: the step and page of the next collection.
void advance_step() {
  // During an overflow correction the same step goes on, so neither steps nor the page may move.
  if (correct_ovfl != 0) return;
  if (steps == no_of_steps || no_of_steps == 1) {
    // Accumulation carries the stop information over from cycle to cycle. It starts anew only in
    // the first cycle of a repeated run, where cycles, which counts down, stands at no_of_cycles -
    // 1.
    if (accumulate == 0 || (repeat != 0 && cycles == static_cast<int>(no_of_cycles) - 1)) {
      reset_StopInfo_all();
      if (moments_mode != 0) coltime = old_cycletime;
      if (disp_rates != 0) check_min_max_rates();
    }
  }
  if (steps > 0) --steps;
  if (image_mode > 0 && no_of_steps > 1) {
    // steps has just been counted down, so with 5 steps the first collection has steps 4 and index
    // 0, the last has steps 0 and index 4.
    const int64_t idx = int64_t{no_of_steps} - steps - 1;
    if (scan_meas_info_no != nullptr && idx >= 0 &&
        idx < static_cast<int64_t>(scan_meas_info_store.size()))
      cur_meas_info_no = static_cast<uint16_t>(scan_meas_info_no[idx]);
  }
  if (incr_page_address != 0 && flow_mode == 0) {
    if (incr_page == 1) {
      if (++act_page >= max_page) act_page = 0;
      (void)TPX_set_page(-1, static_cast<int16_t>(act_page));
    } else {
      // A value other than 1 holds the page for this one collection and lets the next continuation
      // advance it.
      incr_page = 1;
    }
  }
}

// C3: the memory of the next collection, hardware.
int16_t prepare_memory(FillState& fill) {
  // With page stepping outside the flow modes advance_step has already dealt with the page, so the
  // fill is skipped; scans still have their modules stopped first.
  if (flow_mode == 0 && incr_page_address != 0 && correct_ovfl == 0) {
    if (scan_mode != 0) for_active([](int m) { (void)TPX_stop_measurement(static_cast<int16_t>(m)); });
    return 1;
  }
  int64_t b = bank_offset;
  int16_t r = 0;
  if (D2_disp_mode == 2) {
    r = fill_page(fill, i_page);
    // This display mode counts a page as max_curve blocks: i_page 2 with max_curve 128 marks
    // blocks from 256 up to 384 past bank_offset.
    b += int64_t{i_page} * max_curve;
    set_block_used(static_cast<int>(b), static_cast<int>(b + max_curve), kCodeMeasured, -1);
  } else {
    b += int64_t{act_page} * blocks_per_page;
    if (meas_mode < 9 || moments_mode != 0) {
      // Accumulation must keep the earlier counts, so the clearing is skipped while the blocks are
      // still marked.
      if (accumulate == 0) {
        if (evt_module == 0 || evt_hard_hist != 0) {
          if (moments_mode != 0) {
            (void)TPX_clear_mom_memory(-1);
            (void)TPX_set_page(-1, static_cast<int16_t>(act_page));
          }
          r = evt_module != 0 ? fill_all(fill) : fill_page(fill, act_page);
        } else {
          // Histograms built in the program's own memory are zeroed there: act_page goes back to
          // the first page of the run, meas_page counting from 1, and one page per step is
          // cleared.
          act_page = meas_page - 1;
          clear_evt_pages(no_of_steps);
        }
      }
      set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_page), kCodeMeasured,
                     -1);
      set_page_used(act_page, act_page + 1, kCodeMeasured, -1, mem_bank);
    } else if (flow_mode == 1) {
      // In the last cycle without repeat the bank is left alone, since arm_modules then lets the
      // running sequence go on instead of starting a new one.
      if (cycles > 1 || (cycles == 1 && repeat != 0)) {
        r = fill_page(fill, -1);
        invalidate_bank_data();
        set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_bank), kCodeMeasured,
                       -1);
      }
    } else if (flow_mode == 2) {
      for_active([](int m) {
        (void)TPX_stop_measurement(static_cast<int16_t>(m));
        bank_data_valid[m][mem_bank & 1] = 0;
      });
      (void)TPX_set_page(-1, static_cast<int16_t>(act_page));
      set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_bank), kCodeMeasured, -1);
    }
  }
  if (r < 0) return run_error(r);
  plat::threads::yield();
  // Arming must not begin before the fill has ended, so the wait comes here, and an error from
  // either call goes through run_error.
  if ((r = wait_for_fill(fill)) < 0) return run_error(r);
  return 1;
}

// C4: the modules are armed again, hardware; paused modules of an overflow correction are
// restarted. In the last cycle of flow mode 1 the running sequence goes on in the other bank.
int16_t arm_modules() {
  int16_t r = 0;
  bool first = true;
  if (flow_mode == 1) old_cycletime = static_cast<float>(qd::QDTimer());
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    const auto mod = static_cast<int16_t>(m);
    if (collection_paused[m] > 0 && correct_ovfl != 0) {
      (void)TPX_get_time_from_start(mod, &stime);
      // The correction resumes the same collection, so the times take up the module's own running
      // time instead of 0.
      dtime = old_time = stime;
      r = TPX_restart_measurement(mod);
      if (r < 0) {
        (void)manage_tpx_error(r);
        break;
      }
      collection_paused[m] = 0;
      continue;
    }
    dtime = 0.0f;
    bool last_flow_cycle = false;
    if (meas_mode < 9 || meas_mode == 12)
      old_time = 0.0f;
    else
      last_flow_cycle = flow_mode != 0 && cycles == 1 && repeat == 0;
    // Only the first active module is asked for its bank, as mem_bank is one value for all. The
    // program then points to the other one, so 0 becomes 1, and this module runs on without a
    // start call.
    if (last_flow_cycle && first && flow_mode == 1) {
      float bank = 0.0f;
      (void)TPX_get_parameter(mod, MEM_BANK, &bank);
      set_mem_bank(bank == 0.0f ? 1 : 0);
      (void)TPX_clear_status_flags(mod, kSequenceFlags);
      reset_flow_stop_info(m);
      first = false;
      continue;
    }
    // first lets the trigger be switched once per arming, ahead of the first start.
    if (test_trigger != 0 && first) {
      if (flow_mode == 1 && cycles == 1) new_sequence = 1;
      switch_trigger();
      first = false;
    }
    if (flow_mode == 1) {
      reset_flow_stop_info(m);
      if (last_flow_cycle) {
        (void)TPX_clear_status_flags(mod, kSequenceFlags);
        continue;
      }
    }
    r = TPX_start_measurement(mod);
    if (r < 0) {
      (void)manage_tpx_error(r);
      break;
    }
  }
  return r < 0 ? 0 : 1;
}

// C5.2: in flow mode 2 the other bank takes over once this one has accumulated its cycles.
int16_t switch_accumulation_bank(FillState& fill) {
  // Returns 1 with nothing done until accu_cycles reaches flow_accu_cycles, and also after the
  // last cycle without repeat, when no further bank is needed.
  if (!(accu_cycles == flow_accu_cycles && (cycles != 0 || repeat != 0))) return 1;
  // Switching comes before filling and marking so that they act on the bank about to be measured,
  // not on the one that has just taken data.
  set_mem_bank(other_bank());
  int16_t r = fill_page(fill, -1);
  invalidate_bank_data();
  const int64_t b = int64_t{bank_offset} + int64_t{meas_page - 1} * blocks_per_page;
  set_block_used(static_cast<int>(b), static_cast<int>(b + blocks_per_bank), kCodeMeasured, -1);
  if (r == 0) r = wait_for_fill(fill);
  if (r < 0) return run_error(r);
  if (test_trigger != 0 && cycles == 0) {
    new_sequence = 1;
    switch_trigger();
  }
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    reset_flow_stop_info(m);
    r = TPX_start_measurement(static_cast<int16_t>(m));
    if (r < 0) {
      (void)manage_tpx_error(r);
      break;
    }
  }
  // The bank is read back from the module, so the program follows what the hardware reports rather
  // than its own switch above.
  float bank = 0.0f;
  (void)TPX_get_parameter(act_mod, MEM_BANK, &bank);
  set_mem_bank(static_cast<int32_t>(bank));
  return r < 0 ? 0 : 1;
}

void evt_histogram_restart() {
  if (meas_mode != 1) invalidate_page_traces();
  if (evt_hard_hist != 0) return;
  reset_fifo_state();
  const auto t = static_cast<float>(qd::QDTimer());
  old_time = rtime = coltime = stime = t;
}

// C5: cycles and times after the modules were armed, hardware.
int16_t hardware_times(FillState& fill) {
  if (meas_mode >= 9 && moments_mode == 0) {
    if (flow_mode == 1 && cycles != 0) --cycles;
    if (flow_mode == 2 && switch_accumulation_bank(fill) == 0) return 0;
    if (flow_mode != 2) {
      spec_time = static_cast<float>(qd::QDTimer());
      if (scan_module != 0 && fifo_mode == 0) {
        coltime = spec_time;
        old_time = 0.0f;
      } else if (flow_mode != 0) {
        spec_time -= old_time;
      } else if (fifo_mode != 0) {
        rtime = coltime = old_time = stime = spec_time;
      }
    }
  } else if (evt_module != 0) {
    evt_histogram_restart();
  }
  return 1;
}

// C6: the next collection in simulation.
int16_t simulation_continue() {
  if (test_trigger != 0) switch_trigger();
  if (flow_mode != 0) {
    set_mem_bank(other_bank());
    if (flow_mode == 1 && cycles != 0) --cycles;
  }
  if (evt_module != 0) {
    if (meas_mode == 1) {
      act_page = meas_page - 1;
      clear_evt_pages(1);
    } else {
      invalidate_page_traces();
    }
    reset_fifo_state();
    const auto t = static_cast<float>(qd::QDTimer());
    old_time = stime = t;
  }
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    const int16_t r = TPX_start_measurement(static_cast<int16_t>(m));
    if (r < 0) return run_error(r);
  }
  wait = 0;
  if (meas_mode >= 9 && meas_mode != 12 && moments_mode == 0) {
    // The end of collection has counted the cycle that ended, as with real modules: counting it
    // here too would lose every other cycle.
    spec_time = static_cast<float>(qd::QDTimer());
    c_count = kRedraw;
    if (scan_module != 0 && fifo_mode == 0) {
      coltime = meas_mode >= 10 ? spec_time - old_time : spec_time;
      old_time = 0.0f;
    } else if (flow_mode != 0) {
      spec_time -= old_time;
    } else if (fifo_image_mode != 0) {
      stime = old_time = spec_time;
    }
  } else {
    const auto t = static_cast<float>(qd::QDTimer());
    dtime = rtime = coltime = t;
    old_time = 0.0f;
    if (evt_module == 0) stime = 0.0f;
  }
  return 1;
}

// C1..C7.
int16_t continuation() {
  // The page must be moved first, as the memory preparation below works on act_page.
  advance_step();
  was_measure = 0;
  user_break = 0;
  stop_on_overflow = 0;
  FCSInfo_updated = 0;
  r_count = kRedraw;
  ovfl_time = 0.0f;
  FillState fill;
  if (no_of_img_traces != 0) analyze_img_traces();
  if (hardware != 0) {
    // The short-circuit keeps the order and stops at the first 0, so modules are not armed on
    // memory that could not be prepared.
    if (prepare_memory(fill) == 0 || arm_modules() == 0 || hardware_times(fill) == 0) return 0;
  } else if (simulation_continue() == 0) {
    return 0;
  }
  // Cleared only now, because arm_modules reads these marks to tell a restart from a start.
  collection_paused = {};
  ovfl_time_not_read = 1;
  system_status = STAT_RUN;
  c_count = update_status != 0 ? kRedraw : 0;
  return 1;
}

// After a wait in 300: a start that waited for its start position starts again from the
// beginning once the device is there; any other wait goes on with the continuation.
int16_t after_position_wait() {
  if (stepping_used != 0 && use_monochr != 0) {
    const float w = read_parameter(syst_params, SP_WL_STA).f;
    float position = MTR_UNKNOWN_POSITION;
    (void)MTR_get_position(static_cast<int16_t>(use_motor), &position);
    if (step_motor != nullptr) step_motor->position = position;
    // A tenth of the step is the tolerance: with a step_increment of 0.5 the device must stand
    // within 0.05 of the start position. The absolute values make this work for downward steps
    // too.
    if (std::fabs(w - position) < std::fabs(step_increment / 10.0f) &&
        cycles == static_cast<int>(no_of_cycles) - 1 && wait_start_position != 0) {
      (void)plat::ui::process_system_events();
      // Unless the flag is set again, the next wait for a position takes the continuation.
      wait_start_position = 0;
      return run_start_sequence();
    }
  }
  if (axio_used != 0 && wait_start_position != 0 && cycles == static_cast<int>(no_of_cycles) - 1) {
    wait_start_position = 0;
    return run_start_sequence();
  }
  // Brings measure_mode into line, so that the next end of collection leads continue_run to the
  // continuation instead of the start sequence.
  measure_mode = static_cast<int16_t>(meas_mode);
  return continuation();
}

// 600: the modules paused for an intermediate display go on; a refused restart leaves the
// status at 600 without a message.
int16_t restart_paused() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0 || collection_paused[m] <= 0) continue;
    const auto mod = static_cast<int16_t>(m);
    (void)TPX_get_time_from_start(mod, &stime);
    rtime = dtime = old_time = stime;
    // Modules restarted before a refusal have lost their mark, so another call takes up just those
    // still paused.
    if (TPX_restart_measurement(mod) < 0) return 0;
    collection_paused[m] = 0;
  }
  system_status = STAT_RUN;
  return 1;
}

}  // namespace

int16_t continue_run(int16_t previous) {
  switch (previous) {
    case STAT_WAIT_POS: return after_position_wait();
    case STAT_WAIT_FLYBACK: return continuation();
    case STAT_END_COLL: return measure_mode != meas_mode ? run_start_sequence() : continuation();
    case STAT_RESTART: return restart_paused();
    case STAT_REPEAT:
      system_status = STAT_RUN;
      return 1;
    default: return 0;
  }
}

}  // namespace tpxm
