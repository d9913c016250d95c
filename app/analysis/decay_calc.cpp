// Decay curves of EVT modules from photon lists: TCSPC and multiscaler emulation against a
// reference channel, and the question whether to recalculate them.
#include "app/analysis/decay_calc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_state.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/image_accumulators.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/histpara_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

constexpr uint32_t kNoPixel = 0xFFFFFFFFu;
constexpr uint32_t kMscMinEntries = 20;    // entries either list must hold for the multiscaler
constexpr uint64_t kProgressSteps = 10000;  // counted steps between dialog updates
constexpr uint32_t kStopCheckEvery = 10002;  // checks between stop tests and event processing
constexpr uint16_t kFullCount = 0xFFFF;

// The portion buffers of one call, released on every return.
struct DecayBuffers {
  uint32_t* phot = nullptr;
  uint32_t phot_size = 0;
  uint32_t* ref = nullptr;
  uint32_t ref_size = 0;
  uint32_t* part = nullptr;
  uint32_t part_size = 0;
  DecayBuffers() = default;
  DecayBuffers(const DecayBuffers&) = delete;
  DecayBuffers& operator=(const DecayBuffers&) = delete;
  ~DecayBuffers() {
    std::free(phot);
    std::free(ref);
    std::free(part);
  }
};

// Where a counted photon goes: the channel's curve (one word per time bin) or, in FIFO image
// mode, the 16-bit image count of its frame, line, pixel and time bin.
struct DecaySink {
  uint32_t* curve = nullptr;
  bool image_mode = false;
  uint16_t* image = nullptr;
  size_t image_len = 0;
  int64_t frame_base = -1;  // the channel's frame times frame_length; -1 no frame
  uint64_t line_stride = 0, pixel_stride = 0;
  uint32_t lines = 0, pixels = 0;
  uint64_t bins = 0;
  int module = 0;
  uint32_t chan = 0;
  bool to_traces = false;

  void count(uint64_t t, uint32_t pix) const {
    if (t >= bins) return;
    if (!image_mode) {
      // one writer (this task); the display reads the word at the same time
      std::atomic_ref<uint32_t> w(curve[t]);
      w.store(w.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return;
    }
    if (pix == kNoPixel || frame_base < 0 || image == nullptr) return;
    const uint32_t y = pix >> 16, x = pix & 0xFFFFu;
    if (y >= lines || x >= pixels) return;
    const uint64_t idx = uint64_t(frame_base) + y * line_stride + x * pixel_stride + t;
    if (idx >= image_len) return;
    std::atomic_ref<uint16_t> c(image[idx]);
    const uint16_t v = c.load(std::memory_order_relaxed);
    if (v != kFullCount) c.store(uint16_t(v + 1), std::memory_order_relaxed);
    if (to_traces) add_photon_to_zArr(module, chan, y, x, static_cast<uint32_t>(t));
  }
};

// Progress and stop checks of one call.
struct DecayProgress {
  bool shown = false;
  bool events = false;
  bool from_file = false;
  double total = 0.0;  // unconsumed photons at the entry test
  uint64_t cnt = 0, last = 0;
  uint32_t checks = 0;

