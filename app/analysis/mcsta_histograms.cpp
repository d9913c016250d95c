// MCS-TA histograms and images: photons of a routing channel counted by their time since a
// trigger marker, from the channel's difference list and the trigger channel's.
//
// The walk is a streaming machine over both lists: it goes on as far as the entries read so
// far allow and stops exactly where it needs an entry that is not there yet, keeping its place
// in the channel record. The time of the current photon since the current trigger (P), that of
// the next trigger (N) and the resume point live in the record, so any split of the lists into
// calls and portions gives the same counts as one pass over the whole lists.
//
// The walk keeps its state in the photon channel's own MCS-TA fields (mcsta_read,
// mcsta_trig_done, mcsta_skipped, mcsta_ptime, mcsta_ttime, mcsta_resume, mcsta_word), never
// in the decay walk's: a multiscaler decay of the same channel in the same run walks the same
// lists against another reference channel, with its own range and gates. Resume points: 0 at a
// new trigger, 1 after a counted photon, 2 taking triggers behind the previous photon, 3
// skipping photons before the next trigger, 4 taking triggers after a sweep's end. While the
// first trigger is searched, mcsta_ptime holds the time of the last skipped photon; mimg_pos is
// 1 while the channel's image buffer is allocated for this run.
#include "app/analysis/mcsta_histograms.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/count_walk.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/tick_divider.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/settings_defaults.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/progress_dialog.h"

