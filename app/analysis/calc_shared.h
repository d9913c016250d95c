// What every histogram calculator of the photon analysis shares: the calculation log and its
// replay gate, the count of FCS correlations running, the progress step with its abort
// handling, the memory-only bookkeeping of list positions and the hand-over of a finished
// block's result to the display.
//
// Threads: the calculators run on the slots' analysis tasks and on the user-interface thread.
// The busy count and the progress globals are atomics; the replay state of a slot is touched
// only by the calculators and the analysis task of that slot, one at a time. The progress
// dialog and event processing are used only with show_progress, which only the
// user-interface thread sets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/photon_handoff.h"

namespace tpxm {

inline constexpr uint32_t kCalcBlockEntries = 2500000;  // list entries per calculation block
// Entries per block the calculators use: kCalcBlockEntries (tests lower it).
extern uint32_t calc_block_limit;

// Kinds of the calculation log and the switch bit of the FCS calculators.
inline constexpr uint32_t kLogKindCross = 2;
inline constexpr uint32_t kLogKindAuto = 3;
inline constexpr int16_t kHistBitFcs = 0x02;
inline constexpr int kLogRecordBytes = 16;

// One record of the calculation log "func<slot>.log": 16 bytes, little-endian.
struct func_log_rec {
  uint32_t kind;       // the calculator (3 auto-, 2 cross-correlation)
  uint32_t chan_word;  // auto: ch | slot << 8; cross: chA | chB << 8 | slotA << 16 | slotB << 20
  uint32_t rec_a;      // low 32 bits of rec_read of the slot (minus 2 when replaying)
  uint32_t rec_b;      // the same of slot + 4; 0 for slots 4..7
};

// The record of a calculation of `kind` on `slot` (0..7).
func_log_rec make_func_log_rec(uint32_t kind, uint32_t chan_word, int slot);
// The 16 bytes of a record as the log holds them.
void encode_func_log_rec(const func_log_rec& rec, unsigned char out[kLogRecordBytes]);
// Appends the record to the slot's log when `kind_bit` of log_fifo is set and the log is open.
// 1 written, 0 not due, -1 the write failed (the log stays open).
int write_func_log(int slot, int16_t kind_bit, const func_log_rec& rec);

// The replay gate: while the slot's replayed log is open the calculation waits for its own
// record (kind and the channel bits of `match_mask` of the channel word); a matching record is
// consumed. A read of fewer than 16 bytes ends the replay: the log is closed and from then on
// every calculation passes. True when the calculation may run (also with `kind_bit` of
// run_hist set), false when it is held back.
bool replay_gate(int slot, uint32_t kind, uint32_t chan_word, uint32_t match_mask,
                 int16_t kind_bit);
// The record the slot's replay holds pending, read from the log when none is: nullptr when no
// log is open or it has just ended (a read of fewer than 16 bytes closes it).
const replay_log_record* replay_pending(int slot);
// Ends the slot's replay: the log is closed, nothing is pending and every calculation passes.
void end_replay(int slot);

// Counts one FCS correlation as running (fcs_calc_running) for its lifetime.
class FcsBusy {
 public:
  FcsBusy();
  ~FcsBusy();
  FcsBusy(const FcsBusy&) = delete;
  FcsBusy& operator=(const FcsBusy&) = delete;
};

// The progress of one calculation call.
struct CalcProgress {
  bool shown = false;       // a dialog exists and the caller may drive it
  bool events = false;      // show_progress: pending events may be processed
  bool from_file = false;   // the off-line conversion: its sizes give the per cent
  bool own_fraction = false;  // per cent = done / n, without the conversion's sizes
  int32_t fcs_block = 0;    // start photons between steps, less 2
  double n = 0.0;           // start photons due in this call
  double base = 0.0;        // the conversion's progress before this call
  int32_t counter = 0;      // start photons since the last step
};

// Progress set-up of a call (`n` start photons due).
CalcProgress progress_begin(int32_t fcs_block, uint32_t n, int from_file, int show_progress,
                            bool own_fraction);
// After each start photon: every fcs_block + 2 start photons updates the dialog or processes
// events. `done` counts the start photons done in this call, `block_starts` the usable start
// photons of the block. True when the block must end (a Cancel or stop action 3).
bool progress_step(CalcProgress* p, uint32_t done, uint32_t block_starts);
// End of a block of `k` start photons (`done` in the call): the last update of a short block
// and read_from_rest.
void progress_block_end(CalcProgress* p, uint32_t k, uint32_t done);
// The calculation was left before its end: stop action 3 or a cancelled dialog.
bool calc_left_early();

// The dialog update (UpdateProgressDlg); tests install one. nullptr restores it.
using ProgressUpdateFn = int (*)(int handle, int percent, int process_events);
void set_calc_progress_update(ProgressUpdateFn fn);

// Fetches *count difference-list entries from global index `first` into *buf (as
// copy_diff_list), across the end of a spill file into the memory list: the parts come through
// *scratch. 0 with *count the entries delivered, or -1 (the buffers are then released).
int fetch_diff_entries(chan_list_rec* rec, uint32_t first, uint32_t* count, uint32_t** buf,
                       uint32_t* buf_size, uint32_t** scratch, uint32_t* scratch_size);

// Memory-only bookkeeping: with memory-only lists the channel keeps the entries from `pos` on.
void keep_from(chan_list_rec* rec, uint32_t pos);

// A channel's FCS start and partner counts (fcs_phot_cnt, cross_phot_cnt), which the display
// reads while a calculator advances them: stored with release.
inline void store_count(uint32_t& count, uint32_t value) {
  std::atomic_ref<uint32_t>(count).store(value, std::memory_order_release);
}

// Guards the FCS result of every channel (fcs_buf, fcs_norm) while a calculator replaces it or
// the display copies it.
extern std::mutex fcs_result_lock;
// Replaces n elements of rec's fcs_buf by `work` (and fcs_norm by *norm when given).
void publish_fcs_result(chan_list_rec* rec, const double* work, int n, const double* norm);
// Copies n elements of the result and its norm (the display's side).
void copy_fcs_result(const chan_list_rec* rec, double* out, int n, double* norm);

// Back to the start values (tests).
void calc_shared_reset();

// evt_thread_lock as the analysis takes it (nothing when the lock does not exist). The holds
// are counted per thread, so that the events and dialog updates of a calculation run with the
// thread's holds let go: a callback those events reach may wait for a pool run of the module's
// other TDC, which needs the lock.
class EvtLockHold {
 public:
  EvtLockHold();
  ~EvtLockHold();
  EvtLockHold(const EvtLockHold&) = delete;
  EvtLockHold& operator=(const EvtLockHold&) = delete;
  bool held() const { return handle_ != 0; }