  // True when the portion must end (a Cancel or stop action 3).
  bool check() {
    if (shown) {
      if (fifo_stop_action == 3) return true;
      if (cnt - last <= kProgressSteps) return false;
      last = cnt;
      double pct = 0.0;
      if (from_file)
        pct = fcs_progress_size != 0.0
                  ? 100.0 * (double(cnt) + curr_progress_size) / fcs_progress_size
                  : 0.0;
      else
        pct = total > 0.0 ? 100.0 * double(cnt) / total : 0.0;
      return calc_progress_update(static_cast<int>(pct));
    }
    if (++checks < kStopCheckEvery) return false;
    checks = 0;
    if (fifo_stop_action == 3) {
      user_abort = 1;
      return true;
    }
    if (events) (void)plat::ui::process_system_events();
    return false;
  }
};

// The photon channel A and reference channel B of one call.
struct DecayPair {
  fcs_module_state* st = nullptr;
  int a = 0, b = 0;
  chan_list_rec* ra = nullptr;
  chan_list_rec* rb = nullptr;
  uint32_t na = 0, nb = 0;
  uint32_t word = 0;   // the calculation-log channel word
  uint32_t width = 1;  // words per photon entry
};

int find_pair(int module, int phot_index, int ref_index, int from_file, DecayPair* p) {
  if (module < 0 || module >= kDispModules) return -1;
  fcs_module_state* st = from_file != 0 ? &FCSconv : &FCSmod[static_cast<size_t>(module)];
  const int n = st->no_of_used_chan;
  if (phot_index < 0 || ref_index < 0 || phot_index >= n || ref_index >= n ||
      phot_index == ref_index || st->used_chan == nullptr || st->chan == nullptr)
    return -1;
  p->st = st;
  p->a = st->used_chan[phot_index];
  p->b = st->used_chan[ref_index];
  if (p->a < 0 || p->b < 0) return -1;
  p->ra = &st->chan[p->a];
  p->rb = &st->chan[p->b];
  p->na = photon_count(p->ra);
  p->nb = photon_count(p->rb);
  p->word = uint32_t(p->a & 0xFF) | uint32_t(p->b & 0xFF) << 8 | uint32_t(module & 0xFF) << 16;
  return 0;
}

uint32_t unconsumed(uint32_t n, uint32_t pos) { return n > pos ? n - pos : 0; }

// Channel ch's curve in the module's display buffer, or null when it does not fit.
uint32_t* curve_of(int module, int ch) {
  uint32_t* buf = fifo_disp_buffer[static_cast<size_t>(module)];
  if (buf == nullptr || block_length < 1) return nullptr;
  const size_t stride = size_t(block_length) + 2;
  const size_t first = 1 + size_t(ch) * stride;
  return first + stride - 2 <= disp_buf_size / sizeof(uint32_t) ? buf + first : nullptr;
}

// Steps shared by both calculations after the replay gate: the memory-only rule and the
// restart with its curve. 0 or -1.
int prepare_run(int module, int from_file, DecayPair* p) {
  chan_list_rec* ra = p->ra;
  if (no_diff_lists_files != 0 && from_file == 0 && measure_in_progress == 0) return -1;
  if (measure_in_progress == 0 || ra->decay_hist == nullptr) {
    ra->decay_pos = ra->decay_pos2 = 0;
    if (ra->decay_hist == nullptr) {
      ra->decay_hist = curve_of(module, p->a);
    } else if (p->width == 1) {
      for (int t = 0; t < block_length; ++t)
        std::atomic_ref<uint32_t>(ra->decay_hist[t]).store(0, std::memory_order_relaxed);
    }
  }
  return p->width == 1 && ra->decay_hist == nullptr ? -1 : 0;
}

// Derives the ticks of the TAC range and offset when SP_TAC_R or SP_TAC_OF changed. True when
// they did.
bool derive_ticks(fcs_module_state* st, int from_file) {
  const double r = double(read_parameter(syst_params, SP_TAC_R).f);
  const double o = double(read_parameter(syst_params, SP_TAC_OF).f) * 0.01;
  if (r == st->decay_range && o == st->decay_width) return false;
  const double tick = st->time_unit * double(st->mt_clock);
  const bool halve =
      st->evt_tdc_pair != 0 && (from_file != 0 ? file_evt_dither == 0 : evt_dither_active == 0);
  if (r != st->decay_range) {
    st->decay_range = r;
    st->decay_ticks = static_cast<uint64_t>(qd::RoundRealToNearest64Integer(r / tick));
    if (halve) st->decay_ticks /= 2;
    st->mcsta_period = st->decay_ticks / static_cast<uint64_t>(std::max(block_length, 1));
    if (st->mcsta_period == 0) st->mcsta_period = 1;
  }
  st->decay_width = o;
  int64_t off = qd::RoundRealToNearest64Integer(o * r / tick);
  if (halve) off /= 2;
  st->decay_ticks2 = static_cast<uint64_t>(off);
  return true;
}

DecaySink make_sink(int module, int from_file, const DecayPair& p) {
  DecaySink s;
  s.bins = static_cast<uint64_t>(std::max(block_length, 0));
  s.curve = p.ra->decay_hist;
  s.module = module;
  s.chan = static_cast<uint32_t>(p.a);
  if (p.width != 2) return s;
  s.image_mode = true;
  std::vector<uint16_t>& mem = from_file != 0 ? img_data_buf : tpx_buf[static_cast<size_t>(module)];
  s.image = mem.empty() ? nullptr : mem.data();
  s.image_len = mem.size();
  const int frame = p.a < kEvtInputSlots ? evt_inp_frame[static_cast<size_t>(p.a)] : -1;
  s.frame_base = frame >= 0 ? int64_t(frame) * int64_t(frame_length) : -1;
  s.pixel_stride = s.bins;
  s.line_stride = uint64_t(std::max(max_imgx, 0)) * s.bins;
  s.lines = static_cast<uint32_t>(std::max(img_y, 0));
  s.pixels = static_cast<uint32_t>(std::max(img_x, 0));
  s.to_traces = measure_in_progress != 0;
  return s;
}

DecayProgress make_progress(int from_file, int show_progress, uint32_t total) {
  DecayProgress pr;
  pr.shown = prog_hndl > 0 && show_progress != 0;
  pr.events = show_progress != 0;
  pr.from_file = from_file != 0;
  pr.total = double(total);
  return pr;
}

// One portion of both lists: photon entries of `width` words from global index `first_a`,
// reference differences from `first_b`.
struct Portion {
  const uint32_t* e = nullptr;
  const uint32_t* r = nullptr;
  uint32_t pa = 0, pb = 0;
  bool last = false;  // both portions reach the ends of their lists
};

// Fetches the portion; -3 when a fetch failed.
int fetch_portion(const DecayPair& p, uint32_t first_a, uint32_t want_a, uint32_t avail_a,
                  uint32_t first_b, uint32_t want_b, uint32_t avail_b, DecayBuffers* b,
                  Portion* out) {
  uint32_t* at = nullptr;
  uint32_t na = want_a;
  if (map_word_list(p.ra, first_a, &b->phot, &na, &at, nullptr, &b->phot_size,
                    static_cast<int>(p.width)) != 0 ||
      at == nullptr)
    return -3;
  uint32_t nb = want_b;
  if (fetch_diff_entries(p.rb, first_b, &nb, &b->ref, &b->ref_size, &b->part, &b->part_size) !=
      0)
    return -3;
  out->e = at;
  out->r = b->ref;
  out->pa = std::min(na, want_a);
  out->pb = nb;
  out->last = out->pa == avail_a && out->pb == avail_b;
  return 0;
}

// The portions walked: what both calculations keep after a failure or at the end.
void keep_positions(const DecayPair& p, uint32_t phot_pos) {
  keep_from(p.ra, phot_pos);
  keep_from(p.rb, p.ra->decay_pos2);
}

// The reference period, bin width and offset in ticks of a run (derive_ticks); a new run
// (`fresh`) or changed ticks also clears the channel's carried times and makes the offset
// positive.
struct RunTicks {
  int64_t rt;
  uint64_t bt;
  int64_t off;
};
RunTicks run_ticks(fcs_module_state* st, chan_list_rec* ra, bool fresh, int from_file) {
  const bool changed = derive_ticks(st, from_file);
  if (fresh || changed) {
    ra->decay_t_phot = 0;
    ra->decay_t_ref = 0;
    ra->decay_resume = 0;
    if (static_cast<int64_t>(st->decay_ticks2) < 0)
      st->decay_ticks2 = static_cast<uint64_t>(-static_cast<int64_t>(st->decay_ticks2));
  }
  return {static_cast<int64_t>(st->decay_ticks), std::max<uint64_t>(st->mcsta_period, 1),
          static_cast<int64_t>(st->decay_ticks2)};
}

// The replay gate of a decay calculation of `kind`: false (and the positions kept from
// `phot_pos`) when held back.
bool decay_replay_gate(int module, uint32_t kind, const DecayPair& p, uint32_t phot_pos) {
  if (replay_gate(module, kind, p.word, 0xFFFFu, kHistBitDecay)) return true;
  keep_positions(p, phot_pos);
  return false;
}

}  // namespace

