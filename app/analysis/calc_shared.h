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

#include <cstdint>
#include <mutex>

#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"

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

// Guards the FCS result of every channel (fcs_buf, fcs_norm) while a calculator replaces it or
// the display copies it.
extern std::mutex fcs_result_lock;
// Replaces n elements of rec's fcs_buf by `work` (and fcs_norm by *norm when given).
void publish_fcs_result(chan_list_rec* rec, const double* work, int n, const double* norm);
// Copies n elements of the result and its norm (the display's side).
void copy_fcs_result(const chan_list_rec* rec, double* out, int n, double* norm);

// Back to the start values (tests).
void calc_shared_reset();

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
// The update of the dialog after `taken` photons; true after a Cancel.
bool count_check_update(CountCheck* c, uint32_t taken);
// Events of the user-interface thread.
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

}  // namespace tpxm
