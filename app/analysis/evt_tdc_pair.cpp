// The decoding of both TDCs of an EVT module in image runs.
//
// The loop steps on the clock TDC (A) while on_clock_tdc is set and follows its scan clocks;
// a line or pixel clock that closes a line or pixel of the image switches to the other TDC (B),
// whose photons between the previous and the latest clock (evt_stamp1, evt_stamp2) are listed
// for that line or pixel; the first record of B past the latest clock is held back and the loop
// returns to A. All state lasts in the two slot records between runs.
#include "app/analysis/evt_tdc_pair.h"

#include <algorithm>
#include <atomic>

#include "app/analysis/channel_lists.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"

namespace tpxm {
namespace {

constexpr int kEvtChannels = 20;             // 0-9 the first TDC's, 10-19 the second's
constexpr uint32_t kPortionPhotons = 2000000;  // photons of a channel that close a portion
constexpr int64_t kMinPixelTicks = 256;      // shorter pixel-clock distances are glitches
constexpr uint32_t kOutside = 0xFFFFFFFFu;   // position word of a photon outside the image

// The channel's list is full (read inline: this runs for every listed photon).
bool filled(const chan_list_rec* rec) {
  return std::atomic_ref<const uint32_t>(rec->list_cnt).load(std::memory_order_acquire) >=
         rec->list_size;
}

bool before(const phot_stamp& a, const phot_stamp& b) {
  return a.ovfl_cnt != b.ovfl_cnt ? a.ovfl_cnt < b.ovfl_cnt : a.mtime < b.mtime;
}

// Ticks from b to a: -1 when a lies in an earlier overflow period than b; may be 0 or negative
// within one period.
int64_t distance(const phot_stamp& a, const phot_stamp& b) {
  if (a.ovfl_cnt == b.ovfl_cnt) return int64_t{a.mtime} - int64_t{b.mtime};
  if (a.ovfl_cnt < b.ovfl_cnt) return -1;
  return int64_t((a.ovfl_cnt - b.ovfl_cnt - 1) * ov_base) + (int64_t{ov_base} - b.mtime) +
         a.mtime;
}

// Time since the line start for time-based pixels, formed in 32 bits: a photon a little before
// the line start in the same period gives a large number, one of an earlier period -1.
int64_t line_time(const phot_stamp& a, const phot_stamp& b) {
  if (a.ovfl_cnt == b.ovfl_cnt) return uint32_t(a.mtime - b.mtime);
  if (a.ovfl_cnt < b.ovfl_cnt) return -1;
  return uint32_t((a.ovfl_cnt - b.ovfl_cnt) * ov_base + a.mtime - b.mtime);
}

// One TDC's stream in this run.
struct Stream {
  int slot;
  fcs_module_state* st;
  phot_stamp* s;         // the slot's stamp
  int offset;            // channel offset of the slot's words
  const uint16_t* p;     // next record
  int64_t n = 0;         // records available
  int64_t c = 0;         // records consumed
  uint64_t read_cnt = 0; // the read-out's record count, read once per run
  bool raw = false;      // raw TDC words (else normal words)
};

// What a read record is, once decoded.
enum class Rec : uint8_t { kNone, kPhoton };

// What a step of the record of a stream changed before the photon was listed: put back when
// the listing failed or was cut short, so that the record is met again as new. Filled by the
// read of a photon record (the only kind that is listed), so other records cost nothing.
struct Undo {
  phot_stamp s;
  int16_t held_b;
  int16_t phase;   // the input's phase state before the record (raw words)
  int8_t input;    // that input, -1 none
  bool read;       // the record was read from the buffer (else taken from held_chan)
  int last;
};

enum class Outcome : uint8_t { kGoOn, kEnd, kFailed };

struct Run {
  int m;
  fcs_module_state* sm;  // slot m: channel lists and image state
  Stream a, b;
  int ref;               // reference channel, -1 none
  bool pixel_mode;
  bool b_idle;
  bool dither;
  bool ui_thread;
  int last = -1;         // the last channel decoded
  uint32_t events = 0;
  int status = 0;        // the growth's status after a failure
  uint32_t wpf;
  // Settings read once per run: the scan clocks' channels, the channels that have lists, the
  // stored photons between event-loop turns.
  int frame_chan = -1, line_chan = -1, pixel_chan = -1;
  int list_chans = 0;
  uint64_t tag = 0;  // this thread's appender tag
  chan_list_rec* chans = nullptr;
  uint32_t events_per_turn = 0;

