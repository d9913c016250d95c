// The calculation log, replay gate, busy count, progress step and memory-only bookkeeping of the
// histogram calculators.
#include "app/analysis/calc_shared.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_cross.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/state_machine.h"
#include "app/measure/stop_interrupt.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/large_file.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Supplies the steps that the histogram calculators have in common, from the decision to run to
// the hand-over of the result. replay_gate compares a calculation with the one log record its slot
// holds pending and lets it run or holds it back. During a run, progress_begin, progress_step and
// progress_block_end turn photon counts into dialog updates or event processing and report when
// the walk must end. Both the dialog and the events run inside EvtLockLetGo, which gives up the
// thread's lock holds and takes them again afterwards. Results reach fcs_buf and fcs_norm under
// fcs_result_lock, so ensure_fcs_result has to come before publish_fcs_result.
uint32_t calc_block_limit = kCalcBlockEntries;
std::mutex fcs_result_lock;

namespace {

// Null selects UpdateProgressDlg in update_dialog.
std::atomic<ProgressUpdateFn> g_update{nullptr};

// The evt_thread_lock holds of this thread: the lock's handle and how often it is held.
struct EvtHolds {
  int handle = 0;
  int count = 0;
};
// EvtLockHold raises and lowers the count; EvtLockLetGo sets it to 0 for a while and then puts it
// back. It equals the number of releases the thread still owes.
thread_local EvtHolds t_evt_holds;

// The update processes events: they run with the thread's evt_thread_lock holds let go.
int update_dialog(int percent) {
  const EvtLockLetGo let_go;
  // Loaded once into a local, so the test and the call see the same function even when another one
  // is installed in between.
  const ProgressUpdateFn fn = g_update.load();
  return fn != nullptr ? fn(prog_hndl, percent, 1) : UpdateProgressDlg(prog_hndl, percent, 1);
}

// Fixes the byte order whatever the machine uses: 0x01020304 is stored as 04 03 02 01, and
// get_le32 reverses it.
void put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t logged_count(int slot) {
  // The cast keeps the low 32 bits. The subtraction for photons from a file is unsigned, so a
  // count of 1 becomes 4294967295, not -1.
  const auto v = static_cast<uint32_t>(FCSmod[static_cast<size_t>(slot)].rec_read.load());
  return phot_from_file != 0 ? v - 2 : v;
}

// The per cent of the progress dialog after `done` start photons of the call.
int percent_of(const CalcProgress& p, uint32_t done) {
  const uint32_t rest = rest_in_fifo.load();
  // After a stop the per cent refers to the photons left over: with 300 already read, 200 done and
  // a rest of 1000 it is 50. A rest of 0 falls through to the other scales, which avoids a
  // division by zero.
  if (fifo_stop_action != 0 && rest != 0)
    return static_cast<int>(100.0 * (double(read_from_rest.load()) + double(done)) / double(rest));
  const double frac = p.n > 0.0 ? double(done) / p.n : 0.0;
  if (p.own_fraction) return static_cast<int>(100.0 * frac);
  // This also writes the shared position, which progress_begin takes as the base of the next call,
  // so successive calls add up. With base 2, 500 of 1000 photons done and a total size of 10, the
  // position is 2.5 and the dialog shows 25.
  curr_progress_size = p.from_file ? frac + p.base : frac;
  if (!p.from_file) return static_cast<int>(100.0 * curr_progress_size);
  return fcs_progress_size != 0.0 ? static_cast<int>(100.0 * curr_progress_size / fcs_progress_size)
                                  : 0;
}

// One update of the dialog; true after a Cancel (which stops the measurement while the
// photons left after a stop are analysed).
bool update_and_ask(const CalcProgress& p, uint32_t done) {
  return calc_progress_update(percent_of(p, done));
}

}  // namespace

func_log_rec make_func_log_rec(uint32_t kind, uint32_t chan_word, int slot) {
  func_log_rec r{kind, chan_word, 0, 0};
  // A slot out of range gives a record with both counts 0, since FCSmod must not be indexed with
  // it.
  if (slot < 0 || slot >= kAnalysisSlots) return r;
  r.rec_a = logged_count(slot);
  if (slot < kAnalysisSlots / 2) r.rec_b = logged_count(slot + kAnalysisSlots / 2);
  return r;
}

void encode_func_log_rec(const func_log_rec& rec, unsigned char out[kLogRecordBytes]) {
  put_le32(out, rec.kind);
  put_le32(out + 4, rec.chan_word);
  put_le32(out + 8, rec.rec_a);
  put_le32(out + 12, rec.rec_b);
}

