// The FIFO read-out loop.
#include "app/measure/fifo_readout.h"

#include <algorithm>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/analyze_thread.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/cross_correlation.h"
#include "app/measure/fifo_replay.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/settings_defaults.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/command_line.h"
#include "app/shell/progress_dialog.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Marks the indices whose read in the running call delivered words; end_of_call clears the whole
// array, so a mark does not outlive read_out.
std::array<int16_t, kReadoutIndices> sav_fifo_in_progress{};
int16_t skip_next_fifo_read = 0;
// Carries the outcome of the first TDC's turn to the second's in phase 2: 1 means its records were
// counted but not handed off, so the pair is analysed together.
int16_t evt_pair_portion = 0;
// While this is set, save_photons144 returns its result and the read-out below does not run.
int16_t (*save_photons144_seam)() = nullptr;

namespace {

constexpr FifoReadoutModuleCalls kLibraryCalls = {TPX_get_parameter, TPX_read_fifo,
                                                  TPX_test_state, TPX_stop_measurement};
// The module calls of the read-out go through this table, which is swapped as a whole; no pointer
// is tested before use, so a replacement has to fill the four of them.
FifoReadoutModuleCalls g_calls = kLibraryCalls;

constexpr int16_t kArmed = 0x80;
constexpr int16_t kArmedTdc2 = 0x4000;
constexpr int16_t kOverflow = 0x400;
constexpr int16_t kOverflowTdc2 = 0x800;
constexpr int kTdc1 = 2;  // bank bits of an EVT module's TDCs
constexpr int kTdc2 = 4;

// The working values of one call, per index.
struct Call {
  // Counts 16-bit words, not records: first the request, then what the read delivered, which phase
  // 2 uses for the record counts and the buffer account.
  std::array<uint32_t, kReadoutIndices> to_read{};
  std::array<uint32_t, kReadoutIndices> requested{};
  std::array<bool, kReadoutIndices> first{};
  std::array<int, kReadoutIndices> final_portion{};
  std::array<bool, kReadoutIndices> allowed{};
  std::array<int, 4> bank{};
  uint32_t files_k = 0;
  int status_shown = 0;
  bool first_module_turn = true;
};

bool replay() { return phot_from_file != 0; }
bool evt() { return evt_module != 0; }

// The bank value of module m: its MEM_BANK on EVT modules, mem_bank on TPX modules.
int bank_of(int m) {
  if (!evt()) return mem_bank;
  // Starts at 0, so a call that leaves it untouched gives a bank with no TDC in use, and
  // indices_of then marks both indices as ended.
  float v = 0;
  (void)g_calls.get_parameter(static_cast<int16_t>(m), MEM_BANK, &v);
  return static_cast<int>(v);
}

bool module_armed() {
  return (tpx_state & (evt() ? (kArmed | kArmedTdc2) : kArmed)) != 0;
}

void show_pool_error(int code) {
  const auto text = plat::threads::error_text(code);
  const size_t n = std::min(text.size(), sizeof CmtErrMsg - 1);
  std::copy_n(text.data(), n, CmtErrMsg);
  CmtErrMsg[n] = '\0';
  (void)plat::ui::message_popup("Multithreading error", CmtErrMsg);
}

// Gives the index's task id back once the task has returned.
void release_check(size_t i) {
  // A positive id means a task is still owned by the index. It is zeroed only after the pool
  // reports the task finished; on a pool error it stays, and a later call asks again.
  int& id = FCSmod[i].analysis_pending;
  if (id <= 0) return;
  int status = 0;
  const int rc = plat::threads::pool_status(id, &status);
  if (rc < 0) {
    show_pool_error(rc);
    return;
  }
  if (status >= plat::threads::kStatusFinished) {
    (void)plat::threads::pool_release(id);
    id = 0;
  }
}

void analysis_failed() {
  // The error value outlasts the call: choose_analyses sees it and keeps the analyses off while
  // the photons are still read and saved.
  was_calc_err = -3;
  calculate_hst = 0;
}

// The analyses of this call.
void choose_analyses() {
  // Stop action 2 is exempt because there the analysis still has to catch up with photons already
  // read; other stops outside image mode drop the analyses at once.
  if ((fifo_stopped != 0 && fifo_stop_action != 2 && fifo_image_mode == 0) || was_calc_err != 0) {
    calculate_hst = 0;
    max_ph_read = kMaxPhotRead;
    return;
  }
  if (fifo_mode != 0 && fifo_image_mode == 0) {
    // One bit or bit group per analysis. With FCS enable 1 and FIDA and MCS on, the result is 1 |
    // 4 | 0x10 = 0x15. Later steps rely on the value: above 1 turns on the wait for undecoded
    // records in read_turn.
    calculate_hst = (HSTpar[kHstFcs].enable & 3) | (HSTpar[kHstFida].enable != 0 ? 4 : 0) |
                    (HSTpar[kHstFilda].enable != 0 ? 8 : 0) |
                    (HSTpar[kHstMcs].enable != 0 ? 0x10 : 0) |
                    (HSTpar[kHstMcsta].enable != 0 ? 0x20 : 0);
  } else if (fifo_mode != 0) {
    calculate_hst = (HSTpar[kHstFcs].enable & 0x20) | (MIMGpar.mcs_image_on != 0 ? 0x20 : 0);
  } else if (evt_mode != 0) {
    calculate_hst = 1;
  }
}

// The overflow flags of the call into the run's, and the call's marks cleared.
void end_of_call() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    for (int idx = m; idx < kReadoutIndices; idx += 4) {
      const auto i = static_cast<size_t>(idx);
      // The run's flag is only raised here, not lowered, so an overflow in one call stays on
      // record after later calls without one.
      if (sav_fifo_overflow[i] != 0) fifo_overflow[i] = 1;
      const int32_t seen = FCSmod[i].gap_cnt.load();
      if (seen != 0) fifo_overflow_occured[i] = seen;
      // Index m + 4 belongs to the second TDC of an EVT module; on TPX modules the walk ends after
      // index m.
      if (!evt()) break;
    }
  }
  sav_fifo_in_progress.fill(0);
}