 private:
  int handle_ = 0;
};
// Lets go of this thread's evt_thread_lock holds for its lifetime and takes them again at its
// end, unless the lock was discarded meanwhile (the holds then end without a release).
class EvtLockLetGo {
 public:
  EvtLockLetGo();
  ~EvtLockLetGo();
  EvtLockLetGo(const EvtLockLetGo&) = delete;
  EvtLockLetGo& operator=(const EvtLockLetGo&) = delete;

 private:
  int handle_ = 0;
  int count_ = 0;
};
// The user-interface events of a calculation, with this thread's evt_thread_lock holds let go.
void calc_events();

// The decay calculators' progress: one dialog update to `percent` (the installed update, else
// UpdateProgressDlg). True after a Cancel, which stops the measurement while the photons left
// after a stop are analysed.
bool calc_progress_update(int percent);

// The progress and stop checks of the counting calculators, after every pass of their walk:
// with a dialog an update after more than kCountProgressStep photons taken (per cent of the
// photons due, or of the conversion's sizes), else events on every 1002nd pass and stop action
// 3 ending the walk.
inline constexpr uint32_t kCountProgressStep = 10000;
struct CountCheck {
  bool dialog = false;     // prog_hndl > 0 and show_progress
  bool events = false;     // show_progress
  bool from_file = false;  // per cent from curr_progress_size and fcs_progress_size
  double due = 0.0;        // photons due when the call started
  uint32_t last = 0;       // photons taken at the last update
  int32_t passes = 0;
};
CountCheck count_check_begin(uint32_t due, int from_file, int show_progress);
// The per cent of a calculation after `taken` of `due` entries; from a file, of the whole
// conversion (curr_progress_size entries before this call, fcs_progress_size in all).
double progress_percent(double taken, bool from_file, double due);
// The update of the dialog after `taken` photons; true after a Cancel.
bool count_check_update(CountCheck* c, uint32_t taken);
// Events of the user-interface thread (calc_events).
void count_check_events();
// After a pass: true when the walk ends. `hold` (the result lock) is released while the dialog
// or the events run.
template <class Lock>
inline bool count_check(CountCheck* c, uint32_t taken, Lock& hold) {
  if (c->dialog) {
    if (taken - c->last <= kCountProgressStep) return false;
    hold.unlock();
    const bool end = count_check_update(c, taken);
    hold.lock();
    return end;
  }
  if (++c->passes > 1001) {
    c->passes = 0;
    if (c->events) {
      hold.unlock();
      count_check_events();
      hold.lock();
    }
  }
  return fifo_stop_action.load(std::memory_order_relaxed) == 3;
}

// The FCS calculators' common pieces: distances, the clock ratio, the cross pair and its blocks.
// The distance of list entry `index` whose first word is `word` (long distances escaped).
inline uint64_t entry_dist(const chan_list_rec* rec, uint32_t index, uint32_t word) {
  return word == kLongDistance ? entry_distance(rec, index, word) : word;
}
// The ticks spanned by n list words, or UINT64_MAX when one of them escapes a long distance.
inline uint64_t block_span(const uint32_t* e, uint32_t n) {
  uint64_t sum = 0;
  uint32_t escaped = 0;
  for (uint32_t j = 0; j < n; ++j) {
    sum += e[j];
    escaped |= static_cast<uint32_t>(e[j] == kLongDistance);
  }
  return escaped != 0 ? UINT64_MAX : sum;
}

// A's times in B's ticks. A time is converted from A's ticks since the run's start, once per
// photon, and a distance is the difference of two converted times: no rounding error adds up
// over the photons.
struct FcsTickRatio {
  bool equal;
  double rho;
  uint64_t at(uint64_t t) const;  // round_fraction(t x rho)
};
FcsTickRatio fcs_tick_ratio(const fcs_module_state* sa, const fcs_module_state* sb);

// A's photons walked in B's ticks: `a` the current photon's time in A's ticks, `b` in B's.
struct FcsTickWalk {
  const FcsTickRatio* ratio;
  uint64_t a, b;
  FcsTickWalk(const FcsTickRatio& r, uint64_t a_ticks) : ratio(&r), a(a_ticks), b(r.at(a_ticks)) {}
  // Moves on by A's distance d; its length in B's ticks.
  uint64_t step(uint64_t d) {
    a += d;
    if (ratio->equal) {
      b = a;
      return d;
    }
    const uint64_t next = ratio->at(a);
    const uint64_t s = next - b;
    b = next;
    return s;
  }
};

// Zeroes n elements of rec's FCS result (when it exists) under the result lock.
void clear_fcs_result(chan_list_rec* rec, int n);
// Allocates a zeroed FCS result of `size` elements when missing: 0, or -3 after the
// "NOT_ALLOC" error naming `who`.
int ensure_fcs_result(chan_list_rec* rec, size_t size, const char* who);

// The two channels of a cross-correlation and its log word.
struct cross_pair {
  fcs_module_state* sa = nullptr;
  fcs_module_state* sb = nullptr;
  int ch_a = 0;
  int ch_b = 0;
  chan_list_rec* ra = nullptr;
  chan_list_rec* rb = nullptr;
  uint32_t word = 0;  // chA | chB << 8 | slotA << 16 | slotB << 20
};
// Channel A = used_chan[index_a] of FCSmod[slot_a], B likewise; false for a bad slot or index
// or A and B the same channel.
bool find_cross_pair(int index_a, int index_b, int slot_a, int slot_b, cross_pair* out);
// The replay gate of the pair: false (and the lists' kept positions set) when held back.
bool cross_replay_gate(const cross_pair& p, int slot_a);
// The last photon times of both channels, and of both slots.
void cross_phot_times(const cross_pair& p);

// The next block of a cross pair from A's fcs_phot_cnt and cross_phot_cnt: at most `limit`
// entries a side, cut at the portion marks when the block is not the lists' rest.
struct cross_block {
  uint32_t first_a, first_b;
  uint32_t avail_a, avail_b;
  unsigned count_a, count_b;
  double end_a, end_b;
};
cross_block next_cross_block(const cross_pair& p, int slot_a, int slot_b, uint32_t total_a,
                             uint32_t total_b, uint32_t limit);

// A grown buffer of one calculator call, released on every return.
template <typename T>
struct calc_buf {
  T* p = nullptr;
  size_t cap = 0;
  calc_buf() = default;
  calc_buf(const calc_buf&) = delete;
  calc_buf& operator=(const calc_buf&) = delete;
  ~calc_buf() { std::free(p); }
  bool fit(size_t n) {
    if (n <= cap) return true;
    void* g = analysis_realloc(p, n * sizeof(T));
    if (g == nullptr) return false;
    p = static_cast<T*>(g);
    cap = n;
    return true;
  }
};

// The channel used_chan[index] of an autocorrelation (nullptr for a bad state or index) and
// its log word ch | slot << 8.
chan_list_rec* find_auto_channel(fcs_module_state* state, int slot, int index, int* ch,
                                 uint32_t* word);
// The replay gate of an autocorrelation: false (and the list's kept position set) when held back.
bool auto_replay_gate(chan_list_rec* rec, int slot, uint32_t word);

}  // namespace tpxm