int calculate_tcspc_decay(int module, int phot_index, int ref_index, int from_file,
                          int show_progress) {
  DecayPair p;
  if (find_pair(module, phot_index, ref_index, from_file, &p) != 0) return -1;
  fcs_module_state* st = p.st;
  chan_list_rec* ra = p.ra;
  const uint32_t ua = unconsumed(p.na, ra->decay_pos);
  if (ua < 2 || unconsumed(p.nb, ra->decay_pos2) < 2) return -1;
  if (!decay_replay_gate(module, kLogKindTcspc, p, ra->decay_pos)) return 1;
  p.width = fifo_image_mode != 0 && p.a != st->tcspc_ref_chan ? 2 : 1;
  if (prepare_run(module, from_file, &p) != 0) return -1;
  (void)write_func_log(module, kHistBitDecay, make_func_log_rec(kLogKindTcspc, p.word, module));

  const RunTicks ticks = run_ticks(st, ra, ra->decay_pos == 0, from_file);
  const bool offset_on_photons = st->decay_width >= 0.0;
  const int64_t rt = ticks.rt;
  const uint64_t bt = ticks.bt;
  const int64_t off = ticks.off;
  const bool multi = multi_photon != 0;
  const uint32_t w = p.width;
  const DecaySink sink = make_sink(module, from_file, p);
  DecayProgress prog = make_progress(from_file, show_progress, ua);
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  DecayBuffers bufs;

  int result = 0;
  for (;;) {
    const uint32_t avail_a = unconsumed(p.na, ra->decay_pos);
    const uint32_t avail_b = unconsumed(p.nb, ra->decay_pos2);
    const uint32_t want_a = std::min(avail_a, limit), want_b = std::min(avail_b, limit);
    if (want_a < 2 || want_b < 2) break;
    Portion po;
    if (fetch_portion(p, ra->decay_pos, want_a, avail_a, ra->decay_pos2, want_b, avail_b, &bufs,
                      &po) != 0) {
      result = -3;
      break;
    }
    if (po.pa == 0 || po.pb == 0) break;

    // d: time of the current reference event minus time of the current photon
    int64_t d = static_cast<int64_t>(ra->decay_t_phot);
    int32_t resume = ra->decay_resume;
    // the pixel word of a photon whose reference event is still searched (decay_t_ref is not
    // otherwise used by this calculation)
    auto pix = static_cast<uint32_t>(ra->decay_t_ref);
    // the offset shifts the first photon or the first reference event of a run
    if (ra->decay_pos == 0 && offset_on_photons) d -= off;
    int64_t ref_extra = ra->decay_pos2 == 0 && !offset_on_photons ? off : 0;
    uint32_t i = 0, j = 0;
    bool stop = false;
    for (;;) {
      if (resume != 2) {
        if (i >= po.pa) break;
        const uint32_t* en = po.e + size_t(i) * w;
        const uint64_t dist = entry_dist(ra, ra->decay_pos + i, en[0]);
        if (w == 2) pix = en[1];
        ++i;
        ++prog.cnt;
        d -= static_cast<int64_t>(dist);
        if (d > 0) {
          // a further photon of the current reference period
          if (multi && d <= rt) sink.count(static_cast<uint64_t>(rt - d) / bt, pix);
          resume = 1;
          continue;
        }
      }
      // the first reference event at or after the photon; one at its own time counts only
      // when it follows the current one
      bool need = resume != 2 || d == 0;
      while (need || d < 0) {
        if (j >= po.pb) break;
        d += static_cast<int64_t>(entry_dist(p.rb, ra->decay_pos2 + j, po.r[j])) + ref_extra;
        ref_extra = 0;
        ++j;
        need = false;
      }
      if (need || d < 0) {
        resume = 2;
        break;
      }
      if (d <= rt) sink.count(static_cast<uint64_t>(rt - d) / bt, pix);
      resume = 0;
      if (prog.check()) {
        stop = true;
        break;
      }
    }
    ra->decay_t_phot = static_cast<uint64_t>(d);
    ra->decay_t_ref = pix;
    ra->decay_resume = resume;
    ra->decay_pos += i;
    ra->decay_pos2 += j;
    if (stop || po.last || user_abort != 0) break;
  }
  keep_positions(p, ra->decay_pos);
  return result;
}