  // The undo of a photon taken from held_chan: only that is changed before it is listed.
  Undo held_undo(const Stream& x) const {
    Undo u;
    u.s = *x.s;
    u.held_b = b.st->held_chan;
    u.phase = 0;
    u.input = -1;
    u.read = false;
    u.last = last;
    return u;
  }
  void restore(Stream& x, const Undo& u) {
    *x.s = u.s;
    if (u.input >= 0) x.st->ovfl_phase[u.input] = u.phase;
    b.st->held_chan = u.held_b;
    last = u.last;
    if (u.read) {
      x.c -= 1;
      x.p -= wpf;
    }
  }

  void fifo_overflow(const Stream& x) {
    damaged_count(x);
    sm->img_state = 0;
    sm->in_frame = 0;
  }
  // A damaged overflow count is flagged and counted as a FIFO overflow; no photon was lost, so
  // the image scan goes on.
  void damaged_count(const Stream& x) {
    sav_fifo_overflow[static_cast<size_t>(x.slot)] = 1;
    x.st->gap_cnt.add(1);
  }

  // Reads and decodes the next record of x: kPhoton with its channel in *chan (the stamp set
  // and *u filled with what it changed), else the record carries no photon.
  Rec read(Stream& x, int* chan, Undo* u) {
    const uint32_t w = evt_word_at(x.p);
    x.p += wpf;
    x.c += 1;
    if (x.raw) {
      if (evt_raw_special(w)) {
        if (apply_evt_raw_special(x.st, w) == EvtRawKind::kFifoOverflow) fifo_overflow(x);
        return Rec::kNone;
      }
      EvtRawPhoton ph;
      if (!decode_evt_raw_photon(x.st, w, dither, &ph)) return Rec::kNone;
      *chan = ph.input + x.offset;
      if (*chan < 0 || *chan >= kEvtChannels) return Rec::kNone;  // the stamp stays
      u->s = *x.s;
      u->input = static_cast<int8_t>(ph.input);
      u->phase = x.st->ovfl_phase[ph.input];
      apply_evt_raw_photon(x.st, ph, x.s);
    } else {
      switch (evt_normal_kind(w)) {
        case EvtNormalKind::kOverflow:
          if (take_evt_normal_overflow(x.st, x.s, w) == EvtOverflowWord::kDamaged)
            damaged_count(x);
          return Rec::kNone;
        case EvtNormalKind::kOther:
          return Rec::kNone;
        case EvtNormalKind::kPhoton:
          break;
      }
      if (evt_normal_gap(w)) fifo_overflow(x);
      const int field = evt_normal_chan_field(w);
      if (field == 0) return Rec::kNone;  // no channel: no photon, the stamp stays
      *chan = field + x.offset;
      if (*chan < 0 || *chan >= kEvtChannels) return Rec::kNone;
      u->s = *x.s;
      u->input = -1;
      u->phase = 0;
      x.s->mtime = evt_normal_mtime(w);
    }
    u->held_b = b.st->held_chan;
    u->read = true;
    u->last = last;
    last = *chan;
    return Rec::kPhoton;
  }

