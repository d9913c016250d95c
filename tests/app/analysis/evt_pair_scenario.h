// Test support for the TDC-pair decoding of EVT image runs: a scenario of clocks and photons at
// absolute times, the two 32-bit record streams it gives (normal or raw words), and an oracle
// that places every photon from the absolute times alone.
//
// Times are ticks from the run start, one overflow period being kOv ticks (dither on). Channels
// 0-9 are the first TDC's, 10-19 the second's; the clock TDC carries frame, line and pixel
// clocks on its channels 0, 1 and 2 (10, 11, 12 on the second TDC).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace evt_pair_test {

inline constexpr uint64_t kOv = 128u * 77760u;  // ticks of an overflow period
inline constexpr uint64_t kStep = 77760;        // raw ticks of a coarse step
inline constexpr uint32_t kNoPos = 0xFFFFFFFFu;

struct Ev {
  int chan;           // 0..19
  uint64_t t;         // ticks
  bool gap = false;   // the FIFO overflowed just before it
  bool late = false;  // raw: its fine count written below 10000 on the next coarse step
};

// A word that carries no event, placed before the first event of its TDC at `key` or later.
struct Junk {
  int tdc;
  uint64_t key;
  uint32_t word;
};

struct Scenario {
  const char* name;
  bool raw = false;
  bool pixel_clock = true;
  bool clock_on_second = false;
  int img_x = 4, img_y = 2;
  int pixel_skip = 0, line_skip = 0, pixel_div = 1, line_div = 1;
  uint32_t pixel_time = 1000;
  int ref = 19;  // reference channel, -1 none
  std::vector<Ev> ev;
  std::vector<Junk> junk;
};

// One record of a stream: its word and the event it carries (index into Scenario::ev, -1 none).
struct Rec {
  uint32_t word;
  int ev;
  bool lost = false;  // a raw FIFO-overflow record
};

struct Streams {
  std::vector<Rec> rec[2];  // first TDC, second TDC
  std::vector<uint32_t> words(int tdc) const {
    std::vector<uint32_t> w;
    for (const Rec& r : rec[tdc]) w.push_back(r.word);
    return w;
  }
};

inline int clock_base(const Scenario& s) { return s.clock_on_second ? 10 : 0; }

// The two record streams of scenario `s`: every overflow period that starts before the last
// event is announced on both streams (normal: the absolute overflow count; raw: the period
// records of alternating phase).
inline Streams generate(const Scenario& s) {
  uint64_t end = 1;
  for (const Ev& e : s.ev) end = std::max(end, e.t + 1);
  Streams out;
  for (int tdc = 0; tdc < 2; ++tdc) {
    struct Item {
      uint64_t key;
      int order;  // period records, then junk, then FIFO overflows, then events at one key
      size_t seq;
      Rec rec;
    };
    std::vector<Item> items;
    for (uint64_t n = 1; n * kOv < end; ++n) {
      const uint32_t w = s.raw ? ((n & 1) != 0 ? 0x0101FFFFu : 0x0001FFFFu)
                               : 0x40000000u | static_cast<uint32_t>(n);
      items.push_back({n * kOv, 0, items.size(), {w, -1}});
    }
    for (const Junk& j : s.junk)
      if (j.tdc == tdc) items.push_back({j.key, 1, items.size(), {j.word, -1}});
    for (size_t i = 0; i < s.ev.size(); ++i) {
      const Ev& e = s.ev[i];
      if ((e.chan >= 10) != (tdc == 1)) continue;
      const uint64_t in_period = e.t % kOv;
      uint32_t w;
      uint64_t key = e.t;
      if (s.raw) {
        if (e.gap) items.push_back({e.t, 2, items.size(), {0x0F01FFFFu, -1, true}});
        const uint32_t input = static_cast<uint32_t>(e.chan - 10 * tdc);
        uint64_t steps = e.t / kStep, fine = e.t % kStep + 10000;
        if (e.late) {  // fine >= kStep - 10000 is assumed
          steps += 1;
          fine -= kStep;
          key = steps * kStep;
        }
        w = input << 25 | static_cast<uint32_t>(steps & 0xFF) << 17 | static_cast<uint32_t>(fine);
      } else {
        w = static_cast<uint32_t>(in_period) | static_cast<uint32_t>(e.chan + 1) << 24 |
            (e.gap ? 1u << 29 : 0u);
      }
      items.push_back({key, 3, items.size(), {w, static_cast<int>(i)}});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.key != b.key) return a.key < b.key;
      if (a.order != b.order) return a.order < b.order;
      return a.seq < b.seq;
    });
    for (const Item& it : items) out.rec[tdc].push_back(it.rec);
  }
  return out;
}

// List entries of a channel: (distance, position word; 0 for the reference channel).
using Entries = std::vector<std::pair<uint64_t, uint32_t>>;
using Lists = std::map<int, Entries>;