int write_func_log(int slot, int16_t kind_bit, const func_log_rec& rec) {
  // The slot test has to come first because the slot indexes func_log_file below.
  if (slot < 0 || slot >= kAnalysisSlots || (log_fifo & kind_bit) == 0) return 0;
  const int h = func_log_file[static_cast<size_t>(slot)];
  if (h <= 0) return 0;
  unsigned char bytes[kLogRecordBytes];
  encode_func_log_rec(rec, bytes);
  return WriteLargeFile(h, bytes, kLogRecordBytes) == kLogRecordBytes ? 1 : -1;
}

// A kind of 0 marks the slot's pending record as empty. One record is read ahead and stays in
// replay_log_rec over any number of calls until replay_gate clears its kind.
const replay_log_record* replay_pending(int slot) {
  if (slot < 0 || slot >= kAnalysisSlots) return nullptr;
  const auto s = static_cast<size_t>(slot);
  const int h = replay_log_file[s];
  if (h <= 0) return nullptr;
  replay_log_record& pending = replay_log_rec[s];
  if (pending.kind == 0) {
    unsigned char bytes[kLogRecordBytes];
    if (ReadLargeFile(h, bytes, kLogRecordBytes) != kLogRecordBytes) {
      // the log has ended (or is cut short): the replay is over and nothing waits any more
      end_replay(slot);
      return nullptr;
    }
    // The layout is that of encode_func_log_rec: the kind in bytes 0 to 3, then three words from
    // byte 4 on, so data[0] is the channel word that replay_gate compares.
    pending.kind = get_le32(bytes);
    for (int i = 0; i < 3; ++i) pending.data[i] = get_le32(bytes + 4 + 4 * i);
  }
  return &pending;
}

void end_replay(int slot) {
  if (slot < 0 || slot >= kAnalysisSlots) return;
  const auto s = static_cast<size_t>(slot);
  if (replay_log_file[s] > 0) (void)CloseLargeFile(replay_log_file[s]);
  // The zero handle makes a second call harmless and lets replay_pending return at once, which
  // opens the gate.
  replay_log_file[s] = 0;
  replay_log_rec[s] = replay_log_record{};
}

bool replay_gate(int slot, uint32_t kind, uint32_t chan_word, uint32_t match_mask,
                 int16_t kind_bit) {
  const replay_log_record* pending = replay_pending(slot);
  if (pending == nullptr) return true;
  // Only the masked bits count. With mask 0xFF, channel word 0x103 matches a record holding 0x203,
  // because the low byte is 3 in both.
  if (pending->kind == kind && (pending->data[0] & match_mask) == (chan_word & match_mask)) {
    // Clearing the kind consumes the record; the next call of replay_pending reads the following
    // one.
    replay_log_rec[static_cast<size_t>(slot)].kind = 0;
    return true;
  }
  // The record stays pending here even when run_hist lets the calculation through, so it still
  // waits for its own calculation.
  return (run_hist & kind_bit) != 0;
}

FcsBusy::FcsBusy() { fcs_calc_running.fetch_add(1); }
FcsBusy::~FcsBusy() { fcs_calc_running.fetch_sub(1); }

CalcProgress progress_begin(int32_t fcs_block, uint32_t n, int from_file, int show_progress,
                            bool own_fraction) {
  CalcProgress p;
  p.shown = prog_hndl > 0 && show_progress != 0;
  p.events = show_progress != 0;
  p.from_file = from_file != 0;
  p.own_fraction = own_fraction;
  p.fcs_block = fcs_block;
  p.n = double(n);
  // With own_fraction the shared sizes are left alone, as percent_of then uses only done and n.
  if (p.shown && !own_fraction) {
    if (!p.from_file) {
      fcs_progress_size = fifo_stop_action != 0 ? double(rest_in_fifo.load()) : double(n);
      curr_progress_size = 0.0;
    } else {
      p.base = curr_progress_size;
    }
  }
  return p;
}

bool progress_step(CalcProgress* p, uint32_t done, uint32_t block_starts) {
  // With fcs_block 3, four calls raise the counter to 4 and the fifth takes the step and resets
  // it, hence one step in fcs_block + 2 calls.
  if (p->counter <= p->fcs_block) {
    ++p->counter;
    return false;
  }
  p->counter = 0;
  if (p->shown) {
    if (fifo_stop_action == 3) return true;
    return update_and_ask(*p, done);
  }
  if (p->events) calc_events();
  // Tested after the events because their handlers may have changed the stop action.
  if (fifo_stop_action == 3) return true;
  if (fifo_stop_action == 2 && prog_hndl > 0) rest_in_fifo.fetch_add(block_starts);
  return false;
}

