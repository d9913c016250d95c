// Test support: raw TDC words of EVT modules written from the word tables, and the two raw
// streams of a raster scan (the scan clocks and photons on the clock TDC, photons on the
// other) with the list entries each photon must give.
//
// A raw time word: bits 0-16 the fine time plus 10000, bits 17-24 the coarse counter (8 bits,
// counting coarse steps of 77760 fine counts without end, so its top bit is the phase of the
// overflow period: 128 steps), bits 25-27 the input. A fine count of 67760 or more may also be
// written below 10000 on the next coarse step. 0x0101FFFF and 0x0001FFFF start an overflow
// period whose phase bit is 1 or 0; 0x0F01FFFF tells of lost data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace evt_raw_test {

inline constexpr uint64_t kStep = 77760;          // fine counts of a coarse step
inline constexpr uint64_t kPeriod = 128 * kStep;  // raw units of an overflow period
inline constexpr uint32_t kOutside = 0xFFFFFFFFu;

// One event on a TDC's input at a raw time.
struct RawEvent {
  uint64_t time;
  uint32_t input;
};

// The overflow word that starts period n.
constexpr uint32_t period_word(uint64_t n) { return (n & 1) != 0 ? 0x0101FFFFu : 0x0001FFFFu; }

// The time word of an event; `late_fine` writes a fine count of 67760 or more below 10000 on
// the next step where that step lies in the same period.
inline uint32_t time_word(const RawEvent& e, bool late_fine) {
  const uint64_t steps = e.time / kStep;           // coarse steps since the start
  uint64_t fine = e.time % kStep;
  uint64_t coarse = steps;
  if (late_fine && fine >= kStep - 10000 && (steps % 128) != 127) {
    coarse += 1;
    fine -= kStep - 10000;
  } else {
    fine += 10000;
  }
  return static_cast<uint32_t>(e.input << 25 | (coarse & 0xFF) << 17 | fine);
}

// The raw words of `events` (in time order): the overflow words of every period that starts
// before an event or before `end` (exclusive), then the event. `late` chooses the late form
// of a fine count where it can be used, null never.
inline std::vector<uint32_t> encode_raw(const std::vector<RawEvent>& events, uint64_t end,
                                        std::mt19937* late) {
  std::vector<uint32_t> out;
  uint64_t period = 0;
  auto periods_to = [&](uint64_t t) {
    while ((period + 1) * kPeriod <= t) out.push_back(period_word(++period));
  };
  for (const RawEvent& e : events) {
    periods_to(e.time);
    const bool l = late != nullptr && ((*late)() & 1) != 0;
    out.push_back(time_word(e, l));
  }
  if (end > 0) periods_to(end - 1);
  return out;
}

// A raster scan. Times are in ticks (a tick is one raw unit with dither, two without); clock
// times are even and photon times odd, so that no photon meets a clock.
struct Scan {
  bool pixel_clock = true;  // pixel clocks mark the pixel ends, else pixels by time
  bool dither = true;
  int frames = 2;
  int img_x = 6, img_y = 4;
  int lines = 4;               // scan lines (line clocks) per frame
  uint64_t lead = 1000;        // frame clock to the first line clock
  uint64_t line_ticks = 40000;
  uint64_t pixel_ticks = 5000; // pixel clock period, or pixel width by time
  uint64_t tail = 30000;       // after the last line clock to the next frame clock
  uint32_t frame_in = 0, line_in = 1, pixel_in = 2;  // inputs of the clock TDC
  std::vector<uint32_t> photon_in_a{3, 4};           // photon inputs of the clock TDC
  std::vector<uint32_t> photon_in_b{0, 5};           // photon inputs of the other TDC
  uint64_t mean_gap = 700;     // mean ticks between photons of one input
  uint64_t start = 5000;       // first frame clock
};

// What one channel's list must hold: entries of (distance in ticks, position word).
struct Expected {
  std::map<uint32_t, std::vector<std::pair<uint64_t, uint32_t>>> a, b;  // by input
};

struct ScanStreams {
  std::vector<uint32_t> a, b;  // raw words of the clock TDC and the other one
  Expected listed;
  uint64_t end_ticks = 0;
};

