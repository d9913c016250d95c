// The measurement state machine: the dispatch of set_status and the entry actions of every
// status except the start and continuation of a run.
#include "app/measure/state_machine.h"

#include <algorithm>
#include <limits>

#include "app/analysis/decay_trace_data.h"
#include "app/analysis/evt_conversion.h"
#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/curve3d.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/continuation.h"
#include "app/measure/cycle_results.h"
#include "app/measure/flow_files.h"
#include "app/measure/flow_results.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/start_sequence.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "common/qd_file.h"
#include "common/utilities.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

std::array<int16_t, kModuleSlots> collection_paused{};
int32_t fill_mem = 0;
int32_t incr_page = 0;
int32_t stop_info_stored = 0;
int32_t display_after_each_step = 0;
float rtime = 0.0f, stime = 0.0f, dtime = 0.0f, old_time = 0.0f;
std::array<std::vector<uint16_t>, kModuleSlots> page_buf;
std::vector<uint16_t> data3d;
qd::file_class spec_file;
int evt_thread_lock = 0;
int16_t FCSInfo_updated = 0;
std::array<std::array<int, 2>, 8> fifo_log_file{};
std::array<int, 8> phot_input_file{};
// no_of_active_traces lives with the trace table (app/display/traces_state.cpp), so that code
// reading the traces needs not link the state machine.