  // Lists a photon of channel c with stamp s. kGoOn also when the photon is dropped; kEnd on a
  // user abort and kFailed after a failed growth, both with the channel's state as before.
  [[gnu::always_inline]] Outcome list(int c, const phot_stamp& s, bool on_clock) {
    if (c >= list_chans || chans == nullptr) return Outcome::kGoOn;
    chan_list_rec* rec = &chans[c];
    const int64_t d = distance(s, rec->last_phot);
    if (d <= 0) return Outcome::kGoOn;
    const phot_stamp prev = rec->last_phot;
    rec->last_phot = s;
    if (prog_hndl <= 0) {
      if (user_abort != 0) {
        rec->last_phot = prev;
        return Outcome::kEnd;
      }
      if (events++ > events_per_turn) {
        events = 0;
        // The event loop is served only on its own thread.
        if (ui_thread) (void)plat::ui::process_system_events();
      }
    }
    const bool pair_entry = c != ref;  // with no reference channel every list has positions
    const int words = pair_entry ? 2 : 1;
    const auto fail = [&](int r) {
      rec->last_phot = prev;
      status = r;
      return Outcome::kFailed;
    };
    if (filled(rec) && sm->evt_tdc_pair != 0 && rec->new_phot == 0 &&
        photon_count(rec) != 0 && list_start(rec) == 0) {
      uint32_t off = c < 10 ? sm->tdc_offset_lo : sm->tdc_offset_hi;
      if (!dither) off >>= 1;
      const int r = add_to_distance(rec, static_cast<int>(rec->list_words), 0, off);
      if (r != 0) return fail(r);
      if (c != ref && rec->list_words >= 2) rec->diff_list[1] = kOutside;
      rec->new_phot = 1;
    }
    uint32_t pos = kOutside;
    int64_t tp = -1;
    if (pair_entry) {
      if (!pixel_mode) tp = time_pixels(s);
      pos = position(tp, on_clock);
    }
    if (!append_in_room(rec, words, static_cast<uint64_t>(d), pos, tag)) {
      const int r = append_list_entry(m, c, rec, 0, words, true, static_cast<uint64_t>(d), pos, 0);
      if (r != 0) return fail(r);
    }
    if (pair_entry && !pixel_mode) set_pixel_from_time(tp);
    if (no_diff_lists_files == 0 && rec->portions != nullptr && sm->portion_idx >= 0 &&
        sm->portion_idx < sm->portion_cap) {
      chan_portion_rec& pr = rec->portions[sm->portion_idx];
      if (++pr.cnt >= kPortionPhotons) finish_portion(sm, c, rec);
    }
    return Outcome::kGoOn;
  }

  // The position word of a photon of the clock TDC (on_clock) or the other one. A clock-TDC
  // photon lies after the clock that ended the current marker interval of the line or pixel, so
  // it belongs to the next interval: with several markers to a line or pixel (the dividers), the
  // line or pixel of that interval. The stored lists keep this form and every calculator bounds
  // the position. `tp` is the photon's time_pixels in time mode.
  uint32_t position(int64_t tp, bool on_clock) const {
    if (pixel_mode) {
      const int32_t px =
          on_clock ? (sm->img_pixel_cnt + 1 - sm->img_pixels) /
                         std::max<int32_t>(sm->img_pixels_per_line, 1)
                   : sm->pixel_x;
      return static_cast<uint32_t>(int32_t(uint32_t(sm->line_y) << 16) | px);
    }
    if (tp < 0) return kOutside;
    const int64_t px = tp - sm->img_pixels;
    if (px < 0 || px >= img_x) return kOutside;
    const int32_t line =
        on_clock ? (sm->img_line_cnt + 1 - sm->img_lines) / std::max<int32_t>(sm->img_line_div, 1)
                 : sm->line_y;
    return (uint32_t(line) << 16) | static_cast<uint32_t>(px);
  }
  // Time mode: whole pixel times from the line start to the photon, -1 for none (at or before
  // the line start, or no pixel time). The time fits in 32 bits.
  int64_t time_pixels(const phot_stamp& s) const {
    const int64_t d = line_time(s, sm->marker_stamp);
    if (d <= 0 || sm->pixel_ticks == 0) return -1;
    return static_cast<uint32_t>(d) / sm->pixel_ticks;
  }
  void set_pixel_from_time(int64_t tp) {
    if (tp < 0) return;
    sm->img_pixel_cnt = static_cast<int32_t>(tp);
    sm->pixel_x = sm->img_pixel_cnt - sm->img_pixels;
  }

  // The switch to the other TDC after a clock that closed a line or pixel of the image.
  Outcome switch_test(bool time_based_line) {
    if (sm->in_frame == 0 || b_idle) return Outcome::kGoOn;
    sm->on_clock_tdc = 0;
    if (time_based_line) sm->marker_stamp = sm->evt_stamp1;
    return b.c == b.n ? Outcome::kEnd : Outcome::kGoOn;
  }