// Marks an overflow seen by the index, keeping a count of overflow marks already there.
void mark_overflow(size_t i) {
  if (FCSmod[i].gap_cnt.load() == 0) FCSmod[i].gap_cnt.store(1);
  sav_fifo_overflow[i] = 1;
}

// The overflow flags after a read without analysis.
void note_overflows(int idx, int m) {
  const auto i = static_cast<size_t>(idx);
  const auto ms = static_cast<size_t>(m);
  int16_t& st = mod_state[ms];
  (void)g_calls.test_state(static_cast<int16_t>(m), &st);
  if (evt()) {
    // One state word describes both TDCs, so both slots are refreshed from the run's flags. An
    // overflow bit counts only together with the armed bit of the same TDC: 0x400 with 0x80, 0x800
    // with 0x4000.
    sav_fifo_overflow[ms] = fifo_overflow[ms];
    sav_fifo_overflow[ms + 4] = fifo_overflow[ms + 4];
    if ((st & kOverflowTdc2) != 0 && (st & kArmedTdc2) != 0) mark_overflow(ms + 4);
    FCSmod[i].gap_cnt.store(fifo_overflow_occured[i]);
    if ((st & kOverflow) != 0 && (st & kArmed) != 0) mark_overflow(ms);
  } else {
    sav_fifo_overflow[i] = fifo_overflow[i];
    FCSmod[i].gap_cnt.store(fifo_overflow_occured[i]);
    if ((st & kOverflow) != 0 && (st & kArmed) != 0) mark_overflow(i);
  }
}