namespace {

constexpr int32_t kCodeRead = 6;      // block-use code and page mark: read by the program

bool active(int slot) { return slot >= 0 && slot < kModuleSlots && mod_active[slot] != 0; }


void stop_active_modules() {
  for_active([](int i) { (void)TPX_stop_measurement(static_cast<int16_t>(i)); });
}

// A time-interval point holds a sum of counts; a 16-bit point that cannot hold it keeps the
// largest count rather than wrap to a small one.
uint16_t saturate16(uint64_t v) {
  return static_cast<uint16_t>(std::min<uint64_t>(v, std::numeric_limits<uint16_t>::max()));
}

// The block-use code of the trace's block becomes "measured, not read".
void mark_trace_block(const trace_2d& t) {
  if (t.module < 0 || t.module >= kModuleSlots) return;
  auto& used = m_block_used[t.module];
  if (t.block_no >= 0 && static_cast<size_t>(t.block_no) < used.size())
    used[t.block_no] = kCodeMeasured;
}

// A trace of the page being measured is out of date: its data and its plot are refetched.
void clear_trace(trace_2d& t) {
  t.valid = 0;
  t.plotted = 0;
  if (t.active != 0 && can_use_binfo != 0) mark_trace_block(t);
}

void clear_if_current_page(trace_2d& t) {
  if (t.page == act_page + 1) clear_trace(t);
}

// Decay trace i refetched in the page form.
void refresh_trace_page_form(int i) {
  trace_2d& t = traces[i];
  clear_if_current_page(t);
  if (t.active == 0) return;
  if (evt_module != 0 && evt_hard_hist == 0)
    prepare_decay_trace_data(&t);
  else
    get_trace_data(i, &t);
}

// Decay trace i refetched in the 3D form. In simulation a trace shows data only once its 3D
// data were generated; a trace inside the active window's 3D trace is marked as simulated so
// that its curve is not generated a second time.
void fetch_trace_3d(int i) {
  trace_2d& t = traces[i];
  if (t.active == 0) return;
  if (hardware != 0) {
    get_trace_data(i, &t);
    return;
  }
  if (t.module < 0 || t.module >= kModuleSlots || data3D_generated[t.module][mem_bank & 1] == 0)
    return;
  const trace3d* t3 = active_gr != nullptr ? active_gr->trace3d : nullptr;
  if (t3 != nullptr && t.page == t3->first_page) {
    const auto curve = static_cast<uint32_t>(t.curve - 1);
    if (curve >= t3->first_curve && curve <= t3->last_curve) t.sim_valid = 1;
  }
  get_trace_data(i, &t);
}

void refresh_trace_3d_form(int i) {
  clear_if_current_page(traces[i]);
  fetch_trace_3d(i);
}

// Applies the trigger words that the parameter sets hold again: the trigger master's, or
// every active module's (the first one only when one setting serves all modules).
void restore_trigger() {
  if (test_trigger == 0) return;
  auto apply = [](int slot) {
    if (slot < 0 || slot >= kModuleSlots || mod_par[slot] == nullptr) return;
    (void)set_module_parameter(static_cast<int16_t>(slot), MP_TRIGGER,
                               read_parameter(mod_par[slot], MP_TRIGGER));
  };
  if (trigger_master >= 0) {
    apply(trigger_master);
    return;
  }
  for (int i = 0; i < kModuleSlots; ++i) {
    if (!active(i)) continue;
    apply(i);
    if (common_settings != 0 && trig_master < 0) break;
  }
}

// The moments of step pt of every active module into its frame buffer, the page set back and
// the display values prepared. A step or channel count beyond the frame buffer reads nothing.
void read_moments(int pt) {
  for_active([pt](int m) {
    const int32_t words = mbuf_cfg.words_per_chan;
    if (mom_frame_in_layout(m) != nullptr && pt >= 0 && pt < mbuf_cfg.steps && ncx > 0 &&
        ncx <= mbuf_cfg.channels && words > 0) {
      (void)TPX_read_mom_data(static_cast<int16_t>(m), static_cast<int16_t>(mbuf_cfg.with_counters),
                              0, static_cast<int16_t>(ncx - 1),
                              mom_frame[m] + static_cast<size_t>(ncx) * words * pt);
    }
    (void)TPX_set_page(static_cast<int16_t>(m), act_page);
    prepare_mom_values(m, pt);
  });
  delete_mom_plots(-1, 0, 0);
}

bool moments_show_decay() { return (MOMpar[0].flags & 1) != 0; }

// Room for one block of points (two words per point on EVT modules) and one point per step.
void size_data3d() {
  const size_t need = std::max<size_t>({static_cast<size_t>(std::max(block_length, 0)) * 2,
                                        static_cast<size_t>(std::max(active_3d_shape().points, 0)),
                                        static_cast<size_t>(std::max(no_of_steps, 0)) + 1});
  if (data3d.size() < need) data3d.resize(need);
}

// Step pt of a time-interval run: per time window and curve the summed counts of the window
// become point pt, of the page buffer for the first window and of page i_page + w of the
// module memory for the others (added to what is there when cycles accumulate).
void time_interval_points(int m, int pt) {
  size_data3d();
  if (hardware == 0 && pt == 0) {
    if (can_use_binfo != 0) {
      const trace3d& t = active_trace3d();
      const int32_t first = i_page * max_curve;
      for (int32_t c = first; c < first + ncx * ncy; ++c) {
        const int32_t g = generated_block(t, c);
        auto& generated = m_curve3D_generated[m];
        if (g >= 0 && static_cast<size_t>(g) < generated.size()) generated[g] = 0;
        (void)get_3Dcurve(t, static_cast<int16_t>(m), c, data3d);
      }
    }
    for (int i = 0; i < kDecayTraces; ++i)
      if (traces[i].active != 0) traces[i].sim_valid = 1;
  }
  if (pt < 0 || pt >= block_length) return;
  const int twins = std::clamp(max_twin, 0, 8);
  for (int w = 0; w < twins; ++w) {
    const window_interval& win = wind[kTimeAxis].win[w];
    for (int32_t c = 0; c < max_curve; ++c) {
      const uint32_t v = get_intens_average_point(static_cast<int16_t>(m), c, 0, i_page,
                                                  static_cast<int32_t>(win.first),
                                                  static_cast<int32_t>(win.last));
      data3d[pt] = saturate16(v);
      if (w == 0) {
        auto& buf = page_buf[m];
        const size_t at = static_cast<size_t>(c) * block_length + pt;
        if (at < buf.size()) buf[at] = saturate16((accumulate != 0 ? buf[at] : 0u) + uint64_t{v});
        continue;
      }
      const auto mod = static_cast<int16_t>(m);
      if (accumulate != 0) {
        if (read_data_block(mod, c, 0, i_page + w, pt, pt, data3d.data(), 0) != 0) continue;
        data3d[pt] = saturate16(uint64_t{data3d[pt]} + v);
      }
      write_data_block(mod, c, 0, i_page + w, pt, pt, data3d.data(), 0);
    }
  }
}

int16_t entry_simple(int16_t code) {
  system_status = code;
  if (code == STAT_WAIT_POS || code == STAT_WAIT_FLYBACK) c_count = kRedraw;
  return 1;
}

int16_t entry_end_collection() {
  system_status = STAT_END_COLL;
  if (disp3d != 0) return 1;
  const int pt = no_of_steps - steps - 1;
  if (D2_disp_mode == 2) {
    for_active([pt](int m) { time_interval_points(m, pt); });
  } else if (moments_mode != 0) {
    read_moments(pt);
    if (!moments_show_decay()) return 1;
  }
  for (int i = 0; i < kDecayTraces; ++i) refresh_trace_page_form(i);
  return 1;
}

int16_t entry_restart() {
  system_status = STAT_RESTART;
  if (disp3d != 0) return 1;
  bool walk = true;
  if (moments_mode != 0) {
    read_moments(no_of_steps - steps - 1);
    walk = moments_show_decay();
  }
  if (walk) {
    int32_t count = 0;
    for (int i = 0; i < kDecayTraces; ++i) {
      trace_2d& t = traces[i];
      if (t.active != 0) {
        clear_if_current_page(t);
        get_trace_data(i, &t);
        ++count;
      }
      if (count == no_of_active_traces) break;
    }
  }
  for (int i = 0; i < kModuleSlots; ++i) {
    if (!active(i) || collection_paused[i] <= 0) continue;
    const auto mod = static_cast<int16_t>(i);
    (void)TPX_get_time_from_start(mod, &stime);
    dtime = old_time = stime;
    if (TPX_restart_measurement(mod) < 0) return 0;  // this and later modules stay paused
    collection_paused[i] = 0;
  }
  return 1;
}

void set_first_page() {
  act_page = meas_page - 1;
  (void)TPX_set_page(-1, act_page);
}

// The run is over after an interrupted last step: stopped without the stop entry's saves.
void end_run_after_break() {
  if (user_break == 1) user_break = 2;
  system_status = STAT_STOP;
  restore_trigger();
  if (hardware == 0) stop_active_modules();
}

int16_t entry_break() {
  system_status = STAT_BREAK;
  if (disp3d != 0) {
    if (user_break != 0) invalidate_page(-1);
    for (int i = 0; i < kDecayTraces; ++i) {
      traces[i].valid = 0;
      fetch_trace_3d(i);
    }
  }
  for (int i = 0; i < kModuleSlots; ++i)
    if (active(i) && collection_paused[i] > 0) return 1;  // Start resumes the paused step

  if (steps > 0 && steps < no_of_steps) {
    if (meas_mode < kModeScanSyncIn || image_mode > 0) --steps;
    if (incr_page_address != 0 && incr_page == 1) {
      if (++act_page >= max_page) act_page = 0;
      (void)TPX_set_page(-1, act_page);
    }
    return 1;
  }
  if (incr_page_address == 0 && D2_disp_mode != 2) return 1;
  if (incr_page_address != 0) set_first_page();
  if (autosave != 0 && fifo_mode == 0 && steps == no_of_steps) {
    if (cycles != 0 || repeat != 0)
      --steps;
    else
      end_run_after_break();
  } else if (steps == 0) {
    fill_mem = 0;
    if (cycles == 0 && repeat == 0) {
      end_run_after_break();
    } else {
      fill_mem = accumulate == 0 ? 1 : 0;
      if (cycles != 0) {
        --cycles;
      } else {
        cycles = static_cast<int>(read_parameter(syst_params, SP_CYCLES).u) - 1;
        fill_mem = 1;
      }
      steps = no_of_steps - 1;
    }
  }
  return 1;
}

void discard_progress() {
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  fifo_stop_action = 0;
  prog_hndl = 0;
}

void step_meas_info_no() {
  if (no_of_steps > 1 && scan_meas_info_no != nullptr)
    cur_meas_info_no = static_cast<uint16_t>(*scan_meas_info_no);
}

// The memory bank the modules ended on becomes the program's and the descriptions'.
void take_flow_bank() {
  float bank = 0.0f;
  (void)TPX_get_parameter(act_mod, MEM_BANK, &bank);
  mem_bank = static_cast<int32_t>(bank);
  parameter_value v{};
  v.i = mem_bank;
  (void)set_parameter(syst_params, SP_MEM_BANK, v);
  const auto value = static_cast<int16_t>(mem_bank);
  if (no_of_active_tpx <= 1) {
    if (cur_meas_info != nullptr) put_meas_info_i16(cur_meas_info, mi::kMemBank, value);
    return;
  }
  for_active([value](int i) {
    if (m_meas_info[i] != nullptr && m_meas_info[i][cur_meas_info_no] != nullptr)
      put_meas_info_i16(m_meas_info[i][cur_meas_info_no], mi::kMemBank, value);
  });
}

void stop_fifo_type_run(int16_t old_status) {
  stop_active_modules();
  if (flow_mode != 0) take_flow_bank();
  if (fifo_mode != 0) {
    if (fifo_autosave != 0 && fifo_set_saved == 0) {
      bool first = true;
      for_active([&first](int i) {
        (void)save(static_cast<int16_t>(i), 1, 16, fifo_set_name[i].c_str(), nullptr, 0);
        if (first) setup_name = fifo_set_name[i];
        first = false;
      });
    }
    if (FCSInfo_updated == 0) set_fifo_StopInfo();
    discard_progress();
    if (user_break != 0) {
      if (autosave != 0 && (old_status != STAT_WAIT_FRAME || was_measure != 0))
        (void)save_results(-1);
      if (evt_module != 0 && fifo_autosave != 0 && (no_of_cycles > 1 || repeat != 0))
        (void)convert_evt_raw_data();
    }
    (void)allocate_phot_buffer(0);
  }
  if (user_break != 0) {
    if (flow_mode != 0) set_flow_StopInfo();
    if (image_mode > 0) {
      rtime = static_cast<float>(qd::QDTimer());
      set_step_StopInfo();
      step_meas_info_no();
    }
    if (autosave != 0 && fifo_mode == 0) {
      if (flow_mode != 0) {
        if (!(old_status == STAT_END_COLL && flow_mode == 1)) (void)take_spec_results(-1);
      } else if (old_status != STAT_WAIT_FLYBACK &&
                 !(old_status == STAT_WAIT_FRAME && was_measure == 0)) {
        (void)save_results(-1);
      }
      // Waits for the banks' workers; only a file created ahead that received no cycle is
      // deleted, never one that holds results.
      (void)finish_flow_files();
    }
  } else if (image_mode > 0) {
    step_meas_info_no();
  }
  (void)qd::unlink_qdfile(&spec_file);
}

void stop_histogram_run() {
  if (hardware == 0) stop_active_modules();
  if (stop_info_stored == 0) set_StopInfo();
  if (evt_mode != 0 && evt_hard_hist == 0) {
    set_fifo_StopInfo();
    discard_progress();
    (void)allocate_phot_buffer(0);
    if (user_break != 0) {
      for (int i = 0; i < kDecayTraces; ++i) {
        trace_2d& t = traces[i];
        if (t.active == 0 || t.page != act_page + 1) continue;
        clear_trace(t);
        prepare_decay_trace_data(&t);
      }
    }
  }
}

}  // namespace

