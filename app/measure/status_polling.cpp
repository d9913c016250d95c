// Status polling: one tick of the measurement state machine per call of check_status.
#include "app/measure/status_polling.h"

#include "app/analysis/portion_sizing.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_writer.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/end_of_collection.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/scan_time.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/command_line.h"
#include "app/shell/tpx_status.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

int32_t display_in_progress = 0;

namespace {

constexpr float kRefreshInterval = 1.0f;

bool in_check = false;         // check_status is running
int16_t fifo_test_busy = 0;    // test_fifo_state is running

float now() { return static_cast<float>(qd::QDTimer()); }


// What a refresh of the status line does with r_count.
enum class RCount { kZero, kRedraw, kKeep };

// Has the status line redrawn once a second: old_time follows t.
void refresh(float t, RCount r, bool collection = true) {
  if (t - old_time <= kRefreshInterval) return;
  old_time = t;
  if (collection) c_count = kRedraw;
  if (r == RCount::kZero) r_count = 0;
  if (r == RCount::kRedraw) r_count = kRedraw;
}

// A break request ends the tick: 700 for the interrupt key, else 400. true when there was one.
bool break_request() {
  if (user_break == 0) return false;
  (void)set_status(user_break == 1 ? STAT_BREAK : STAT_STOP);
  return true;
}

// The run goes on with its next step, cycle or restart; a failed continuation stops it.
void continue_or_stop() {
  if (set_status(STAT_RUN) == 0) (void)set_status(STAT_STOP);
}

bool fifo_type_mode() { return meas_mode >= kModeScanSyncIn && meas_mode != kModeCamera; }
bool evt_soft_hist() { return evt_module != 0 && evt_hard_hist == 0; }

// Pauses every active module; the number of those that were collecting.
int pause_all() {
  int paused = 0;
  for_active([&paused](int i) {
    collection_paused[i] = TPX_pause_measurement(static_cast<int16_t>(i));
    if (collection_paused[i] > 0) ++paused;
  });
  return paused;
}

void enter_end_collection() {
  if (disp3d != 0)
    system_status = STAT_END_COLL;
  else
    (void)set_status(STAT_END_COLL);
}

// The decay traces of the page being measured are refetched.
void refresh_decay_traces() {
  for (int i = 0; i < kDecayTraces; ++i) {
    trace_2d& t = traces[i];
    if (t.page != act_page + 1) continue;
    t.valid = 0;
    t.plotted = 0;
    if (t.active != 0 && can_use_binfo != 0 && t.module >= 0 && t.module < kModuleSlots &&
        t.block_no >= 0 && static_cast<size_t>(t.block_no) < m_block_used[t.module].size())
      m_block_used[t.module][t.block_no] = kCodeMeasured;
  }
  for (int i = 0; i < kDecayTraces; ++i)
    if (traces[i].active != 0) get_trace_data(i, &traces[i]);
}

// The blocks of the step's page lose their simulated curves, so the next display generates
// them anew.
void clear_simulated_marks() {
  if (can_use_binfo == 0) return;
  int32_t b0 = (no_of_steps - steps - 1) * blocks_per_page + bank_offset;
  if (b0 < 0) b0 = 0;
  for_active([b0](int m) {
    auto& marks = m_curve3D_generated[m];
    for (int32_t b = b0; b < b0 + blocks_per_page; ++b)
      if (b >= 0 && static_cast<size_t>(b) < marks.size()) marks[b] = 0;
  });
}

void run_fifo_armed_hardware() {
  if (flow_mode != 0) {
    bank_was_triggered[mem_bank & 1] = 1;
    if (trigger_each_start != 0 && cycles == 0 && accu_cycles == flow_accu_cycles)
      last_bank_armed = 1;
    if (scan_mode == 0) return;
  }
  if (scan_mode != 0 && meas_mode == kModeScanSyncOut && user_break == 3) {
    was_measure = 1;
    system_status = STAT_WAIT_FRAME;
    stime = now();
    return;
  }
  if (scan_mode != 0 && meas_mode == kModeScanSyncIn) {
    if (was_measure == 0) {
      if ((tpx_state & 0x40) != 0) {
        was_measure = 1;
      } else if (scan_clk_available[act_mod] != 0) {
        int16_t count = 0;
        if (tpx::TPX_get_col_timer_count(act_mod, &count) == 0 && count != coltimer_count)
          was_measure = 1;
      }
      if (was_measure == 0) {
        system_status = STAT_WAIT_FRAME;
        stime = now();
        return;
      }
    } else if ((tpx_state & 0x08) != 0) {
      system_status = STAT_WAIT_FRAME;
      stime = now();
      return;
    }
  }
  stime = now() - coltime;
  refresh(stime, RCount::kZero);
}

void run_not_armed_hardware() {
  bank_was_triggered[mem_bank & 1] = 0;
  if (user_break == 0) {
    if (correct_ovfl != 0) for_active([](int i) { collection_paused[i] = 1; });
    enter_end_collection();
    return;
  }
  if (user_break == 1) {
    const int paused = pause_all();
    if (D2_disp_mode == 2 && paused == 0) (void)set_status(STAT_END_COLL);
    (void)set_status(STAT_BREAK);
  }
  if (disp3d == 0 && D2_disp_mode != 2) refresh_decay_traces();
  if (user_break >= 2) {
    user_break = 2;
    display_data = 0;
    if (correct_ovfl != 0) {
      update_overflow_buffers();
      make_correction();
    }
    if (D2_disp_mode == 2 && collection_paused[act_mod] == 0) (void)set_status(STAT_END_COLL);
    (void)set_status(STAT_STOP);
  }
}

void run_hardware() {
  tpx_state = test_if_armed();
  const int16_t armed_mask = evt_module != 0 ? 0x4080 : 0x80;
  const bool keeps_bank = evt_module == 0 && bank_was_triggered[mem_bank & 1] != 0 &&
                          (tpx_state & 0x80) == 0;
  if ((tpx_state & 0x1000) != 0 && last_bank_armed == 0 && !keeps_bank) {
    system_status = STAT_WAIT_TRIG;
    stime = now();
    refresh(stime, RCount::kZero);
    return;
  }
  if ((tpx_state & armed_mask) != 0) {
    if (fifo_type_mode() && moments_mode == 0) {
      run_fifo_armed_hardware();
      return;
    }
    if (stop_all_on_ovfl != 0 && (tpx_state & 0x01) != 0) {
      stop_on_overflow = 1;
      for_active([](int i) { (void)TPX_stop_measurement(static_cast<int16_t>(i)); });
      tpx_state = static_cast<int16_t>(tpx_state & ~0x80);
      run_not_armed_hardware();
      return;
    }
    (void)TPX_get_time_from_start(act_mod, &stime);
    if (stime - dtime >= dis_time) {
      dtime = stime;
      if (meas_mode != kModeOsci && !evt_soft_hist()) {
        if (break_request()) return;
        if (pause_all() > 0) {
          (void)set_status(STAT_RESTART);
        } else {
          tpx_state = test_if_armed();
          enter_end_collection();
        }
        return;
      }
    }
    if (stime - old_time > kRefreshInterval) {
      old_time = stime;
      if (display_after_each_step == 0) c_count = kRedraw;
    }
    return;
  }
  run_not_armed_hardware();
}

void run_simulation() {
  if (user_break != 0) {
    if (disp3d == 0 && D2_disp_mode != 2) refresh_decay_traces();
    (void)set_status(user_break == 1 ? STAT_BREAK : STAT_STOP);
    return;
  }
  if (fifo_type_mode()) {
    if (scan_module == 0 || fifo_mode != 0 || meas_mode == kModeCflow) {
      (void)set_status(STAT_END_COLL);
      return;
    }
    stime = now() - coltime;
    refresh(stime, RCount::kZero);
    if (stime >= scan_time) (void)set_status(STAT_END_COLL);
    return;
  }
  const float t = now();
  stime = t - coltime;
  if (wait == 0) {
    refresh(stime, RCount::kKeep);
    if (stime >= col_time && stop_on_time != 0) {
      if (incr_page_address != 0 && disp3d != 0) clear_simulated_marks();
      (void)set_status(STAT_END_COLL);
      if (steps > 0) wait = 1;
      return;
    }
    if (t - dtime >= dis_time) {
      if (meas_mode != kModeOsci) (void)set_status(STAT_RESTART);
      dtime = t;
      return;
    }
  }
  if (meas_mode == kModeOsci || wait == 0) return;
  stime = t - rtime;
  if (stime >= rep_time) {
    wait = 0;
    rtime = dtime = coltime = t;
  } else {
    refresh(stime, RCount::kRedraw);
  }
}

void status_run() {
  if (fifo_mode != 0 || evt_soft_hist()) {
    if (fifo_test_busy == 0) test_fifo_state();
    return;
  }
  if (hardware != 0)
    run_hardware();
  else
    run_simulation();
}

void status_wait_position() {
  if (break_request()) return;
  bool busy = false;
  if (stepping_used != 0) {
    if (stepping_in_progress != 0)
      busy = true;
    else
      r_count = kRedraw;
  }
  if (axio_used != 0) {
    rep_time_over = 1;  // the focus drive's move replaces the repeat time
    if (axio_busy != 0)
      busy = true;
    else
      r_count = kRedraw;
  }
  if (rep_time_over == 0) {
    bool over = false;
    if (hardware != 0 && evt_module == 0 && fifo_mode == 0) {
      if (TPX_get_time_from_start(act_mod, &stime) < 0) stime = rep_time;
      over = stime >= rep_time;
    } else {
      stime = now() - coltime;
      if (wait == 0) {
        wait = 1;
      } else if (now() - rtime >= rep_time) {
        over = true;
        if (fifo_mode == 0 || display_in_progress == 0) wait = 0;
      }
    }
    rep_time_over = over ? 1 : 0;
  }
  if (rep_time_over != 0 && !busy) {
    (void)plat::ui::process_system_events();
    continue_or_stop();
  } else {
    wait = 1;
  }
}

void status_wait_flyback() {
  if (break_request()) return;
  wait = 1;
  bool done = false;
  if (hardware != 0) {
    test_flyback();
    done = (tpx_state & 0x0800) != 0;
    if (done)
      wait = 0;
    else
      stime = now() - rtime;
  } else {
    stime = now() - rtime;
    done = stime >= flyback_time;
  }
  if (!done) {
    refresh(stime, RCount::kRedraw);
    return;
  }
  if (cycles != 0 || steps > 0)
    continue_or_stop();
  else
    (void)set_status(STAT_STOP);
}

void status_wait_trigger() {
  if (user_break != 0) {
    (void)set_status(STAT_STOP);
    return;
  }
  tpx_state = test_if_armed();
  if ((tpx_state & 0x1000) != 0) {
    stime = now();
    refresh(stime, RCount::kZero);
    return;
  }
  system_status = STAT_RUN;
  if (flow_mode != 0) bank_was_triggered[mem_bank & 1] = 1;
  c_count = kRedraw;
  ovfl_time = dtime = 0.0f;
  if (fifo_mode != 0 || evt_module != 0) {
    stime = old_time = now();
  } else if (meas_mode >= kModeScanSyncIn) {
    stime = spec_time = 0.0f;
    old_time = now();
    if (flow_mode == 0) {
      coltime = old_time;
      old_time = 0.0f;
    }
  } else {
    (void)TPX_get_time_from_start(act_mod, &stime);
    rtime = dtime = old_time = stime;
  }
}

void status_wait_frame() {
  if (user_break == 1 || user_break == 2) {
    (void)set_status(STAT_STOP);
    return;
  }
  const bool evt = evt_module != 0;
  tpx_state = evt ? test_if_evt_armed() : test_if_armed();
  if ((tpx_state & (evt ? 0x4080 : 0x80)) == 0) {
    system_status = STAT_END_COLL;
    return;
  }
  bool begun = false;
  if ((tpx_state & 0x40) != 0) {
    begun = was_measure == 0;
  } else if (fifo_image_mode == 0 && was_measure == 0) {
    int16_t count = 0;
    begun = tpx::TPX_get_col_timer_count(act_mod, &count) == 0 && count != coltimer_count;
  }
  if (!begun) {
    stime = now();
    refresh(stime, RCount::kZero);
    return;
  }
  was_measure = 1;
  system_status = STAT_RUN;
  c_count = kRedraw;
  ovfl_time = dtime = 0.0f;
  coltime = now();
  if (fifo_type != 0)
    old_cycletime = old_time = stime = coltime;
  else
    old_time = spec_time = stime = 0.0f;
}

void status_restart() {
  if (user_break == 0) {
    continue_or_stop();
    return;
  }
  if (user_break == 1)
    (void)set_status(STAT_BREAK);
  else if (fifo_mode != 0)
    system_status = STAT_RUN;
  else
    (void)set_status(STAT_STOP);
}

// The analysis tasks lag behind the read-out.
int16_t analysis_lags(bool evt_condition) {
  if (calculate_hst > 1 || (evt_module != 0 && evt_condition)) return TestAnalyzeState() != 0;
  return 0;
}
int16_t analysis_lags_final() {
  return analysis_lags(fifo_mode == 0 || calculate_hst == 1);
}

void save_fifo_setups() {
  if (fifo_autosave == 0 || fifo_mode == 0) return;
  fifo_set_saved = 1;
  bool first = true;
  for_active([&first](int i) {
    (void)save(static_cast<int16_t>(i), 1, 16, fifo_set_name[i].c_str(), nullptr, 0);
    if (first) setup_name = fifo_set_name[i];
    first = false;
  });
}

bool fcs_running() {
  for (const auto& b : CrossFCSBusy)
    if (b.load() != 0) return true;
  return false;
}

void refresh_fifo_wait() {
  const float t = now();
  if (t - stime >= kRefreshInterval) {
    stime = t;
    r_count = c_count = kRedraw;
  }
}

void note_overflow(int idx, bool overflowed) {
  if (!overflowed) return;
  if (phot_from_file == 0) fifo_overflow[idx] = 1;
  if (calculate_hst == 0) fifo_overflow_occured[idx] = fifo_overflow[idx];
}

}  // namespace

