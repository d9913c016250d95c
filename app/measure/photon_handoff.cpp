// The hand-off of photon portions to the analysis tasks.
#include "app/measure/photon_handoff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/large_file.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"

namespace tpxm {

std::array<std::atomic<int>, kHandoffIndices> AnalyzeThreadBusy{};
std::array<std::atomic<int>, kHandoffIndices> CrossFCSBusy{};
std::array<std::atomic<int>, kHandoffIndices> analysis_hold{};
std::array<std::atomic<int>, kHandoffIndices> Cmt_mod_no{};
char CmtErrMsg[256] = {};
std::array<int, kHandoffIndices> replay_log_file{};
std::array<replay_log_record, kHandoffIndices> replay_log_rec{};
std::array<int16_t, kModuleSlots> replay_finished{};
std::array<std::string, kHandoffIndices> phot_log_name, func_log_name;
std::array<int, kHandoffIndices> phot_log_file{}, func_log_file{};

namespace {

constexpr int16_t kArmed = 0x80;
constexpr int16_t kArmedTdc2 = 0x4000;

// The index each pool task reads through its argument; the run's kind is in Cmt_mod_no.
int g_index_word[kHandoffIndices] = {0, 1, 2, 3, 4, 5, 6, 7};

void show_pool_error(int code) {
  std::snprintf(CmtErrMsg, sizeof CmtErrMsg, "%.*s",
                static_cast<int>(plat::threads::error_text(code).size()),
                plat::threads::error_text(code).data());
  (void)plat::ui::message_popup("Multithreading error", CmtErrMsg);
}

// Waits for the index's pool task to return and gives its id back.
void end_task(size_t i) {
  int& id = FCSmod[i].analysis_pending;
  if (id <= 0) return;
  (void)plat::threads::pool_wait(id, -1.0, plat::threads::kWaitPlain);
  (void)plat::threads::pool_release(id);
  id = 0;
}

int run_inline(int idx, int kind) {
  Cmt_mod_no[static_cast<size_t>(idx)] = kind;
  int local = idx;
  return AnalyzeThreadFunc(&local);
}

// The progress dialog of the analysis of the photons left after a stop, titled for what the
// analysis prepares; no dialog when it prepares nothing that takes long.
void show_rest_progress(int idx) {
  const char* what = nullptr;
  if (fifo_image_mode != 0) {
    if ((HSTpar[0].enable & 0x20) != 0) what = "Preparing image from remaining photons";
  } else if (fifo_mode != 0 &&
             (HSTpar[1].enable != 0 || HSTpar[2].enable != 0 || HSTpar[3].enable != 0 ||
              HSTpar[4].enable != 0 || (HSTpar[0].enable & 2) != 0 || evt_mode > 32)) {
    what = "Analyzing remaining photons";
  }
  if (what == nullptr) return;
  char title[96];
  if (no_of_active_tpx > 1)
    std::snprintf(title, sizeof title, "%s for module %d", what, idx % 4 + 1);
  else
    std::snprintf(title, sizeof title, "%s", what);
  if (prog_hndl > 0) {
    (void)ResetProgressDlg(prog_hndl, title);
    return;
  }
  const int h = CreateProgressDlg(meas_panel, title, "", 1, 3, "__Cancel");
  if (h > 0) prog_hndl = h;
}

// One kind of photon word of the decay counting: the count entry of a record, or a skip.
struct DecayTarget {
  uint32_t stride;    // entries per routing channel: block_length + 2
  uint32_t adc_max;   // micro times at or above this fall outside the curve
  uint32_t rchan;     // routing channels of the curves
  uint32_t capacity;  // entries of the display buffer
};

inline void add_count(uint32_t* buf, const DecayTarget& t, uint32_t adc, uint32_t r) {
  if (adc >= t.adc_max || r >= t.rchan) return;
  const uint32_t e = adc + r * t.stride + 1;
  if (e < t.capacity) ++buf[e];
}

inline uint32_t word32(const uint16_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 16; }

}  // namespace

int count_decay_direct(int idx, int records) {
  const auto i = static_cast<size_t>(idx);
  const int m = idx % 4;
  bool shown = false;
  for (int t = 0; t < kTracesPerKind && !shown; ++t)
    shown = traces[static_cast<size_t>(t)].active != 0 && traces[static_cast<size_t>(t)].module == m;
  if (!shown) return -1;
  uint32_t* buf = fifo_disp_buffer[static_cast<size_t>(m)];
  if (buf == nullptr || phot_buf[i] == nullptr || records <= 0 || max_fifo_rchan <= 0) return 0;

  const auto n = static_cast<uint32_t>(records);
  const uint16_t* p = phot_buf[i] + phot_buf_cnt[i];
  const DecayTarget tgt{static_cast<uint32_t>(block_length) + 2,
                        static_cast<uint32_t>(block_length > 0 ? block_length : 0),
                        static_cast<uint32_t>(max_fifo_rchan), disp_buf_size / 4};
  switch (fifo_type) {
    case 2:
      for (uint32_t k = 0; k < n; ++k, p += 3) {
        if ((p[0] & 0x1000) != 0) continue;
        add_count(buf, tgt, 4095u - (p[0] & 0xFFFu), (p[1] & 0x7FFFu) >> 8);
      }
      break;
    case 3:
      for (uint32_t k = 0; k < n; ++k, p += 2) {
        const uint32_t w = word32(p);
        if ((w & 0x80000000u) != 0) continue;
        add_count(buf, tgt, 255u - (w & 0xFFu), (w >> 25) & 7u);
      }
      break;
    case 8: {
      // EVT words carry no micro time here: three entries per channel, the count in the middle
      const DecayTarget evt{3, 1, tgt.rchan, tgt.capacity};
      uint32_t overflows = 0;
      if (FCSmod[i].start_rec_present != 0) {
        const int det = read_parameter(syst_params, SP_DET_TYP).i;
        const uint32_t off = (idx < 4 ? 0u : 10u) + ((det & (idx < 4 ? 2 : 4)) != 0 ? 2u : 0u);
        for (uint32_t k = 0; k < n; ++k, p += 2) {
          const uint32_t w = word32(p);
          if ((w & 0x1FFFFu) == 0x1FFFFu) {  // a special word
            if (w == 0xF01FFFFu) ++overflows;
            continue;
          }
          add_count(buf, evt, 0, ((w >> 25) & 7u) + off);
        }
      } else {
        for (uint32_t k = 0; k < n; ++k, p += 2) {
          const uint32_t w = word32(p);
          if ((w & 0xC0000000u) != 0) continue;
          if ((w & 0x20000000u) != 0) ++overflows;  // GAP: the photon still counts
          const uint32_t r = (w >> 24) & 0x1Fu;
          if (r == 0) continue;  // channel numbers start at 1 in this format
          add_count(buf, evt, 0, r - 1);
        }
      }
      if (overflows > 0) {
        sav_fifo_overflow[i] = 1;
        FCSmod[i].gap_cnt.add(static_cast<int32_t>(overflows));
      }
      break;
    }
    default:
      for (uint32_t k = 0; k < n; ++k, p += 2) {
        const uint32_t w = word32(p);
        if ((w & 0x80000000u) != 0) continue;
        add_count(buf, tgt, 4095u - ((w >> 16) & 0xFFFu), (w >> 12) & 0xFu);
      }
      break;
  }
  return 0;
}

int schedule_analysis(int idx, int records) {
  const auto i = static_cast<size_t>(idx);
  fcs_module_state& mod = FCSmod[i];
  const bool evt = evt_module != 0;

  if (calculate_hst == 1 && evt_mode < 64) return records == 0 ? 0 : count_decay_direct(idx, records);

  if (mod.analysis_pending > 0) {
    int status = 0;
    const int rc = plat::threads::pool_status(mod.analysis_pending, &status);
    if (rc < 0) {
      // the task's state is unknown: it counts as running, and the next call asks again
      show_pool_error(rc);
      return -1;
    }
    if (status < plat::threads::kStatusFinished) return -1;
    (void)plat::threads::pool_release(mod.analysis_pending);
    mod.analysis_pending = 0;
  }
  // the buffers of a held index are being reallocated: its runs wait for a later call
  if (analysis_hold[i] != 0) return 0;

  const uint64_t read = mod.rec_read.load();
  bool nothing_new = read == mod.rec_calculated.load();
  if (nothing_new && evt && idx >= 4)
    nothing_new = FCSmod[i - 4].rec_read.load() == FCSmod[i - 4].rec_calculated.load();
  if (nothing_new) {
    const bool log_pending =
        phot_from_file != 0 && replay_log_file[i] != 0 && replay_log_rec[i].kind >= 2;
    if (!log_pending) return 0;
  }

  const bool armed = (tpx_state & (evt ? (kArmed | kArmedTdc2) : kArmed)) != 0;
  if (armed) {
    if (mod.rec_buf_start.load() > mod.rec_analysed.load() && limit_reached[i] == 0) {
      // records that have left the buffer are still unanalysed: catch up before they are lost
      if (AnalyzeThreadBusy[i] != 0) return 0;
      return run_inline(idx, -2);
    }
    if (evt && (fifo_mode == 0 || fifo_autosave == 0)) {
      if (AnalyzeThreadBusy[i] != 0) return 0;
      return run_inline(idx, -1);
    }
    if (evt && fcs_calc_running != 0 && idx < 4 && AnalyzeThreadBusy[i + 4] != 0 &&
        read == mod.rec_analysed.load()) {
      plat::threads::yield();
      return 0;
    }
    if (AnalyzeThreadBusy[i] != 0 || CrossFCSBusy[i] != 0) return 0;
    // the task word and the busy flag are set before the task can start
    Cmt_mod_no[i] = idx;
    AnalyzeThreadBusy[i] = 1;
    int id = 0;
    const int rc = plat::threads::pool_schedule(AnalyzeThreadFunc, &g_index_word[i],
                                                plat::threads::kPriorityHighest, &id);
    if (rc < 0) {
      AnalyzeThreadBusy[i] = 0;
      show_pool_error(rc);
      return 0;
    }
    mod.analysis_pending = id;
    return 0;
  }

  const bool goes_on = measure_in_progress != 0 && (cycles != 0 || repeat != 0);
  if (!goes_on && read - mod.rec_analysed.load() > kProgressRecords && fifo_stop_action != 2)
    show_rest_progress(idx);
  if (AnalyzeThreadBusy[i] != 0 || (evt && AnalyzeThreadBusy[i % 4] != 0)) return 0;
  return run_inline(idx, -1);
}

void reset_fifo_state() {
  // a task of the previous run must not write into the counters of the new one
  for (size_t i = 0; i < kHandoffIndices; ++i) end_task(i);
  was_measure = 0;
  fifo_stop_action = 0;
  mod_stopped = 0;
  fifo_limit_reached = 0;
  fifo_set_saved = 0;
  user_abort = 0;
  for (size_t i = 0; i < kHandoffIndices; ++i) {
    fifo_overflow[i] = 0;
    fifo_overflow_occured[i] = 0;
    sav_fifo_overflow[i] = 0;
    phot_buf_cnt[i] = 0;
    phot_file_cnt[i] = 0;
    stored_bytes[i] = 0;
    stored_evt_bytes[i] = 0;
    limit_reached[i] = 0;
    fifo_empty[i] = 0;
    stopped_already[i] = 0;
    AnalyzeThreadBusy[i] = 0;
    CrossFCSBusy[i] = 0;
    fcs_module_state& mod = FCSmod[i];
    mod.calc_flags = 0;
    mod.gap_cnt.store(0);
    mod.rec_read.store(0);
    mod.rec_buf_start.store(0);
    mod.rec_analysed.store(0);
    mod.rec_calculated.store(0);
    mod.rec_limit.store(0);
    mod.limit_state.store(0);
    mod.buf_offset.store(0);
    replay_log_rec[i] = replay_log_record{};
  }
}

void open_log_files() {
  auto open_log = [](const std::string& path, int* handle) {
    if (*handle > 0) (void)CloseLargeFile(*handle);
    *handle = 0;
    if (path.empty()) return;
    (void)plat::fs::ops().unlink(plat::fs::os_path(path).c_str());
    const int h = OpenLargeFile(path.c_str(), 2, 0);
    *handle = h > 0 ? h : 0;
  };
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    for (int i = m; i < kHandoffIndices; i += 4) {
      const auto s = static_cast<size_t>(i);
      phot_log_name[s] = pdata_dir + "phot_log" + std::to_string(i) + ".tpx";
      func_log_name[s] = pdata_dir + "func" + std::to_string(i) + ".log";
      open_log(phot_log_name[s], &phot_log_file[s]);
      open_log(func_log_name[s], &func_log_file[s]);
      if (evt_module == 0) break;
    }
  }
}

void photon_handoff_reset() {
  for (size_t i = 0; i < kHandoffIndices; ++i) {
    end_task(i);
    for (int* h : {&phot_log_file[i], &func_log_file[i]}) {
      if (*h > 0) (void)CloseLargeFile(*h);
      *h = 0;
    }
    AnalyzeThreadBusy[i] = 0;
    CrossFCSBusy[i] = 0;
    analysis_hold[i] = 0;
    Cmt_mod_no[i] = 0;
    replay_log_file[i] = 0;
    replay_log_rec[i] = replay_log_record{};
    phot_log_name[i].clear();
    func_log_name[i].clear();
  }
  replay_finished.fill(0);
  std::fill(std::begin(CmtErrMsg), std::end(CmtErrMsg), '\0');
}

}  // namespace tpxm