namespace tpxm {

std::array<std::vector<std::vector<uint16_t>>, kModuleSlots> mcs_img_buffer;
std::vector<std::vector<uint16_t>> img_mcs_data_buf;

namespace {

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint16_t kFullCell = 0xFFFF;
constexpr uint32_t kProgressPhotons = 10000;
constexpr uint32_t kEventTriggers = 10000;

// A record of the replayed log that no calculation can take: a kind outside the log's kinds,
// or an MCS-TA record of another module. Holding the calls back on it would hold them for good.
bool foreign_record(const replay_log_record& rec, int module) {
  if (rec.kind < kLogKindCross || rec.kind > kLogKindTcspc) return true;
  return rec.kind == kLogKindMcsta && (rec.data[0] >> 16) != uint32_t(module & 0xFF);
}

// The histograms this module allocated, by channel record: a record's mcsta_hist is the
// MCS-TA histogram only while it points at its entry here.
struct FreeHist {
  void operator()(uint32_t* p) const { std::free(p); }
};
using HistPtr = std::unique_ptr<uint32_t[], FreeHist>;
std::mutex g_hist_lock;
std::unordered_map<const chan_list_rec*, HistPtr>& owned_hists() {
  static std::unordered_map<const chan_list_rec*, HistPtr> m;
  return m;
}

// The channel's MCS-TA histogram of kMcstaHistBins zeroed bins, or null when memory is short.
uint32_t* fresh_hist(chan_list_rec* r) {
  const std::lock_guard<std::mutex> g(g_hist_lock);
  auto& slot = owned_hists()[r];
  if (!slot) {
    slot.reset(static_cast<uint32_t*>(analysis_realloc(nullptr, kMcstaHistBins * sizeof(uint32_t))));
    if (!slot) return nullptr;
  }
  for (uint32_t k = 0; k < kMcstaHistBins; ++k)
    std::atomic_ref<uint32_t>(slot[k]).store(0, std::memory_order_relaxed);
  r->mcsta_hist = slot.get();
  r->mcsta_borrowed = 0;  // a borrowed curve is let go, never written
  return r->mcsta_hist;
}

bool owns_hist(const chan_list_rec* r) {
  const std::lock_guard<std::mutex> g(g_hist_lock);
  const auto it = owned_hists().find(r);
  return it != owned_hists().end() && it->second.get() == r->mcsta_hist && r->mcsta_hist != nullptr;
}

// Where counted photons go.
struct HistSink {
  static constexpr uint32_t kWords = 1;  // list words per photon
  uint32_t* hist;
  uint64_t bins;  // at most kMcstaHistBins
  void count(uint64_t bin, uint32_t) const {
    if (bin >= bins) return;
    std::atomic_ref<uint32_t> w(hist[bin]);
    w.store(w.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
};

struct ImageSink {
  static constexpr uint32_t kWords = 2;
  uint16_t* cells;
  size_t size;
  uint64_t bins;
  uint32_t max_x, max_y;
  void count(uint64_t bin, uint32_t pos) const {
    if (bin >= bins || pos == kNoPosition) return;
    const uint32_t y = pos >> 16, x = pos & 0xFFFFu;
    if (y >= max_y || x >= max_x) return;
    const uint64_t idx = (uint64_t{y} * max_x + x) * bins + bin;
    if (idx >= size) return;
    std::atomic_ref<uint16_t> c(cells[idx]);
    const uint16_t v = c.load(std::memory_order_relaxed);
    if (v != kFullCell) c.store(static_cast<uint16_t>(v + 1), std::memory_order_relaxed);
  }
};

// Progress and stop checks, made at every new trigger. While the image pass holds the result
// lock (`locked`), a due dialog update or event pass is not run inside the walk: the walk ends
// at the trigger with `ui_due` set, and the caller runs ui_step with the lock released (a
// callback may resize the image buffers, which takes the same lock) before it walks on.
struct Checks {
  bool dialog = false;   // prog_hndl > 0 and interactive
  bool events = false;   // interactive
  bool from_file = false;
  bool locked = false;   // the caller holds fcs_result_lock around the walk
  bool ui_due = false;   // a dialog update or event pass waits for ui_step
  double due = 0.0;      // photons available when the call started
  uint32_t handled = 0;  // photons read in this call
  uint32_t last = 0;
  uint32_t triggers = 0;
  bool stopped = false;  // a Cancel or stop action 3 ended the walk

  // True when the walk must end (`now`: photons read so far in the call).
  bool at_trigger(uint32_t now) {
    if (dialog) {
      if (now - last < kProgressPhotons) return false;
      last = now;
      return run_or_defer();
    }
    if (++triggers <= kEventTriggers) return false;
    triggers = 0;
    if (fifo_stop_action.load(std::memory_order_relaxed) == 3) {
      user_abort = 1;
      stopped = true;
      return true;
    }
    if (!events) return false;
    return run_or_defer();
  }
  bool run_or_defer() {
    if (locked) {
      ui_due = true;
      return true;
    }
    ui_step();
    return stopped;
  }
  // The dialog update at `last` photons, or one pass of the events.
  void ui_step() {
    ui_due = false;
    if (!dialog) {
      calc_events();
      return;
    }
    const double pct = progress_percent(double(last), from_file, due);
    if (calc_progress_update(static_cast<int>(pct)) || user_abort != 0) stopped = true;
  }
};

// The entries of one pass.
struct Pass {
  const chan_list_rec* pr;
  const uint32_t* ph;  // photon entries of `words` words
  uint32_t np;
  uint32_t words;
  uint32_t base_p;  // global index of ph[0]
  const chan_list_rec* tr_rec;
  const uint32_t* tr;
  uint32_t nt;
  uint32_t base_t;
};

// The walk's registers, loaded from and stored to the record.
struct Walk {
  int64_t p = 0, n = 0;
  int32_t state = 0;
  uint32_t pos = kNoPosition;  // position word of the current photon
  uint32_t i = 0, j = 0;       // entries read in this pass
};

// The entries of one pass as local values: the walks keep them in registers (the counts they
// write could otherwise alias them).
template <uint32_t kWords>
struct Cursor {
  const chan_list_rec* pr;
  const uint32_t* ph;
  uint32_t np, base_p;
  const chan_list_rec* trr;
  const uint32_t* tr;
  uint32_t nt, base_t;
  explicit Cursor(const Pass& ps)
      : pr(ps.pr), ph(ps.ph), np(ps.np), base_p(ps.base_p), trr(ps.tr_rec), tr(ps.tr), nt(ps.nt),
        base_t(ps.base_t) {}
  // The distance of photon i (and its position word into *pos).
  int64_t photon(uint32_t i, uint32_t* pos) const {
    const uint32_t* e = ph + size_t(i) * kWords;
    if constexpr (kWords == 2) *pos = e[1];
    return e[0] != kLongDistance ? int64_t{e[0]}
                                 : static_cast<int64_t>(entry_distance(pr, base_p + i, e[0]));
  }
  int64_t trigger(uint32_t j) const {
    return tr[j] != kLongDistance ? int64_t{tr[j]}
                                  : static_cast<int64_t>(entry_distance(trr, base_t + j, tr[j]));
  }
};

// The sweep rule: a trigger opens a sweep of W ticks; triggers inside it are passed over; the
// next sweep starts at the first trigger at or after its end. The labels are the resume points.
template <TickDivKind K, class Sink>
void sweep_walk(const Pass& ps, Walk* w, int64_t sweep, const TickDivider& div, const Sink& sink,
                Checks* ck) {
  const Cursor<Sink::kWords> c(ps);
  int64_t P = w->p, N = w->n;
  uint32_t i = w->i, j = w->j, pos = w->pos;
  const uint32_t i_start = i;
  int s = 0;
  switch (w->state) {
    case 1:
    case 2: goto passing;
    case 3: goto skipping;
    case 4: goto sweep_over;
    default: break;
  }
new_trigger:
  if (ck->at_trigger(ck->handled + (i - i_start)) || j >= c.nt) {
    s = 0;
    goto out;
  }
  N = c.trigger(j++);
  while (P < sweep) {
    sink.count(divide_ticks<K>(div, static_cast<uint64_t>(P)), pos);
  passing:
    // triggers that fell inside the running sweep are passed over, the time origin kept
    while (P > N) {
      if (j >= c.nt) {
        s = 2;
        goto out;
      }
      N += c.trigger(j++);
    }
    if (i >= c.np) {
      s = 1;
      goto out;
    }
    P += c.photon(i++, &pos);
  }
sweep_over:
  // the first trigger at or after the sweep's end
  while (N < sweep) {
    if (j >= c.nt) {
      s = 4;
      goto out;
    }
    N += c.trigger(j++);
  }
skipping:
  // photons between the sweep's end and that trigger are skipped
  while (P < N) {
    if (i >= c.np) {
      s = 3;
      goto out;
    }
    P += c.photon(i++, &pos);
  }
  P -= N;  // the trigger at N opens the next sweep
  goto new_trigger;
out:
  ck->handled += i - i_start;
  *w = Walk{P, N, s, pos, i, j};
}

// The periodic rule: every trigger restarts the time axis; a photon is timed from the latest
// trigger at or before it and counted when that time is below W.
template <TickDivKind K, class Sink>
void periodic_walk(const Pass& ps, Walk* w, int64_t sweep, const TickDivider& div,
                   const Sink& sink, Checks* ck) {
  const Cursor<Sink::kWords> c(ps);
  int64_t P = w->p, N = w->n;
  uint32_t i = w->i, j = w->j, pos = w->pos;
  const uint32_t i_start = i;
  int s = 0;
  if (w->state == 1 || w->state == 3) goto next_photon;
new_trigger:
  // N: the length of the new trigger's interval
  if (ck->at_trigger(ck->handled + (i - i_start)) || j >= c.nt) {
    s = 0;
    goto out;
  }
  N = c.trigger(j++);
test:
  if (P >= N) {
    P -= N;
    goto new_trigger;
  }
  if (P < sweep) sink.count(divide_ticks<K>(div, static_cast<uint64_t>(P)), pos);
next_photon:
  if (i >= c.np) {
    s = P < sweep ? 1 : 3;
    goto out;
  }
  P += c.photon(i++, &pos);
  goto test;
out:
  ck->handled += i - i_start;
  *w = Walk{P, N, s, pos, i, j};
}

enum class Rule { kSweep, kPeriodic };

// The walk of `rule` with the division its divider needs.
template <class Sink>
void walk(Rule rule, const Pass& ps, Walk* w, int64_t sweep, const TickDivider& div,
          const Sink& sink, Checks* ck) {
  switch (div.kind) {
    case TickDivKind::kOne:
      if (rule == Rule::kSweep) sweep_walk<TickDivKind::kOne>(ps, w, sweep, div, sink, ck);
      else periodic_walk<TickDivKind::kOne>(ps, w, sweep, div, sink, ck);
      return;
    case TickDivKind::kReciprocal:
      if (rule == Rule::kSweep) sweep_walk<TickDivKind::kReciprocal>(ps, w, sweep, div, sink, ck);
      else periodic_walk<TickDivKind::kReciprocal>(ps, w, sweep, div, sink, ck);
      return;
    case TickDivKind::kDivide:
      break;
  }
  if (rule == Rule::kSweep) sweep_walk<TickDivKind::kDivide>(ps, w, sweep, div, sink, ck);
  else periodic_walk<TickDivKind::kDivide>(ps, w, sweep, div, sink, ck);
}

// The portion buffers of one call, released on every return.
struct PortionBuffers {
  uint32_t* ph = nullptr;
  uint32_t ph_size = 0;
  uint32_t* tr = nullptr;
  uint32_t tr_size = 0;
  uint32_t* part = nullptr;
  uint32_t part_size = 0;
  PortionBuffers() = default;
  PortionBuffers(const PortionBuffers&) = delete;
  PortionBuffers& operator=(const PortionBuffers&) = delete;
  ~PortionBuffers() {
    std::free(ph);
    std::free(tr);
    std::free(part);
  }
};

// `count` entries of `words` words from global index `first` into *buf, across the end of a
// spill file. 0 or -1.
int read_entries(chan_list_rec* rec, uint32_t first, uint32_t count, uint32_t words,
                 uint32_t** buf, uint32_t* buf_size, PortionBuffers* b) {
  if (count == 0) return 0;
  if (words == 1) {
    uint32_t n = count;
    return fetch_diff_entries(rec, first, &n, buf, buf_size, &b->part, &b->part_size) == 0 &&
                   n == count
               ? 0
               : -1;
  }
  uint32_t got = count;
  if (copy_pair_list(rec, first, buf, &got, nullptr, nullptr, buf_size) != 0) return -1;
  while (got < count) {
    uint32_t part = count - got;
    if (copy_pair_list(rec, first + got, &b->part, &part, nullptr, nullptr, &b->part_size) != 0 ||
        part == 0)
      return -1;
    std::memcpy(*buf + size_t(got) * 2, b->part, size_t(part) * 2 * sizeof(uint32_t));
    got += part;
  }
  return 0;
}

// The walk back to the start of the lists.
void restart(chan_list_rec* r) {
  r->mcsta_read = r->mcsta_trig_done = 0;
  r->mcsta_skipped = 0;
  r->mcsta_ptime = r->mcsta_ttime = 0;
  r->mcsta_resume = 0;
  r->mcsta_word = kNoPosition;
}

// The image buffer of the call's channel: during a run mcs_img_buffer[module][ch], during the
// re-analysis of a file img_mcs_data_buf[ch].
std::vector<uint16_t>* image_of(int module, int ch, int from_file) {
  if (ch < 0) return nullptr;
  std::vector<std::vector<uint16_t>>& set =
      from_file != 0 ? img_mcs_data_buf : mcs_img_buffer[static_cast<size_t>(module)];
  if (set.size() <= static_cast<size_t>(ch)) {
    try {
      set.resize(std::max<size_t>(size_t(ch) + 1, size_t(std::max(max_fifo_rchan, 0))));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return &set[static_cast<size_t>(ch)];
}

// Points the sink at the call's image buffer as it stands now (the caller holds the result
// lock); a buffer freed meanwhile leaves the sink without cells, so nothing is counted.
void bind_image(ImageSink* sink, int module, int ch, int from_file) {
  std::vector<std::vector<uint16_t>>& set =
      from_file != 0 ? img_mcs_data_buf : mcs_img_buffer[static_cast<size_t>(module)];
  std::vector<uint16_t>* buf = static_cast<size_t>(ch) < set.size() ? &set[size_t(ch)] : nullptr;
  sink->cells = buf != nullptr && !buf->empty() ? buf->data() : nullptr;
  sink->size = sink->cells != nullptr ? buf->size() : 0;
}

int run_mcsta(Rule rule, fcs_module_state* st, int module, int index, int from_file,
              int show_progress) {
  if (st == nullptr || module < 0 || module >= kModuleSlots) return -1;
  int ch = 0;
  chan_list_rec* r = call_record(st, index, &ch);
  const int tc = st->mcsta_ref_chan;
  if (r == nullptr || tc < 0 || tc >= max_fifo_rchan + 4 || tc == ch) return -1;
  chan_list_rec* t = &st->chan[tc];
  const bool image = fifo_image_mode != 0;
  const uint32_t words = image ? 2 : 1;
  const uint64_t bins =
      std::min<uint64_t>(uint64_t(std::max(st->mcsta_points, 0)), image ? UINT64_MAX : kMcstaHistBins);

  // A channel whose progress was cleared (a cleared trace) starts again.
  // (the walk mirrors its read position into mcsta_done; a difference means a reset)
  const bool cleared = r->mcsta_done != r->mcsta_skipped + r->mcsta_read;
  HistSink hist{nullptr, bins};
  ImageSink img{nullptr, 0, bins, uint32_t(std::max(max_imgx, 0)), uint32_t(std::max(max_imgy, 0))};
  if (!image) {
    // memory-only lists no longer hold the run's start: refused before anything is cleared
    if (lists_gone(from_file)) return -1;
    if (measure_in_progress == 0 || cleared || !owns_hist(r)) {
      restart(r);
      if (fresh_hist(r) == nullptr) return -3;
    }
    hist.hist = r->mcsta_hist;
  } else {
    // the buffer's storage changes only under the result lock, which the walk holds while it
    // counts a portion into it
    const std::lock_guard<std::mutex> hold(fcs_result_lock);
    std::vector<uint16_t>* buf = image_of(module, ch, from_file);
    if (buf == nullptr) return -3;
    if (r->mimg_pos == 0 || cleared) {
      if (st->mimg_size == 0) st->mimg_size = max_imgx * max_imgy * st->mcsta_points;
      std::vector<uint16_t>().swap(*buf);
      try {
        buf->assign(size_t(std::max(st->mimg_size, 0)), 0);
        r->mimg_pos = buf->empty() ? 0 : 1;
      } catch (const std::bad_alloc&) {
        r->mimg_pos = 0;
      }
      restart(r);
    }
    if (buf->empty()) return -1;
  }

  const uint32_t np_all = photon_count(r), nt_all = photon_count(t);
  if (np_all < 2 || nt_all < 2) return -1;
  const uint32_t word = uint32_t(ch & 0xFF) | uint32_t(tc & 0xFF) << 8 | uint32_t(module & 0xFF) << 16;
  auto phot_read = [r] { return r->mcsta_skipped + r->mcsta_read; };
  auto finish = [&](int result) {
    keep_from(r, phot_read());
    keep_from(t, r->mcsta_trig_done);
    r->mcsta_done = phot_read();
    r->mcsta_state = r->mcsta_resume;
    r->mcsta_phot_cnt = r->mcsta_read;
    r->marker_cnt = r->mcsta_trig_done;
    return result;
  };
  // a short or foreign record ends the replay: the log is closed and the call runs
  const replay_log_record* pending = replay_pending(module);
  if (pending != nullptr && foreign_record(*pending, module)) end_replay(module);
  if (!replay_gate(module, kLogKindMcsta, word, 0xFFFFu, kHistBitMcsta)) return finish(1);
  const uint32_t ap = np_all > phot_read() ? np_all - phot_read() : 0;
  const uint32_t at = nt_all > r->mcsta_trig_done ? nt_all - r->mcsta_trig_done : 0;
  if (ap == 0 && at == 0) return finish(0);  // nothing new
  if (module < kAnalysisSlots) {
    func_log_rec rec{kLogKindMcsta, word, 0, 0};
    const auto written = static_cast<uint32_t>(st->rec_read.load());
    rec.rec_a = phot_from_file != 0 ? written - 2 : written;
    (void)write_func_log(module, kHistBitMcsta, rec);
  }

  const int64_t sweep = static_cast<int64_t>(st->mcsta_ticks);
  const uint64_t width = std::max<uint64_t>(st->mcsta_period, 1);
  // counted times lie below the sweep: the bins by a reciprocal where the sweep allows
  const TickDivider div =
      make_tick_divider(width, sweep > 0 ? static_cast<uint64_t>(sweep - 1) : 0);
  const auto off_raw = static_cast<int64_t>(st->mcsta_ticks2);
  const int64_t off = off_raw < 0 ? -off_raw : off_raw;
  const bool delay_triggers = st->mcsta_width >= 0.0;
  Checks ck;
  ck.dialog = prog_hndl > 0 && show_progress != 0;
  ck.events = show_progress != 0;
  ck.from_file = from_file != 0;
  ck.due = double(ap);
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, 1);
  PortionBuffers bufs;
  int result = 0;
  for (;;) {
    const uint32_t first_p = phot_read();
    const uint32_t np = std::min(np_all > first_p ? np_all - first_p : 0, limit);
    const uint32_t nt = std::min(nt_all > r->mcsta_trig_done ? nt_all - r->mcsta_trig_done : 0, limit);
    if (np == 0 && nt == 0) break;
    if (read_entries(r, first_p, np, words, &bufs.ph, &bufs.ph_size, &bufs) != 0 ||
        read_entries(t, r->mcsta_trig_done, nt, 1, &bufs.tr, &bufs.tr_size, &bufs) != 0) {
      result = -3;
      break;
    }
    const Pass ps{r, bufs.ph, np, words, first_p, t, bufs.tr, nt, r->mcsta_trig_done};
    Walk w;
    if (r->mcsta_trig_done == 0) {
      // the first trigger opens the first sweep: photons before it are skipped
      if (nt == 0) break;
      const int64_t t0 =
          static_cast<int64_t>(entry_dist(t, 0, bufs.tr[0])) + (delay_triggers ? off : 0);
      int64_t p = r->mcsta_ptime;
      uint32_t i = 0;
      bool found = false;
      while (i < np) {
        const uint32_t* e = ps.ph + size_t(i) * words;
        p += static_cast<int64_t>(entry_dist(r, first_p + i, e[0]));
        if (r->mcsta_skipped == 0 && i == 0 && !delay_triggers) p += off;
        w.pos = words == 2 ? e[1] : kNoPosition;
        ++i;
        ++ck.handled;
        if (p >= t0) {
          found = true;
          break;
        }
        r->mcsta_skipped += 1;
        r->mcsta_ptime = p;
      }
      if (!found) {
        result = -1;
        break;
      }
      w.p = p - t0;
      w.i = i;
      w.j = 1;
      w.state = 0;
      r->mcsta_read = 0;
    } else {
      w.p = r->mcsta_ptime;
      w.n = r->mcsta_ttime;
      w.state = r->mcsta_resume;
      w.pos = r->mcsta_word;
    }
    const uint32_t i0 = w.i, j0 = w.j;
    if (image) {
      // test_mcs_buffers may reallocate the buffer on the user-interface thread: the portion is
      // counted under the result lock, into the buffer as it stands when the lock was taken
      std::unique_lock<std::mutex> hold(fcs_result_lock);
      ck.locked = true;
      for (;;) {
        bind_image(&img, module, ch, from_file);
        walk(rule, ps, &w, sweep, div, img, &ck);
        if (!ck.ui_due) break;
        hold.unlock();
        ck.ui_step();
        hold.lock();
        if (ck.stopped) break;
      }
      ck.locked = false;
    } else {
      walk(rule, ps, &w, sweep, div, hist, &ck);
    }
    // photons read before the first trigger was found count as skipped
    r->mcsta_read += w.i - (r->mcsta_trig_done == 0 ? i0 - 1 : 0);
    r->mcsta_trig_done += w.j;
    r->mcsta_ptime = w.p;
    r->mcsta_ttime = w.n;
    r->mcsta_resume = w.state;
    r->mcsta_word = w.pos;
    if (ck.stopped || user_abort != 0) {
      result = 1;
      break;
    }
    const bool progress = w.i != i0 || w.j != j0 || i0 != 0;
    if (!progress) break;
  }
  return finish(result);
}

}  // namespace

int calculate_mcsta(fcs_module_state* state, int module, int chan_index, int from_file,
                    int show_progress) {
  return run_mcsta(Rule::kSweep, state, module, chan_index, from_file, show_progress);
}

int calculate_mcsta_img(fcs_module_state* state, int module, int chan_index, int from_file,
                        int show_progress) {
  return run_mcsta(Rule::kPeriodic, state, module, chan_index, from_file, show_progress);
}

void test_mcs_buffers() {
  const size_t want = size_t(std::max(max_imgx, 0)) * size_t(std::max(max_imgy, 0)) *
                      size_t(MIMGpar.time_bins);
  const std::lock_guard<std::mutex> hold(fcs_result_lock);
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    auto& set = mcs_img_buffer[static_cast<size_t>(m)];
    const size_t n = std::min(set.size(), size_t(std::max(max_fifo_rchan, 0)));
    for (size_t ch = 0; ch < n; ++ch) {
      std::vector<uint16_t>& b = set[ch];
      if (b.empty() || b.size() >= want) continue;
      try {
        b.resize(want, 0);
      } catch (const std::bad_alloc&) {
        // the buffer keeps its cells and its size
      }
    }
  }
}

const uint32_t* mcsta_histogram(const chan_list_rec* rec) {
  return rec != nullptr && owns_hist(rec) ? rec->mcsta_hist : nullptr;
}

bool take_mcsta_histogram(chan_list_rec* to, chan_list_rec* from, uint32_t count) {
  if (to == nullptr || from == nullptr || to == from) return false;
  const uint32_t* src = owns_hist(from) ? from->mcsta_hist : nullptr;
  uint32_t* dst = fresh_hist(to);
  if (dst != nullptr && src != nullptr)
    for (uint32_t k = 0; k < std::min(count, kMcstaHistBins); ++k)
      std::atomic_ref<uint32_t>(dst[k]).store(src[k], std::memory_order_relaxed);
  release_mcsta_histogram(from);
  return dst != nullptr;
}

void release_mcsta_histogram(chan_list_rec* r) {
  if (r == nullptr) return;
  {
    const std::lock_guard<std::mutex> g(g_hist_lock);
    owned_hists().erase(r);
  }
  r->mcsta_hist = nullptr;
  r->mcsta_borrowed = 0;
}

void mcsta_reset() {
  const std::lock_guard<std::mutex> g(g_hist_lock);
  owned_hists().clear();
  for (auto& set : mcs_img_buffer) set.clear();
  img_mcs_data_buf.clear();
}

}  // namespace tpxm