// Where a photon at tick t lies: its (line, pixel) position word, kOutside for a photon of a
// line past the pixels (time-based pixels), or false when it is not listed at all.
inline bool scan_place(const Scan& s, const std::vector<uint64_t>& frame_at, uint64_t t,
                       uint32_t* pos) {
  for (uint64_t f : frame_at) {
    const uint64_t l0 = f + s.lead;
    const uint64_t lines_end = l0 + uint64_t(s.lines) * s.line_ticks;
    if (t <= l0 || t >= lines_end) continue;
    const uint64_t j = (t - l0) / s.line_ticks;  // scan line since the first line clock
    const uint64_t u = (t - l0) % s.line_ticks;  // ticks since its line clock
    if (s.pixel_clock) {
      if (j >= uint64_t(s.img_y)) return false;
      const uint64_t p = u / s.pixel_ticks;
      if (p >= uint64_t(s.img_x)) return false;  // the fly-back after the last pixel clock
      *pos = uint32_t(j) << 16 | uint32_t(p);
      return true;
    }
    // time-based pixels: a line is listed once the next line clock has ended it
    if (j >= uint64_t(s.img_y) || j + 1 >= uint64_t(s.lines)) return false;
    const uint64_t p = u / s.pixel_ticks;
    *pos = p < uint64_t(s.img_x) ? (uint32_t(j) << 16 | uint32_t(p)) : kOutside;
    return true;
  }
  return false;
}

// The two raw streams of scan `s` with random photons.
inline ScanStreams raster_scan(const Scan& s, std::mt19937& rng, bool late_fine = true) {
  const uint64_t raw = s.dither ? 1 : 2;
  const uint64_t frame_len = s.lead + uint64_t(s.lines) * s.line_ticks + s.tail;
  std::vector<uint64_t> frame_at;
  std::vector<RawEvent> a, b;
  for (int f = 0; f < s.frames; ++f) {
    const uint64_t f0 = s.start + uint64_t(f) * frame_len;
    frame_at.push_back(f0);
    a.push_back({f0 * raw, s.frame_in});
    for (int j = 0; j < s.lines; ++j) {
      const uint64_t l0 = f0 + s.lead + uint64_t(j) * s.line_ticks;
      a.push_back({l0 * raw, s.line_in});
      if (!s.pixel_clock) continue;
      for (int p = 0; p < s.img_x; ++p)
        a.push_back({(l0 + uint64_t(p + 1) * s.pixel_ticks) * raw, s.pixel_in});
    }
  }
  ScanStreams out;
  out.end_ticks = s.start + uint64_t(s.frames) * frame_len;
  std::exponential_distribution<double> gap(1.0 / double(s.mean_gap));
  auto photons = [&](const std::vector<uint32_t>& inputs, std::vector<RawEvent>* ev,
                     std::map<uint32_t, std::vector<std::pair<uint64_t, uint32_t>>>* lists) {
    for (uint32_t in : inputs) {
      uint64_t t = 1, prev = 0;
      auto& list = (*lists)[in];
      for (;;) {
        t += 2 * (uint64_t(gap(rng)) / 2) + 2;  // stays odd
        if (t >= out.end_ticks) break;
        ev->push_back({t * raw, in});
        uint32_t pos = 0;
        if (scan_place(s, frame_at, t, &pos)) {
          list.emplace_back(t - prev, pos);
          prev = t;
        }
      }
    }
  };
  photons(s.photon_in_a, &a, &out.listed.a);
  photons(s.photon_in_b, &b, &out.listed.b);
  auto by_time = [](const RawEvent& x, const RawEvent& y) { return x.time < y.time; };
  std::stable_sort(a.begin(), a.end(), by_time);
  std::stable_sort(b.begin(), b.end(), by_time);
  out.a = encode_raw(a, out.end_ticks * raw, late_fine ? &rng : nullptr);
  out.b = encode_raw(b, out.end_ticks * raw, late_fine ? &rng : nullptr);
  return out;
}

}  // namespace evt_raw_test