  Outcome line_clock() {
    const phot_stamp& s = *a.s;
    if (!pixel_mode) {
      if ((sm->img_state & 2) == 0) {  // the first line clock of the frame
        sm->line_y = -1;
        sm->img_line_cnt = -1;
        sm->img_state |= 2;
        sm->in_frame = 2;
        sm->evt_stamp2 = sm->evt_stamp1 = sm->marker_stamp = s;
        return Outcome::kGoOn;
      }
      sm->img_line_cnt += 1;
      sm->evt_stamp1 = sm->evt_stamp2;
      sm->marker_stamp = s;
      sm->evt_stamp2 = s;
      sm->in_frame = 2;
      if (sm->img_line_cnt < sm->img_lines) {
        sm->in_frame = sm->img_line_cnt == sm->img_lines - 1 ? 2 : 0;
        return Outcome::kGoOn;
      }
      const int32_t k = sm->img_line_cnt - sm->img_lines;
      sm->line_y = k / std::max<int32_t>(sm->img_line_div, 1);
      if (sm->line_y >= img_y)
        sm->in_frame = 0;
      else
        sm->in_frame = k < img_y * sm->img_line_div - 1 ? 2 : 1;
      return switch_test(true);
    }
    a.st->held_chan = 0;
    if ((sm->img_state & 2) != 0) {
      sm->img_line_cnt += 1;
    } else {
      sm->img_line_cnt = 0;
      sm->line_y = 0;
      sm->img_state |= 2;
    }
    sm->in_frame = 2;
    if (sm->img_line_cnt >= sm->img_lines) {
      sm->line_y = (sm->img_line_cnt - sm->img_lines) / std::max<int32_t>(sm->img_line_div, 1);
      if (sm->line_y >= img_y) sm->in_frame = 0;
    } else {
      sm->in_frame = 0;
    }
    sm->img_pixel_cnt = -1;
    sm->pixel_x = -1;
    sm->evt_stamp2 = sm->evt_stamp1 = s;
    if (sm->img_pixels != 0) sm->in_frame = 0;
    return Outcome::kGoOn;
  }

  Outcome pixel_clock(bool filter) {
    const phot_stamp& s = *a.s;
    if ((sm->img_state & 6) != 6) return Outcome::kGoOn;
    if (filter && distance(s, sm->evt_stamp2) < kMinPixelTicks) return Outcome::kGoOn;
    sm->img_pixel_cnt += 1;
    sm->evt_stamp1 = sm->evt_stamp2;
    sm->evt_stamp2 = s;
    if (sm->line_y < img_y && sm->img_line_cnt >= sm->img_lines) {
      if (sm->img_pixel_cnt < sm->img_pixels) {
        sm->in_frame = sm->img_pixel_cnt == sm->img_pixels - 1 ? 2 : 0;
        return Outcome::kGoOn;
      }
      const int32_t k = sm->img_pixel_cnt - sm->img_pixels;
      const int32_t ppl = std::max<int32_t>(sm->img_pixels_per_line, 1);
      sm->pixel_x = ppl == 1 ? k : k / ppl;
      if (sm->pixel_x >= img_x)
        sm->in_frame = 0;
      else
        sm->in_frame = k < img_x * ppl - 1 ? 2 : 1;
    } else {
      sm->in_frame = 0;
    }
    return switch_test(false);
  }

  Outcome step_clock() {
    if (a.c >= a.n) return Outcome::kEnd;
    if (a.st->held_chan == 1) {  // a line clock that acted as a pixel clock first
      a.st->held_chan = 0;
      return line_clock();
    }
    Undo u;
    int c = -1;
    if (a.p == nullptr || read(a, &c, &u) != Rec::kPhoton) return Outcome::kGoOn;
    if (c == frame_chan) {
      sm->evt_stamp2 = *a.s;
      sm->img_frame_cnt += 1;
      sm->img_state = 4;
      sm->in_frame = 0;
      a.st->held_chan = 0;
      return Outcome::kGoOn;
    }
    if (c == line_chan) {
      if (sm->img_state <= 0) return Outcome::kGoOn;
      if (pixel_mode && b.st->held_chan != kEvtHeldNone && (sm->img_state & 6) == 6) {
        a.st->held_chan = 1;  // handled again as a line clock on the next step on A
        return pixel_clock(false);
      }
      return line_clock();
    }
    if (c == pixel_chan) return pixel_clock(true);
    if (sm->in_frame != 2) return Outcome::kGoOn;
    return finish_listing(a, u, list(c, *a.s, true));
  }