// Phase 1: the turn of index idx of module m. Returns 0, or the negative result that ends the
// call.
int read_turn(Call& c, int idx, int m) {
  const auto i = static_cast<size_t>(idx);
  const auto ms = static_cast<size_t>(m);
  fcs_module_state& mod = FCSmod[i];
  // The fallback of 2 also keeps the divisions and remainders below from dividing by zero.
  const uint32_t wpf = words_per_frame != 0 ? words_per_frame : 2;

  // 4. the data of the index have ended: its module is stopped once
  if ((mod.limit_state.load() == 2 && stopped_already[i] == 0) ||
      (user_abort != 0 && fifo_image_mode != 0)) {
    // Setting fifo_empty makes the request below zero, and stop action 4 makes release_turn treat
    // the run as stopped, so a partly filled buffer is released too. On a user abort the module is
    // not stopped from here.
    stopped_already[i] = 1;
    fifo_empty[i] = 1;
    mod_stopped = 1;
    fifo_stop_action = 4;
    if (user_abort == 0) (void)g_calls.stop_measurement(static_cast<int16_t>(m));
    release_check(i);
    AnalyzeNotFinished = TestAnalyzeState();
  }

  // 5., 6. the request
  bool& first = c.first[i];
  // True while nothing of this index is buffered, stored or cut off by the limit; it selects the
  // one-time preparation in step 12.
  first = phot_buf_cnt[i] == 0 && stored_bytes[i] == 0 && limit_reached[i] == 0;
  c.final_portion[i] = 0;
  c.allowed[i] = true;
  uint32_t& to_read = c.to_read[i];
  to_read = 0;
  if ((fifo_stop_action == 3 && fifo_image_mode == 0) || fifo_empty[i] != 0) {
    to_read = 0;
  } else if (replay() && ((fifo_stop_action == 3 && fifo_image_mode != 0) || user_break != 0)) {
    fifo_empty[i] = 1;
  } else if (phot_buf[i] != nullptr && phot_buf_size / 2 > phot_buf_cnt[i]) {
    // Fills the buffer up to phot_buf_size / 2 words. With a size of 1000 and 301 words buffered,
    // 199 are requested, and the rounding below makes that 198 for two-word frames.
    to_read = phot_buf_size / 2 - phot_buf_cnt[i];
  }
  to_read = std::min(to_read, max_ph_read);
  to_read -= to_read % wpf;
  c.requested[i] = to_read;
  cut_request_to_disk_limit(idx, &to_read, &c.requested[i], &c.final_portion[i]);

  bool read_done = false;
  // 7. nothing requested
  if (to_read == 0) {
    if (limit_reached[i] != 0 || (evt() && fifo_empty[i] != 0)) {
      if (evt() && evt_mode < 64 && mod.start_rec_present != 0 && fifo_autosave == 0 && !replay())
        AnalyzeNotFinished = 0;
      // An ended index must not reach the first-read step, nor look like a first read to the pair
      // analysis in phase 2.
      first = false;
      return 0;
    }
    if (fifo_stop_action == 3) {
      if (mod.analysis_pending > 0) {
        // the task's photons are discarded: its end is awaited with the user interface live
        (void)plat::threads::pool_wait(mod.analysis_pending, -1.0,
                                       plat::threads::kWaitProcessEvents);
        release_check(i);
      } else if (fifo_image_mode == 0) {
        fifo_empty[i] = 1;
      }
      // Skips the read and the end tests, but a first call still gets its tables and file header.
      read_done = true;  // on to the first-read step
    }
  }

  if (!read_done) {
    // 8. the new data would reuse room whose records the analysis has not decoded yet
    if (calculate_hst > 1 || (calculate_hst == 1 && evt_mode > 32)) {
      release_check(i);
      AnalyzeNotFinished = TestAnalyzeState();
      // rec_buf_start counts records whose buffer room was released, rec_analysed those decoded.
      // With 5000 released and 4200 decoded, 800 would be overwritten, so nothing is read this
      // turn. Clearing allowed keeps the empty turn from being taken for the end of the data.
      if (mod.rec_buf_start.load() > mod.rec_analysed.load() && !first) {
        to_read = 0;
        c.allowed[i] = false;
      }
    }
    // 9. the read
    if (c.allowed[i] && to_read > 0) {
      if (replay()) {
        ReplayTurn t{idx, m, first, c.first_module_turn, to_read, 0, true};
        if (first && !replay_open(&t)) {
          fifo_empty[i] = 1;
          first = false;
          to_read = 0;
        } else {
          first = t.first;
          (void)replay_read(&t);
          to_read = t.to_read;
          if (t.final_portion != 0) c.final_portion[i] = 1;
          c.allowed[i] = t.allowed;
        }
      } else {
        // The second TDC of a module is addressed as m + 8 in the library call, while its slot
        // here is m + 4: index 5 of module 1 is read as 9.
        const auto n = static_cast<int16_t>(idx < 4 ? idx : m + 8);
        const int16_t rc = g_calls.read_fifo(n, &to_read, phot_buf[i] + phot_buf_cnt[i]);
        if (rc < 0) {
          // The early return skips phase 2, so the overflow flags gathered so far are merged into
          // the run's here.
          end_of_call();
          return rc;
        }
        // Drops words beyond the request and an incomplete last frame, so that the count divides
        // evenly into records.
        to_read = std::min(to_read, c.requested[i]);
        to_read -= to_read % wpf;
        if (rc == 1) {
          // rec_read is raised only in phase 2, so this portion is added here: 10000 records read
          // plus 600 words of two-word frames give a limit of 10300. Without an analysis the limit
          // counts as reached at once, and the next turn stops the module.
          mod.rec_limit.store(mod.rec_read.load() + to_read / wpf);
          if (calculate_hst == 0) mod.limit_state.store(2);
        }
      }
    }
    // 10. after a read
    if (to_read > 0) {
      sav_fifo_in_progress[i] = 1;
      if (calculate_hst == 0)
        note_overflows(idx, m);
      else
        sav_fifo_overflow[i] = 0;
    } else if (fifo_stop_action != 0) {
      // 11. nothing read after a stop
      if (evt() && evt_mode < 64 && fifo_autosave == 0) AnalyzeNotFinished = 0;
      // After stop action 2 the index stays open until the analysis has finished; after other
      // stops an empty read suffices, unless it was held back in step 8. In image mode the module
      // must also have left the armed state.
      if (!replay() && ((fifo_stop_action == 2 && AnalyzeNotFinished == 0) ||
                        (fifo_stop_action != 2 && c.allowed[i]))) {
        if (fifo_image_mode == 0 || (mod_state[ms] & kArmed) == 0) fifo_empty[i] = 1;
      }
    } else if (evt() && c.allowed[i]) {
      // Without a stop, an EVT index ends once neither TDC is armed. In a replay the first TDC
      // also ends when the second is empty and its released records are calculated. The final mark
      // makes phase 2 release what is still buffered.
      bool ended = (mod_state[ms] & (kArmed | kArmedTdc2)) == 0;
      if (!ended && replay() && idx < 4)
        ended = fifo_empty[i + 4] != 0 &&
                FCSmod[i + 4].rec_buf_start.load() == FCSmod[i + 4].rec_calculated.load();
      if (ended) {
        fifo_empty[i] = 1;
        c.final_portion[i] = 1;
      }
    }
  }

  // 12. the first read of the run
  if (first) {
    stopped_already[i] = 0;
    // The TDCs of an EVT module deliver their raw TDC words, live and in a replay of them
    // alike: the analysis of both slots decodes that form, set before their tables are made.
    if (evt_module != 0 && fifo_type == 8) FCSmod[ms].evt_tdc_pair = FCSmod[ms + 4].evt_tdc_pair = 1;
    uint32_t clock = 0;
    if (replay()) {
      ReplayTurn t{idx, m, true, c.first_module_turn, to_read, 0, true};
      clock = replay_first_read(&t);
      to_read = t.to_read;
    } else {
      clock = prepare_phot_file_header(idx, 1);
    }
    replay_finished.fill(0);
    // The tables are shared by both TDCs of a module and made once. The first TDC makes them when
    // it has data; the second does so if the first is unused or delivered nothing. That test needs
    // the first TDC's turn to come earlier.
    const bool tables =
        (idx == m && to_read > 0) || (c.bank[ms] & kTdc1) == 0 ||
        (idx == m + 4 && c.to_read[ms] == 0 && to_read > 0);
    if (FCSmod[ms].calc_flags == 0 && tables) {
      // a replayed file's own records were counted as read and analysed: they stay counted
      const uint64_t read = mod.rec_read.load(), analysed = mod.rec_analysed.load(),
                     done = mod.rec_calculated.load();
      const int32_t pos = mod.buf_offset.load();
      init_fcs_tables(m, clock, kKindsAll);
      if (replay()) {
        mod.rec_read.store(read);
        mod.rec_analysed.store(analysed);
        mod.rec_calculated.store(done);
        mod.buf_offset.store(pos);
      }
    }
  }
  // 13. the log of the read
  if (log_fifo != 0 && to_read > 0) log_fifo_read(idx, m, first, to_read);
  return 0;
}