void progress_block_end(CalcProgress* p, uint32_t k, uint32_t done) {
  if (!p->shown) return;
  // Raising a negative fcs_block to 0 matters: converted to unsigned, -1 would be 4294967295 and
  // each block would count as short. A counter of 0 means that no start photon has passed since
  // the last step.
  if (k < static_cast<uint32_t>(std::max(p->fcs_block, 0)) && p->counter != 0)
    (void)update_and_ask(*p, done);
  read_from_rest.fetch_add(k);
}

bool calc_left_early() { return fifo_stop_action == 3 || (prog_hndl > 0 && user_abort != 0); }

void set_calc_progress_update(ProgressUpdateFn fn) { g_update.store(fn); }

int fetch_diff_entries(chan_list_rec* rec, uint32_t first, uint32_t* count, uint32_t** buf,
                       uint32_t* buf_size, uint32_t** scratch, uint32_t* scratch_size) {
  const uint32_t want = *count;
  uint32_t got = want;
  if (copy_diff_list(rec, first, buf, &got, nullptr, nullptr, buf_size) != 0) return -1;
  // the buffer holds `want` entries now; a fetch that stopped at a spill file's end goes on
  while (got < want) {
    // If 100 entries are wanted and the spill file ends after 60, the next fetch asks for 40 from
    // first + 60. The scratch buffer is needed because copy_diff_list fills a buffer from its
    // start and cannot append.
    uint32_t part = want - got;
    if (copy_diff_list(rec, first + got, scratch, &part, nullptr, nullptr, scratch_size) != 0) {
      // The failed fetch has already released the scratch buffer, so only the main one is left to
      // free.
      std::free(*buf);
      *buf = nullptr;
      if (buf_size != nullptr) *buf_size = 0;
      return -1;
    }
    // Nothing more is stored; without this exit the loop would not end.
    if (part == 0) break;
    std::memcpy(*buf + got, *scratch, size_t(part) * sizeof(uint32_t));
    got += part;
  }
  *count = got;
  return 0;
}

void keep_from(chan_list_rec* rec, uint32_t pos) {
  // lower_low_water only moves the mark down, so of several calculators reading a channel the one
  // furthest behind decides what shed_or_grow may drop.
  if (no_diff_lists_files != 0 && rec != nullptr) lower_low_water(rec, pos);
}

void publish_fcs_result(chan_list_rec* rec, const double* work, int n, const double* norm) {
  // One lock covers both the values and the norm, so a reader never combines a new curve with an
  // old norm. With n above 0 the result buffer must exist and hold n elements.
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  if (n > 0) std::memcpy(rec->fcs_buf, work, size_t(n) * sizeof(double));
  if (norm != nullptr) rec->fcs_norm = *norm;
}

void copy_fcs_result(const chan_list_rec* rec, double* out, int n, double* norm) {
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  // Without a result buffer `out` stays as the caller filled it, while the norm is still copied.
  if (n > 0 && rec->fcs_buf != nullptr) std::memcpy(out, rec->fcs_buf, size_t(n) * sizeof(double));
  if (norm != nullptr) *norm = rec->fcs_norm;
}

void calc_shared_reset() {
  calc_block_limit = kCalcBlockEntries;
  g_update.store(nullptr);
}

bool calc_progress_update(int percent) {
  // An answer of 1 means Cancel; other answers let the calculation go on.
  if (update_dialog(percent) != 1) return false;
  // With stop action 2 the Cancel goes to IntrCallback and the flag is cleared, so calc_left_early
  // no longer takes user_abort for a cancelled dialog. The caller still gets true and ends its
  // walk.
  if (fifo_stop_action == 2) {
    IntrCallback(0, 0, nullptr, 0);
    user_abort = 0;
  }
  return true;
}

CountCheck count_check_begin(uint32_t due, int from_file, int show_progress) {
  CountCheck c;
  c.dialog = prog_hndl > 0 && show_progress != 0;
  c.events = show_progress != 0;
  c.from_file = from_file != 0;
  c.due = double(due);
  return c;
}