  // The overflow periods a stream has reached: raw words count their overflow words, normal
  // words carry the absolute count in their stamp.
  static uint64_t periods(const Stream& x) {
    return x.raw ? uint64_t(uint32_t(x.st->evt_word_state)) : x.s->ovfl_cnt;
  }

  Outcome step_other() {
    if (b.c >= b.n) {
      // the other TDC has run out: when it has reached a later period than the clock TDC,
      // nothing it brings can lie before the clock TDC's next records
      if (periods(b) > periods(a) || b_idle) {
        back_to_clock();
        return Outcome::kGoOn;
      }
      return Outcome::kEnd;
    }
    Undo u;
    int c = -1;
    if (b.st->held_chan != kEvtHeldNone) {
      u = held_undo(b);
      c = b.st->held_chan;
    } else {
      if (b.p == nullptr) return Outcome::kEnd;
      if (read(b, &c, &u) != Rec::kPhoton) return Outcome::kGoOn;
    }
    b.st->held_chan = kEvtHeldNone;
    const phot_stamp& s = *b.s;
    if (before(s, sm->evt_stamp1)) return Outcome::kGoOn;
    if (before(sm->evt_stamp2, s)) {
      b.st->held_chan = static_cast<int16_t>(c);
      back_to_clock();
      return Outcome::kGoOn;
    }
    if (sm->in_frame == 0) return Outcome::kGoOn;
    return finish_listing(b, u, list(c, s, false));
  }

  void back_to_clock() {
    sm->on_clock_tdc = 1;
    sm->marker_stamp = sm->evt_stamp2;
  }