int calculate_msc_decay(int module, int phot_index, int ref_index, int from_file,
                        int show_progress) {
  DecayPair p;
  if (find_pair(module, phot_index, ref_index, from_file, &p) != 0) return -1;
  fcs_module_state* st = p.st;
  chan_list_rec* ra = p.ra;
  if (p.na < 2 || p.nb < 2) return -1;
  // photon positions count from the first photon after those skipped at the start
  auto phot_pos = [ra] { return ra->decay_pos + ra->decay_skipped; };
  if (!decay_replay_gate(module, kLogKindMsc, p, phot_pos())) return 1;
  p.width = fifo_image_mode != 0 && p.a != st->msc_ref_chan ? 2 : 1;
  if (prepare_run(module, from_file, &p) != 0) return -1;
  if (ra->decay_pos2 == 0) {
    ra->decay_carry_cnt = 0;
    ra->decay_skipped = 0;
    ra->decay_pos = 0;
  }
  const uint32_t ua = unconsumed(p.na, phot_pos());
  if (ua < kMscMinEntries || unconsumed(p.nb, ra->decay_pos2) < kMscMinEntries) return -1;
  (void)write_func_log(module, kHistBitDecay, make_func_log_rec(kLogKindMsc, p.word, module));

  const RunTicks ticks = run_ticks(st, ra, ra->decay_pos2 == 0, from_file);
  const bool offset_on_refs = st->decay_width >= 0.0;
  const int64_t rt = ticks.rt;
  const uint64_t bt = ticks.bt;
  const int64_t off = ticks.off;
  const uint32_t w = p.width;
  const DecaySink sink = make_sink(module, from_file, p);
  DecayProgress prog = make_progress(from_file, show_progress, ua);
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, kMscMinEntries);
  DecayBuffers bufs;

  enum class Step { kSweepStart, kTest, kPassRefs, kSweepOver, kBetween, kNextBetween, kEnd };
  int result = 0;
  for (;;) {
    const uint32_t first_a = phot_pos();
    const uint32_t avail_a = unconsumed(p.na, first_a);
    const uint32_t avail_b = unconsumed(p.nb, ra->decay_pos2);
    uint32_t want_a = std::min(avail_a, limit);
    const uint32_t want_b = std::min(avail_b, limit);
    if (want_a < kMscMinEntries || want_b < kMscMinEntries) break;
    want_a = std::min(want_a, want_b);
    Portion po;
    if (fetch_portion(p, first_a, want_a, avail_a, ra->decay_pos2, want_b, avail_b, &bufs,
                      &po) != 0) {
      result = -3;
      break;
    }
    if (po.pa == 0 || po.pb == 0) break;
    auto dist = [&](uint32_t k) { return entry_dist(ra, first_a + k, po.e[size_t(k) * w]); };
    auto ref = [&](uint32_t k) { return entry_dist(p.rb, ra->decay_pos2 + k, po.r[k]); };

    // a: time of the current photon since the sweep start; b: that of the next reference event
    auto a = static_cast<int64_t>(ra->decay_t_phot);
    auto b = static_cast<int64_t>(ra->decay_t_ref);
    uint32_t i = 0, j = 0;
    Step s = Step::kSweepStart;
    switch (ra->decay_resume) {
      case 1:
      case 2: s = Step::kPassRefs; break;
      case 3: s = Step::kNextBetween; break;
      case 4: s = Step::kSweepOver; break;
      default: break;
    }
    if (ra->decay_pos2 == 0) {
      // start of the run: photons before the first reference event are skipped; that event
      // starts the first sweep
      int64_t ta = static_cast<int64_t>(dist(0)) + (offset_on_refs ? 0 : off);
      const int64_t tb = static_cast<int64_t>(ref(0)) + (offset_on_refs ? off : 0);
      while (ta < tb) {
        if (i + 1 >= po.pa) {
          ra->decay_skipped = i + 1;
          keep_positions(p, 0);
          return -1;
        }
        ++i;
        ta += static_cast<int64_t>(dist(i));
      }
      ra->decay_skipped = i;
      if (po.pa - i < 2 || po.pb < 3) {
        keep_positions(p, 0);
        return -1;
      }
      a = ta - tb;
      j = 1;
      s = Step::kSweepStart;
    }
    const uint32_t skipped_here = i;
    int32_t resume = 0;
    bool stop = false;
    while (s != Step::kEnd) {
      switch (s) {
        case Step::kSweepStart:
          if (j >= po.pb) {
            resume = 0;
            s = Step::kEnd;
            break;
          }
          b = static_cast<int64_t>(ref(j++));
          s = Step::kTest;
          break;
        case Step::kTest:
          if (a < rt) {
            sink.count(static_cast<uint64_t>(a) / bt, w == 2 ? po.e[size_t(i) * w + 1] : 0);
            ++prog.cnt;
            if (++i >= po.pa) {
              resume = 1;
              s = Step::kEnd;
              break;
            }
            s = Step::kPassRefs;
          } else {
            s = Step::kSweepOver;
          }
          break;
        case Step::kPassRefs:
          // reference events inside the running sweep are passed over
          while (a > b && j < po.pb) b += static_cast<int64_t>(ref(j++));
          if (a > b) {
            resume = 2;
            s = Step::kEnd;
            break;
          }
          a += static_cast<int64_t>(dist(i));
          s = Step::kTest;
          break;
        case Step::kSweepOver:
          while (b < rt && j < po.pb) b += static_cast<int64_t>(ref(j++));
          if (b < rt) {
            resume = 4;
            s = Step::kEnd;
            break;
          }
          s = Step::kBetween;
          break;
        case Step::kNextBetween:
          a += static_cast<int64_t>(dist(i));
          s = Step::kBetween;
          break;
        case Step::kBetween:
          if (a < b) {
            // a photon between two sweeps
            ++prog.cnt;
            if (++i >= po.pa) {
              resume = 3;
              s = Step::kEnd;
              break;
            }
            s = Step::kNextBetween;
            break;
          }
          // the reference event at b starts the next sweep
          a -= b;
          s = Step::kSweepStart;
          if (prog.check()) {
            stop = true;
            resume = 0;
            s = Step::kEnd;
          }
          break;
        case Step::kEnd: break;
      }
    }
    ra->decay_t_phot = static_cast<uint64_t>(a);
    ra->decay_t_ref = static_cast<uint64_t>(b);
    ra->decay_resume = resume;
    ra->decay_pos += i - skipped_here;
    ra->decay_pos2 += j;
    if (stop || po.last || user_abort != 0) break;
  }
  keep_positions(p, phot_pos());
  return result;
}