double progress_percent(double taken, bool from_file, double due) {
  if (from_file)
    return fcs_progress_size != 0.0 ? 100.0 * (taken + curr_progress_size) / fcs_progress_size : 0.0;
  return due > 0.0 ? 100.0 * taken / due : 0.0;
}

bool count_check_update(CountCheck* c, uint32_t taken) {
  // Stored before the dialog runs, so count_check measures the next 10000 photons from this
  // update.
  c->last = taken;
  return calc_progress_update(static_cast<int>(progress_percent(double(taken), c->from_file, c->due)));
}

void count_check_events() { calc_events(); }

EvtLockHold::EvtLockHold() {
  // Read once, so that taking and releasing use the same handle even if the global changes. If the
  // lock cannot be had, handle_ stays 0 and the destructor does nothing.
  const int h = evt_thread_lock;
  if (h == 0 || plat::threads::lock_get(h) != plat::threads::kOk) return;
  handle_ = h;
  // Another handle means that the old count belongs to a lock that is gone, so counting restarts
  // at 0.
  if (t_evt_holds.handle != h) t_evt_holds = EvtHolds{h, 0};
  ++t_evt_holds.count;
}

EvtLockHold::~EvtLockHold() {
  // a hold let go while the lock was discarded has nothing left to release
  if (handle_ == 0 || t_evt_holds.handle != handle_ || t_evt_holds.count == 0) return;
  --t_evt_holds.count;
  (void)plat::threads::lock_release(handle_);
}

// The initialisers save handle and count before the body clears the count. Two nested holds need
// two releases here and two gets in the destructor; a nested let-go finds a count of 0 and does
// nothing.
EvtLockLetGo::EvtLockLetGo() : handle_(t_evt_holds.handle), count_(t_evt_holds.count) {
  for (int i = 0; i < count_; ++i) (void)plat::threads::lock_release(handle_);
  t_evt_holds.count = 0;
}

EvtLockLetGo::~EvtLockLetGo() {
  if (count_ == 0) return;
  if (evt_thread_lock != handle_) {
    // The handle becomes 0, so the destructors of the outer holds no longer recognise their lock
    // and skip the release.
    t_evt_holds = EvtHolds{};
    return;
  }
  for (int i = 0; i < count_; ++i) (void)plat::threads::lock_get(handle_);
  t_evt_holds = EvtHolds{handle_, count_};
}

void calc_events() {
  const EvtLockLetGo let_go;
  (void)plat::ui::process_system_events();
}

uint64_t FcsTickRatio::at(uint64_t t) const {
  // Equal clocks stay in integers, which keeps times above 2^53 exact; a double could not.
  if (equal) return t;
  const double v = qd::round_fraction(double(t) * rho);
  return v > 0.0 ? static_cast<uint64_t>(v) : 0;
}

FcsTickRatio fcs_tick_ratio(const fcs_module_state* sa, const fcs_module_state* sb) {
  // The ratio is A's clock over B's: with 500 and 250 it is 2, so A's time 100 becomes 200. A zero
  // clock in B gives 1.0 instead of a division by zero.
  return {sa->mt_clock == sb->mt_clock,
          sb->mt_clock != 0 ? double(sa->mt_clock) / double(sb->mt_clock) : 1.0};
}

void clear_fcs_result(chan_list_rec* rec, int n) {
  if (rec->fcs_buf == nullptr) return;
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  std::memset(rec->fcs_buf, 0, size_t(n) * sizeof(double));
}

int ensure_fcs_result(chan_list_rec* rec, size_t size, const char* who) {
  // An existing result is kept with its values, and its size is not compared with `size`.
  if (rec->fcs_buf != nullptr) return 0;
  auto* buf = static_cast<double*>(std::calloc(size, sizeof(double)));
  if (buf == nullptr) {
    (void)error("NOT_ALLOC", who);
    return -3;
  }
  // the display reads the pointer under the lock while the run goes on
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  rec->fcs_buf = buf;
  return 0;
}