void discard_evt_lock() {
  const bool ended = plat::threads::wait_until(
      [] {
        for (const fcs_module_state& s : FCSmod) {
          const int id = s.analysis_pending;
          int status = 0;
          if (id != 0 && plat::threads::pool_status(id, &status) == plat::threads::kOk &&
              status < plat::threads::kStatusFinished)
            return false;
        }
        return true;
      },
      kAnalysisEndWait);
  if (!ended) return;
  (void)plat::threads::lock_discard(evt_thread_lock);
  evt_thread_lock = 0;
}

namespace {

void close_fifo_files() {
  auto close = [](int& fd) {
    if (fd > 0) (void)plat::fs::ops().close(fd);
    fd = 0;
  };
  for (int k = 0; k < 8; ++k) {
    if (log_fifo != 0)
      for (int& fd : fifo_log_file[k]) close(fd);
    if (phot_from_file != 0) close(phot_input_file[k]);
  }
}

// Clears the not-saved marks of the flow banks' descriptions and blocks after the autosave.
void flow_saved_bookkeeping(int j) {
  auto& records = m_minfo[j];
  auto record = [&records](int32_t no) -> MinfoRecord* {
    return no >= 0 && no < kMaxMinfoRecords ? &records[no] : nullptr;
  };
  auto& marks = m_not_saved[j];
  const auto limit = std::min<size_t>(marks.size(), static_cast<size_t>(std::max(total_block, 0)));
  if (autosave == 1 && no_of_cycles > 1) {  // both banks were saved
    m_total_not_saved[j] = 0;
    for (int32_t no : flow_m_info_no)
      if (MinfoRecord* r = record(no)) r->not_saved = 0;
    m_total_minfo_not_saved[j] = 0;
    if (can_use_binfo != 0) {
      const size_t n = std::min<size_t>(limit, static_cast<size_t>(std::max(2 * blocks_per_bank, 0)));
      std::fill(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(n), uint8_t{0});
    }
    return;
  }
  if (MinfoRecord* r = record(flow_m_info_no[mem_bank & 1]); r != nullptr && r->not_saved != 0) {
    r->not_saved = 0;
    --m_total_minfo_not_saved[j];
  }
  if (can_use_binfo == 0) return;
  for (int64_t b = bank_offset; b < int64_t{bank_offset} + blocks_per_bank; ++b) {
    if (b < 0 || static_cast<size_t>(b) >= limit) continue;
    if (marks[b] != 0) {  // only a marked block was counted
      marks[b] = 0;
      --m_total_not_saved[j];
    }
  }
}

// The page measured last is read into the memory image and marked read.
void read_image_page(int j) {
  // The module delivers a whole page of its configuration, which the copy must hold.
  const int64_t words = int64_t{blocks_per_page} * block_length;
  const int64_t start = int64_t{act_page} * words;
  const int64_t per_point = evt_module != 0 ? 2 : 1;
  const int64_t delivered = std::max<int64_t>(words, page_length);
  if (words <= 0 || start < 0 ||
      static_cast<uint64_t>((start + delivered) * per_point) > tpx_buf[j].size())
    return;
  const auto mod = static_cast<int16_t>(j);
  (void)TPX_read_data_page(mod, act_page, act_page, tpx_buf[j].data() + start * per_point);
  const int64_t mark = int64_t{act_page} + int64_t{mem_bank} * max_page;
  if (max_bank > 0 && act_page < total_block / max_bank && mark >= 0 && mark < total_block &&
      static_cast<size_t>(mark) < m_page_read[j].size())
    m_page_read[j][mark] = kCodeRead;
  set_block_used(act_page * blocks_per_page, (act_page + 1) * blocks_per_page, kCodeRead, j);
  set_page_used(act_page, act_page + 1, kCodeRead, j, mem_bank);
}

int16_t entry_stop() {
  const int16_t old_status = system_status;
  system_status = STAT_STOP;
  if (disp3d != 0 && fifo_image_mode == 0) {
    if (user_break != 0) invalidate_page(-1);
    for (int i = 0; i < kDecayTraces; ++i) refresh_trace_3d_form(i);
  }
  if (correct_ovfl != 0) {
    deallocate_overflow_buffers();
    correct_ovfl = 0;
  }
  if (meas_mode >= kModeScanSyncIn && moments_mode == 0)
    stop_fifo_type_run(old_status);
  else
    stop_histogram_run();
  if (evt_module != 0 && evt_thread_lock != 0) discard_evt_lock();
  if (fifo_mode != 0) close_fifo_files();
  if (incr_page_address != 0) set_first_page();
  restore_trigger();
  if (user_break == 1) {
    user_break = 2;
    if (D2_disp_mode == 2 && disp3d == 0) for_active([](int i) { save_ti_traces(i, 1); });
  }
  if (autosave != 0 && fifo_mode == 0) {
    if (flow_mode != 0)
      for_active(flow_saved_bookkeeping);
    else
      mark_used_blocks(0);
  } else if (image_mode > 0 &&
             ((display_after_each_step == 0 && display_after_each_cycle == 0) || user_break != 0)) {
    for_active(read_image_page);
  }
  return 1;
}

int16_t entry_run(int16_t previous) {
  switch (previous) {
    case STAT_IDLE:
    case STAT_STOP:
      state_read_reported = 0;
      ovfl_time_not_read = 1;
      return start_run(previous);
    case STAT_BREAK:
      ovfl_time_not_read = 1;
      return start_run(previous);
    case STAT_WAIT_POS:
    case STAT_WAIT_FLYBACK:
    case STAT_END_COLL:
    case STAT_RESTART:
      ovfl_time_not_read = 1;
      return continue_run(previous);
    case STAT_REPEAT:
      system_status = STAT_RUN;
      return 1;
    default:
      return 0;  // already running, or waiting for a trigger or frame
  }
}

}  // namespace