// Phase 2: hand-off and release of index idx of module m. Returns 0, or -1 when a photon file
// failed.
int release_turn(Call& c, int idx, int m, bool pair_second) {
  const auto i = static_cast<size_t>(idx);
  const auto ms = static_cast<size_t>(m);
  fcs_module_state& mod = FCSmod[i];
  const uint32_t wpf = words_per_frame != 0 ? words_per_frame : 2;
  const uint32_t to_read = c.to_read[i];
  const uint32_t records = to_read / wpf;

  if (pair_second) {
    // 20. the second TDC of an image-mode pair: the pair is analysed here at once
    mod.rec_read.add(records);
    if (calculate_hst != 0 && AnalyzeNotFinished != 0) {
      Cmt_mod_no[i] = -1;
      if (!c.first[ms] && !c.first[i]) {
        int arg = idx;
        const int rc = AnalyzeThreadFunc(&arg);
        // With every released record decoded, the next portion starts at the front of the buffer
        // again.
        if (FCSmod[ms].rec_buf_start.load() == FCSmod[ms].rec_analysed.load())
          FCSmod[ms].buf_offset.store(0);
        if (rc == -3) analysis_failed();
      }
    }
  } else if (evt() && idx == m && fifo_image_mode != 0 && c.bank[ms] == (kTdc1 | kTdc2) &&
             !(replay() && mod.start_rec_present == 0)) {
    // 15. the first TDC of an image-mode pair: counted, analysed with the second
    mod.rec_read.add(records);
    evt_pair_portion = 1;
  } else {
    if (idx == m) evt_pair_portion = 0;
    // 16. the hand-off
    mod.rec_read.add(records);
    if (calculate_hst != 0) {
      // A replay log record of kind 2 or above is handed on even when no words came with it and
      // the analysis is otherwise finished.
      const bool marker = replay() && replay_log_rec[ms].kind >= 2;
      if (to_read == 0 && AnalyzeNotFinished == 0 && !marker) {
        if (user_abort != 0 && prog_hndl > 0) {
          DiscardProgressDlg(prog_hndl);
          prog_hndl = 0;
        }
      } else {
        bool hand = AnalyzeThreadBusy[i] == 0;
        // At the end of a run no further data will prompt another try, so a pending task gets one
        // chance to finish before the busy flag is tested again.
        if (!hand && !module_armed() && to_read == 0 && mod.analysis_pending > 0) {
          plat::threads::yield();
          hand = AnalyzeThreadBusy[i] == 0;
        }
        if (hand && schedule_analysis(idx, static_cast<int>(records)) == -3) analysis_failed();
      }
    }
  }

  // 17. the buffer account
  phot_buf_cnt[i] += to_read;
  int& final = c.final_portion[i];
  // A live portion marked final that came back short did not reach the limit: with 400 words
  // requested and 250 delivered, the mark is withdrawn and the buffer goes on filling. On EVT
  // modules it stays if the other TDC is in use and has ended.
  if (final != 0 && !replay() && to_read < c.requested[i]) {
    const auto ended = [](size_t k) { return limit_reached[k] != 0 || fifo_empty[k] != 0; };
    if (!evt())
      final = 0;
    else if (idx < 4 && ((c.bank[ms] & kTdc2) == 0 || !ended(i + 4)))
      final = 0;
    else if (idx >= 4 && ((c.bank[ms] & kTdc1) == 0 || !ended(ms)))
      final = 0;
  }
  // 18.
  if (to_read == 0 && prog_hndl > 0 && (fifo_image_mode != 0 || user_abort != 0)) {
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  // 19. the release decision
  const int sa = fifo_stop_action;
  bool running = sa == 0;
  // In image mode on TPX hardware the run counts as going on until stop action 4, so other stop
  // actions do not force out a partly filled buffer.
  if (fifo_image_mode != 0) running = hardware != 0 && !evt() ? sa != 4 : sa == 0;
  if (phot_buf_cnt[i] < phot_buf_size / 2 && final == 0 && running) return 0;
  if (limit_reached[i] != 0) return 0;
  if (fifo_autosave == 0) {
    // Without autosave the buffer is simply reused. 5000 words add 10000 bytes and, with two-word
    // frames, 2500 records to rec_buf_start; if the analysis lags behind that, step 8 holds the
    // next read back.
    stored_bytes[i] += 2ull * phot_buf_cnt[i];
    mod.rec_buf_start.add(phot_buf_cnt[i] / wpf);
    phot_buf_cnt[i] = 0;
    if (mod.rec_buf_start.load() == mod.rec_analysed.load()) mod.buf_offset.store(0);
    return 0;
  }
  return write_phot_files(idx, c.files_k, final, &c.status_shown) < 0 ? -1 : 0;
}

// The indices of module m this call reads: its own and, on EVT modules, the second TDC's.
// Indices of TDCs not in use are marked ended.
void indices_of(const Call& c, int m, int* first, int* second) {
  *first = *second = -1;
  const auto ms = static_cast<size_t>(m);
  if (!evt()) {
    *first = m;
    return;
  }
  if ((c.bank[ms] & kTdc1) != 0) {
    *first = m;
  } else {
    // Both marks are set so that an unused TDC does not keep read_out from reporting the end.
    fifo_empty[ms] = 1;
    limit_reached[ms] = 1;
  }
  if ((c.bank[ms] & kTdc2) != 0) {
    *second = m + 4;
  } else {
    fifo_empty[ms + 4] = 1;
    limit_reached[ms + 4] = 1;
  }
}

// Phase 1 reads every index before phase 2 hands off or releases any, because the pair analysis
// and the final-portion test look at the state of both TDCs. Returns 1 when each index in use has
// ended, 0 while data may still come, and a negative value on a read or file error.
int16_t read_out() {
  Call c;
  c.files_k = static_cast<uint32_t>(std::max(phot_per_file, 0));
  choose_analyses();
  if (fifo_stop_action == 2 && fifo_image_mode != 0) skip_next_fifo_read = 1;

  // phase 1: reading
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    c.bank[static_cast<size_t>(m)] = bank_of(m);
    int a = -1, b = -1;
    indices_of(c, m, &a, &b);
    for (int idx : {a, b}) {
      if (idx < 0) continue;
      const int rc = read_turn(c, idx, m);
      if (rc < 0) return static_cast<int16_t>(rc);
    }
    // Stays true for both TDCs of the first active module, so its replay turns are told apart from
    // those of later modules.
    c.first_module_turn = false;
  }

  // phase 2: hand-off and release
  for (int m = 0; m < kModuleSlots; ++m) {
    const auto ms = static_cast<size_t>(m);
    if (mod_active[ms] == 0) continue;
    const int bank = evt() ? bank_of(m) : mem_bank;
    c.bank[ms] = bank;
    if (evt() && (bank & (kTdc1 | kTdc2)) == 0) continue;
    if (replay()) replay_mark_finished(m);
    const bool pair = evt() && fifo_image_mode != 0 && bank == (kTdc1 | kTdc2);
    int a = -1, b = -1;
    if (!evt()) {
      a = m;
    } else {
      if ((bank & kTdc1) != 0) a = m;
      if ((bank & kTdc2) != 0) b = m + 4;
    }
    if (a >= 0 && release_turn(c, a, m, false) < 0) {
      end_of_call();
      return -1;
    }
    // The second TDC triggers the joint analysis only if the first one's turn left its records
    // waiting; otherwise it is handed off on its own.
    if (b >= 0 && release_turn(c, b, m, pair && a >= 0 && evt_pair_portion != 0) < 0) {
      end_of_call();
      return -1;
    }
  }

  // phase 3
  cross_correlate_modules();
  end_of_call();
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    for (int idx = m; idx < kReadoutIndices; idx += 4) {
      const auto i = static_cast<size_t>(idx);
      // A single index with neither mark keeps the run-out going; with no active module the loop
      // falls through to 1.
      if (limit_reached[i] == 0 && fifo_empty[i] == 0) return 0;
      if (!evt()) break;
    }
  }
  return 1;
}

}  // namespace

int16_t save_photons144() {
  if (save_photons144_seam != nullptr) return save_photons144_seam();
  return read_out();
}

void set_fifo_readout_module_calls(const FifoReadoutModuleCalls* calls) {
  // Copies the table, so the caller's need not outlive the call; null brings the library calls
  // back.
  g_calls = calls != nullptr ? *calls : kLibraryCalls;
}

void fifo_readout_reset() {
  g_calls = kLibraryCalls;
  save_photons144_seam = nullptr;
  sav_fifo_in_progress.fill(0);
  skip_next_fifo_read = 0;
  evt_pair_portion = 0;
}

}  // namespace tpxm