// Where each photon goes, from absolute times. The clock TDC's records are taken in order and
// drive the scan state; every clock that closes an image pixel (pixel clocks) or line (time
// mode) hands the other TDC's photons up to that clock to the interval it closes, and the first
// photon past it waits for the next such clock. Photons of the clock TDC lie after the clock
// that opened their interval and count one pixel (or line) further.
inline Lists oracle(const Scenario& s, const Streams& st) {
  const int base = clock_base(s);
  const std::vector<Rec>& prim = st.rec[s.clock_on_second ? 1 : 0];
  const std::vector<Rec>& sec = st.rec[s.clock_on_second ? 0 : 1];
  const bool k = s.pixel_clock;
  int clk = 0, state = 0, line_cnt = 0, pixel_cnt = 0, line = 0, pixel = 0;
  int64_t mark_prev = 0, mark_last = 0, line_ref = 0;
  std::map<int, int64_t> last;
  Lists out;
  size_t si = 0;
  int held = -1;          // held event of the other TDC
  bool sec_done = false;  // the other TDC ran out at a hand-over: no more hand-overs
  const auto store = [&](int ev, bool primary) {
    const Ev& e = s.ev[size_t(ev)];
    const int64_t t = int64_t(e.t);
    const int64_t d = t - last[e.chan];
    if (d <= 0) return;
    last[e.chan] = t;
    uint32_t pos = 0;
    if (e.chan != s.ref) {
      if (k) {
        // a photon of the clock TDC lies in the marker interval after the last pixel clock
        const int px = primary ? (pixel_cnt + 1 - s.pixel_skip) / s.pixel_div : pixel;
        pos = uint32_t(line) << 16 | uint32_t(px);
      } else {
        pos = kNoPos;
        const int64_t q = t - line_ref;
        if (q > 0 && s.pixel_time != 0) {
          const int64_t p = q / s.pixel_time - s.pixel_skip;
          const int ln = primary ? (line_cnt + 1 - s.line_skip) / s.line_div : line;
          if (p >= 0 && p < s.img_x) pos = uint32_t(ln) << 16 | uint32_t(p);
        }
      }
    }
    out[e.chan].emplace_back(uint64_t(d), pos);
  };
  const auto lost = [&] {
    clk = 0;
    state = 0;
  };
  const auto hand_over = [&] {
    if (sec_done) return;
    for (;;) {
      if (si == sec.size()) {
        sec_done = true;
        line_ref = mark_last;
        return;
      }
      int ev = held;
      held = -1;
      if (ev < 0) {
        const Rec& r = sec[si++];
        if (r.lost) lost();
        if (r.ev < 0) continue;
        ev = r.ev;
        if (s.ev[size_t(ev)].gap) lost();
      }
      const int64_t t = int64_t(s.ev[size_t(ev)].t);
      if (t < mark_prev) continue;
      if (t > mark_last) {
        held = ev;
        line_ref = mark_last;
        return;
      }
      if (state != 0) store(ev, false);
    }
  };
  const auto pixel_accept = [&](int64_t t) {
    pixel_cnt += 1;
    mark_prev = mark_last;
    mark_last = t;
    if (line < s.img_y && line_cnt >= s.line_skip) {
      if (pixel_cnt < s.pixel_skip) {
        state = pixel_cnt >= s.pixel_skip - 1 ? 2 : 0;
        return;
      }
      pixel = (pixel_cnt - s.pixel_skip) / s.pixel_div;
      if (pixel >= s.img_x)
        state = 0;
      else
        state = pixel_cnt - s.pixel_skip < s.img_x * s.pixel_div - 1 ? 2 : 1;
    } else {
      state = 0;
    }
    if (state != 0) hand_over();
  };
  const auto line_clock = [&](int64_t t) {
    if (k) {
      if ((clk & 2) == 0) {
        line = 0;
        line_cnt = 0;
        clk |= 2;
      } else {
        line_cnt += 1;
      }
      state = 2;
      if (line_cnt >= s.line_skip) {
        line = (line_cnt - s.line_skip) / s.line_div;
        if (line >= s.img_y) state = 0;
      } else {
        state = 0;
      }
      pixel = -1;
      pixel_cnt = -1;
      mark_last = mark_prev = t;
      if (s.pixel_skip != 0) state = 0;
      return;
    }
    if ((clk & 2) == 0) {
      line = -1;
      line_cnt = -1;
      clk |= 2;
      state = 2;
      mark_last = mark_prev = line_ref = t;
      return;
    }
    line_cnt += 1;
    mark_prev = mark_last;
    line_ref = mark_last = t;
    state = 2;
    if (line_cnt < s.line_skip) {
      if (line_cnt < s.line_skip - 1) state = 0;
      return;
    }
    line = (line_cnt - s.line_skip) / s.line_div;
    if (line < s.img_y)
      state = line_cnt - s.line_skip < s.img_y * s.line_div - 1 ? 2 : 1;
    else
      state = 0;
    if (state != 0 && !sec_done) {
      line_ref = mark_prev;
      hand_over();
    }
  };
  for (const Rec& r : prim) {
    if (r.lost) lost();
    if (r.ev < 0) continue;
    const Ev& e = s.ev[size_t(r.ev)];
    if (e.gap) lost();
    const int64_t t = int64_t(e.t);
    if (e.chan == base) {
      mark_last = t;
      clk = 4;
      state = 0;
    } else if (e.chan == base + 1) {
      if (clk == 0) continue;
      if (held >= 0 && k && clk == 6) pixel_accept(t);
      line_clock(t);
    } else if (k && e.chan == base + 2) {
      if (clk != 6 || t - mark_last < 256) continue;
      pixel_accept(t);
    } else if (state == 2) {
      store(r.ev, true);
    }
  }
  return out;
}

}  // namespace evt_pair_test