  // A listing cut short leaves its record for the next run.
  Outcome finish_listing(Stream& x, const Undo& u, Outcome o) {
    if (o != Outcome::kGoOn) restore(x, u);
    return o;
  }
};

bool running() {
  const int bits = evt_module != 0 ? (0x80 | 0x4000) : 0x80;
  return (tpx_state & bits) != 0;
}

// Where this run starts in the slot's photon buffer and how many records it may take.
[[gnu::always_inline]] inline void start(Stream& x) {
  fcs_module_state& st = *x.st;
  const uint32_t wpf = words_per_frame != 0 ? words_per_frame : 2;
  const uint64_t half = phot_buf_size / 2;  // 16-bit words of the buffer
  const uint64_t analysed = st.rec_analysed.load();
  const uint64_t buf_start = st.rec_buf_start.load();
  uint64_t off;
  if (analysed >= buf_start) {
    off = (analysed - buf_start) * wpf;
    if (off >= half) {
      st.buf_offset.store(0);
      off = 0;
    }
  } else {
    if (uint64_t(std::max(st.buf_offset.load(), 0)) >= half) st.buf_offset.store(0);
    off = uint64_t(std::max(st.buf_offset.load(), 0));
  }
  const uint16_t* buf = phot_buf[static_cast<size_t>(x.slot)];
  x.p = buf != nullptr ? buf + off : nullptr;
  x.read_cnt = st.rec_read.load();  // advanced by the read-out: read once, with acquire
  const uint64_t read = x.read_cnt;
  x.n = read > analysed ? int64_t(read - analysed) : 0;
  const uint64_t limit = st.rec_limit.load();
  if (limit != 0) {
    if (analysed < limit)
      x.n = std::min<int64_t>(x.n, int64_t(limit - analysed));
    else
      st.limit_state.store(1);
  }
  // The read-out never leaves more records than the buffer holds past this point.
  const int64_t room = buf != nullptr && half > off ? int64_t((half - off) / wpf) : 0;
  x.n = std::min(x.n, room);
}

[[gnu::always_inline]] inline void complete(Run& r) {
  if (r.last >= 0) {
    r.a.st->last_chan = r.last;
    r.b.st->last_chan = r.last;
  }
  const uint32_t half = phot_buf_size / 2;
  for (Stream* x : {&r.a, &r.b}) {
    int64_t c = x->c;
    if (c <= 0) continue;
    fcs_module_state& st = *x->st;
    uint64_t analysed = st.rec_analysed.load() + uint64_t(c);
    const uint64_t read = x->read_cnt;
    if (analysed > read) {
      c = std::max<int64_t>(c - int64_t(analysed - read), 0);
      analysed = read;
    }
    st.rec_analysed.store(analysed);
    int64_t off = int64_t(st.buf_offset.load()) + c * r.wpf;
    if (off >= int64_t(half)) off = 0;
    st.buf_offset.store(static_cast<int32_t>(off));
    if (r.last >= 0)
      st.last_phot_time = get_phot_time(phot[static_cast<size_t>(x->slot)], r.last, &st);
  }
}

}  // namespace

int16_t evt_held_none(int slot, int module) {
  if (evt_module == 0 || module < 0 || module >= kModuleSlots) return 0;
  const bool clock_on_first = img_clk_ch[static_cast<size_t>(module)][0] < 10;
  const bool first_slot = slot < kModuleSlots;
  return first_slot == clock_on_first ? int16_t{0} : kEvtHeldNone;
}

int analyze_evt_tdc_pair(int mod) {
  if (mod < 0 || mod >= kModuleSlots) return 0;
  Run r{};
  r.m = mod;
  r.sm = &FCSmod[static_cast<size_t>(mod)];
  r.wpf = words_per_frame != 0 ? words_per_frame : 2;
  r.dither = evt_dither_active != 0;
  r.ui_thread = plat::ui::on_ui_thread();
  const EvtChanOffsets off = evt_chan_offsets(r.sm->evt_tdc_pair);
  const int first = mod, second = mod + kModuleSlots;
  Stream s1{first, &FCSmod[static_cast<size_t>(first)], &phot[static_cast<size_t>(first)],
            off.first, nullptr};
  Stream s2{second, &FCSmod[static_cast<size_t>(second)], &phot[static_cast<size_t>(second)],
            off.second, nullptr};
  if (img_clk_ch[static_cast<size_t>(mod)][0] < 10) {
    r.a = s1;
    r.b = s2;
  } else {
    r.a = s2;
    r.b = s1;
  }
  const auto& clk = img_clk_ch[static_cast<size_t>(mod)];
  r.frame_chan = clk[0];
  r.line_chan = clk[1];
  r.pixel_chan = r.sm->pixel_clk_chan;
  r.list_chans = max_fifo_rchan;
  r.tag = this_thread_tag();
  r.chans = r.sm->chan;
  r.events_per_turn = max_ph_read / 10;
  r.a.raw = r.a.st->evt_tdc_pair != 0;
  r.b.raw = r.b.st->evt_tdc_pair != 0;
  r.ref = (evt_mode & 0x40) != 0 ? r.sm->tcspc_ref_chan : r.sm->msc_ref_chan;
  if (r.ref < 0) r.ref = -1;
  start(r.a);
  start(r.b);
  r.pixel_mode = (r.sm->img_flags & 1) != 0 && fifo_image_mode != 0;
  const bool run = running();
  if (r.a.n <= 0 && r.sm->on_clock_tdc != 0 && fifo_empty[static_cast<size_t>(r.a.slot)] != 0 &&
      !run) {
    // The clock TDC has ended: what the other one still holds can no longer be placed.
    r.b.c = r.b.n;
    complete(r);
    return static_cast<int>(r.a.c + r.b.c);
  }
  r.b_idle = r.b.n <= 0 && r.sm->on_clock_tdc == 0 &&
             fifo_empty[static_cast<size_t>(r.b.slot)] != 0 && !run;

  Outcome o = Outcome::kGoOn;
  while (o == Outcome::kGoOn && (r.a.c < r.a.n || r.b.c < r.b.n))
    o = r.sm->on_clock_tdc != 0 ? r.step_clock() : r.step_other();
  complete(r);
  if (o == Outcome::kFailed) return r.status;
  return static_cast<int>(r.a.c + r.b.c);
}

}  // namespace tpxm