int16_t set_status(int16_t code) {
  int16_t result = 0;
  switch (code) {
    case STAT_IDLE:
    case STAT_WAIT_POS:
    case STAT_WAIT_FLYBACK:
    case STAT_REPEAT: result = entry_simple(code); break;
    case STAT_RUN: result = entry_run(system_status); break;
    case STAT_STOP: result = entry_stop(); break;
    case STAT_END_COLL: result = entry_end_collection(); break;
    case STAT_RESTART: result = entry_restart(); break;
    case STAT_BREAK: result = entry_break(); break;
    default: break;
  }
  if (result == 0 && flow_mode != 0 && code == STAT_RUN) {
    (void)close_flow_file_direct(0);
    (void)close_flow_file_direct(1);
  }
  return result;
}

void state_machine_reset() {
  collection_paused = {};
  fill_mem = 0;
  incr_page = 0;
  was_measure = 0;
  stop_info_stored = 0;
  display_after_each_step = 0;
  rtime = stime = dtime = old_time = 0.0f;
  for (auto& b : page_buf) std::vector<uint16_t>().swap(b);
  std::vector<uint16_t>().swap(data3d);
  for (auto& g : m_curve3D_generated) std::vector<uint8_t>().swap(g);
  (void)qd::unlink_qdfile(&spec_file);
  spec_file = qd::file_class{};
  if (evt_thread_lock != 0) (void)plat::threads::lock_discard(evt_thread_lock);
  evt_thread_lock = 0;
  fifo_set_saved = 0;
  FCSInfo_updated = 0;
  fifo_stop_action = 0;
  log_fifo = 0;
  phot_from_file = 0;
  fifo_log_file = {};
  phot_input_file = {};
  no_of_active_traces = 0;
}

}  // namespace tpxm