int check_decay_recalculate() {
  const trace_2d* found = nullptr;
  for (int k = 0; k < kTracesPerKind && found == nullptr; ++k) {
    const trace_2d& t = traces[static_cast<size_t>(k)];
    if (t.active != 0 && t.valid != 0) found = &t;
  }
  if (found == nullptr || found->module < 0 || found->module >= kAnalysisSlots / 2) return 0;
  const int m = found->module;
  const fcs_module_state& st = FCSmod[static_cast<size_t>(m)];
  if (st.no_of_used_chan <= 0 || no_diff_lists_files != 0) return 0;
  const int answer = plat::ui::confirm_popup("", "Recalculate Decay traces?") == 1 ? 1 : 0;
  if (answer == 0) return 0;
  // the rebuild waits for the module's analysis tasks and holds them off until it returns
  update_hst_tables(1, 1);
  auto& infos = m_fcs_meas_info[static_cast<size_t>(m)];
  const int n = std::min<int>(no_of_fcs_info_blocks[static_cast<size_t>(m)],
                              static_cast<int>(infos.size()));
  for (int k = 0; k < n; ++k) {
    meas_info_block* blk = infos[static_cast<size_t>(k)].get();
    if (blk == nullptr) continue;
    const uint16_t calc = get_meas_info_u16(blk, mi::kCalcFlags);
    put_meas_info_u16(blk, mi::kCalcFlags,
                      static_cast<uint16_t>((calc & ~kCalcDecayDone) | kCalcRecalcPending));
  }
  return 1;
}

}  // namespace tpxm