bool find_cross_pair(int index_a, int index_b, int slot_a, int slot_b, cross_pair* out) {
  if (slot_a < 0 || slot_a >= kAnalysisSlots || slot_b < 0 || slot_b >= kAnalysisSlots)
    return false;
  fcs_module_state* sa = &FCSmod[static_cast<size_t>(slot_a)];
  fcs_module_state* sb = &FCSmod[static_cast<size_t>(slot_b)];
  if (sa->chan == nullptr || sb->chan == nullptr || sa->used_chan == nullptr ||
      sb->used_chan == nullptr || index_a < 0 || index_b < 0 || index_a >= sa->no_of_used_chan ||
      index_b >= sb->no_of_used_chan || (index_a == index_b && slot_a == slot_b))
    return false;
  const int ch_a = sa->used_chan[index_a];
  const int ch_b = sb->used_chan[index_b];
  if (ch_a < 0 || ch_b < 0) return false;
  chan_list_rec* ra = &sa->chan[ch_a];
  chan_list_rec* rb = &sb->chan[ch_b];
  // Catches two different indices that list the same channel, which the index comparison above
  // cannot see.
  if (ra == rb) return false;
  out->sa = sa;
  out->sb = sb;
  out->ch_a = ch_a;
  out->ch_b = ch_b;
  out->ra = ra;
  out->rb = rb;
  // Channels 2 and 5 in slots 1 and 3 give 0x310502. The masks keep a larger number from spilling
  // into its neighbour's bits.
  out->word = static_cast<uint32_t>(ch_a & 0xFF) | static_cast<uint32_t>(ch_b & 0xFF) << 8 |
              static_cast<uint32_t>(slot_a & 0xF) << 16 | static_cast<uint32_t>(slot_b & 0xF) << 20;
  return true;
}

bool cross_replay_gate(const cross_pair& p, int slot_a) {
  // The mask 0xFFFF compares both channels but not the slot bits.
  if (replay_gate(slot_a, kLogKindCross, p.word, 0xFFFFu, kHistBitFcs)) return true;
  keep_from(p.ra, p.ra->fcs_phot_cnt);
  // B's read position for this pair is stored in A's record, hence p.ra in both calls.
  keep_from(p.rb, p.ra->cross_phot_cnt);
  return false;
}

void cross_phot_times(const cross_pair& p) {
  p.ra->fcs_time = get_phot_time(p.ra->last_phot, p.ch_a, p.sa);
  p.rb->fcs_time = get_phot_time(p.rb->last_phot, p.ch_b, p.sb);
  // The maximum keeps the slot's time from going back when this channel's last photon is older
  // than that of another channel.
  p.sa->last_phot_time = std::max(p.sa->last_phot_time, p.ra->fcs_time);
  p.sb->last_phot_time = std::max(p.sb->last_phot_time, p.rb->fcs_time);
}

cross_block next_cross_block(const cross_pair& p, int slot_a, int slot_b, uint32_t total_a,
                             uint32_t total_b, uint32_t limit) {
  cross_block b{};
  b.first_a = p.ra->fcs_phot_cnt;
  b.first_b = p.ra->cross_phot_cnt;
  // The totals must not lie below the positions, as the unsigned difference would wrap to a huge
  // count.
  b.avail_a = total_a - b.first_a;
  b.avail_b = total_b - b.first_b;
  b.count_a = std::min(b.avail_a, limit);
  b.count_b = std::min(b.avail_b, limit);
  // These are the times that cross_phot_times stored, so it has to run before the block is formed.
  // They stay in force when both rests fit within the limit.
  b.end_a = p.ra->fcs_time;
  b.end_b = p.rb->fcs_time;
  if (b.count_a < b.avail_a || b.count_b < b.avail_b)
    align_cross_blocks(slot_a, slot_b, b.avail_a, b.avail_b, &b.count_a, &b.count_b, p.ra, p.rb,
                       p.sa, p.sb, &b.end_a, &b.end_b);
  return b;
}

chan_list_rec* find_auto_channel(fcs_module_state* state, int slot, int index, int* ch,
                                 uint32_t* word) {
  if (state == nullptr || state->chan == nullptr || state->used_chan == nullptr || index < 0 ||
      index >= state->no_of_used_chan)
    return nullptr;
  *ch = state->used_chan[index];
  // On this return *ch already holds the negative channel while *word is untouched, so callers
  // must go by the returned pointer.
  if (*ch < 0) return nullptr;
  *word = static_cast<uint32_t>(*ch & 0xFF) | static_cast<uint32_t>(slot & 0xFF) << 8;
  return &state->chan[*ch];
}

bool auto_replay_gate(chan_list_rec* rec, int slot, uint32_t word) {
  // The mask 0xFF compares the channel alone; the replay log already belongs to the slot. When
  // held back, the entries not yet correlated are kept.
  if (replay_gate(slot, kLogKindAuto, word, 0xFFu, kHistBitFcs)) return true;
  keep_from(rec, rec->fcs_phot_cnt);
  return false;
}

}  // namespace tpxm