void test_fifo_state() {
  if (fifo_test_busy != 0) return;
  fifo_test_busy = 1;
  bool data_present = false;
  int16_t state = 0;
  for_active([&](int i) {
    int16_t& w = mod_state[i];
    (void)TPX_test_state(static_cast<int16_t>(i), &w);
    if (evt_module != 0) {
      if ((w & 0x80) != 0 && (w & 0x100) == 0) {
        data_present = true;
        note_overflow(i, (w & 0x400) != 0);
      }
      if ((w & 0x4000) != 0 && (w & 0x200) == 0) {
        data_present = true;
        note_overflow(4 + i, (w & 0x800) != 0);
      }
    } else if ((w & 0x80) != 0 && (w & 0x800) == 0) {
      data_present = true;
      note_overflow(i, (w & 0x400) != 0);
    }
    state = static_cast<int16_t>(state | w);
  });
  tpx_state = state;
  const bool armed = (tpx_state & (evt_module != 0 ? 0x4080 : 0x80)) != 0;
  const bool time_over = (tpx_state & 0x04) != 0;
  const auto done = [] { fifo_test_busy = 0; };

  if ((tpx_state & 0x1000) != 0) {
    system_status = STAT_WAIT_TRIG;
    refresh_fifo_wait();
    return done();
  }
  if (fifo_image_mode != 0 && was_measure == 0) {
    if ((tpx_state & 0x40) != 0) was_measure = 1;
    if (was_measure == 0) {
      fifo_overflow.fill(0);
      system_status = STAT_WAIT_FRAME;
      refresh_fifo_wait();
      return done();
    }
  }
  if (!armed) {
    if (user_break != 0 || time_over || evt_module != 0) {
      if (user_break != 0 && fifo_mode != 0 && fifo_stop_action == 0) return done();
      int16_t r = 0;
      if (!(fifo_stop_action == 2 && fcs_running())) {
        if (time_over) fifo_stop_action = 1;
        r = save_photons144();
      }
      if (r < -1) (void)manage_tpx_error(r);
      if (r != 0 && (r != 1 || user_break != 0 || AnalyzeNotFinished == 0)) {
        r_count = kRedraw;
        phot_per_file = static_cast<int32_t>(read_parameter(syst_params, SP_PHOT_F).u);
        save_fifo_setups();
        if (!(evt_module != 0 && evt_mode < 64 && AnalyzeNotFinished == 0))
          AnalyzeNotFinished = analysis_lags_final();
        if (user_break != 0) {
          (void)set_status(STAT_STOP);
        } else if (AnalyzeNotFinished == 0) {
          fifo_stop_action = 0;
          (void)set_status(STAT_END_COLL);
        }
      } else {
        r_count = kRedraw;
        const float t = now();
        if (display_data != 0 && t - stime >= dis_time) {
          stime = t;
          if (meas_mode != kModeOsci) system_status = STAT_RESTART;
        }
        AnalyzeNotFinished = analysis_lags(fifo_mode == 0 || (calculate_hst == 1 && evt_mode > 32));
      }
    } else {
      AnalyzeNotFinished = analysis_lags_final();
      if (AnalyzeNotFinished != 0) {
        (void)save_photons144();
      } else {
        fifo_stop_action = 0;
        (void)set_status(STAT_END_COLL);
      }
    }
    return done();
  }
  if (!data_present) return done();

  const int16_t r = save_photons144();
  r_count = kRedraw;
  const float t = now();
  if (display_data != 0) {
    if (t - old_time < dis_time) {
      if (t - stime > kRefreshInterval) {
        stime = t;
        c_count = kRedraw;
      }
    } else if (!(fifo_stopt_possible != 0 && stop_on_time != 0 && t - old_time >= col_time)) {
      stime = old_time = t;
      if (meas_mode != kModeOsci) system_status = STAT_RESTART;
    }
  } else if (t - stime > kRefreshInterval) {
    stime = t;
    c_count = kRedraw;
  }
  if (r != 0) {
    phot_per_file = static_cast<int32_t>(read_parameter(syst_params, SP_PHOT_F).u);
    AnalyzeNotFinished = analysis_lags_final();
    if (AnalyzeNotFinished == 0 || r < 0) {
      if (fifo_mode == 0) {
        fifo_stop_action = 0;
        (void)set_status(STAT_END_COLL);
      } else if (r < 0 || user_break != 0) {
        save_fifo_setups();
        (void)set_status(STAT_STOP);
      } else {
        fifo_stop_action = 0;
        system_status = STAT_END_COLL;
      }
    }
    if (r < -1) (void)manage_tpx_error(r);
  }
  done();
}

int16_t check_status() {
  if (in_check) return system_status;
  in_check = true;
  if (system_status != STAT_END_COLL) end_of_collection_left();
  switch (system_status) {
    case STAT_RUN: status_run(); break;
    case STAT_WAIT_POS: status_wait_position(); break;
    case STAT_WAIT_FLYBACK: status_wait_flyback(); break;
    case STAT_WAIT_TRIG: status_wait_trigger(); break;
    case STAT_WAIT_FRAME: status_wait_frame(); break;
    case STAT_BREAK:
      if (user_break == 2) (void)set_status(STAT_STOP);
      break;
    case STAT_RESTART:
    case STAT_REPEAT: status_restart(); break;
    case STAT_END_COLL: end_of_collection(); break;
    default: break;
  }
  in_check = false;
  return system_status;
}

void status_polling_reset() {
  AnalyzeNotFinished = 0;
  display_in_progress = 0;
  in_check = false;
  fifo_test_busy = 0;
}

}  // namespace tpxm
