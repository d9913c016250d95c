// Test support: an encoder of photon files written from the record tables of the FIFO formats,
// sharing nothing with the library's decoder. It turns a list of photons and markers with
// absolute macro times into file bytes and says what a reader must deliver.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace photon_test {

// One delivered record as the reader reports it.
struct Photon {
  uint64_t macro = 0;
  uint16_t micro = 0, routing = 0, flags = 0;
  bool operator==(const Photon&) const = default;
};

// What the encoder is asked to write.
struct Event {
  uint64_t macro = 0;     // absolute, non-decreasing
  uint16_t micro = 0;     // 0..4095 (type 3: 0..255)
  uint16_t routing = 0;   // type 2: 0..255, type 3: 0..7, else 0..31; EVT: channel 0..31
  bool invalid = false;
  bool gap = false;
  uint8_t marker_bits = 0;  // 32-bit formats: a marker record with these bits (1..15)
};

inline void put32(std::string& out, uint32_t w) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(w >> (8 * k)));
}
inline void put16(std::string& out, uint16_t w) {
  out.push_back(static_cast<char>(w));
  out.push_back(static_cast<char>(w >> 8));
}

// Encodes events in a 32-bit format: `type3` selects the 17-bit macro / 8-bit ADC layout, else
// the 12-bit macro / 12-bit ADC one. Overflows are carried by MTOV on a record when one period
// passed, else by overflow-count records (with `raw`, one record per overflow, their count
// field filled with noise that a raw reader must ignore). A gap record whose macro field falls
// below the previous one carries its single overflow implicitly. A marker after one overflow
// is a marker with overflow (12-bit macro field, marker bits 12-15, in type 3 too; a type-3
// marker whose macro time does not fit gets an overflow-count record first); other type-3
// markers carry their bits (1..7) in the routing field.
inline std::string encode32(const std::vector<Event>& events, bool type3, bool raw) {
  const int bits = type3 ? 17 : 12;
  std::string out;
  uint64_t period = 0;
  uint32_t prev_m = 0;
  for (const Event& e : events) {
    const uint64_t p = e.macro >> bits;
    const uint32_t m = static_cast<uint32_t>(e.macro & ((1u << bits) - 1));
    uint64_t d = p - period;
    uint32_t w = 0;
    bool marker_ovfl = false;
    if (d == 1 && e.gap && m < prev_m) {
      d = 0;  // the reader infers it from the gap
    } else if (d == 1 && e.marker_bits != 0 && m < 4096) {
      marker_ovfl = true;
      d = 0;
    } else if (d == 1 && e.marker_bits == 0 && !e.invalid) {
      // INVALID with MTOV would read as an overflow-count record
      w |= 1u << 30;
      d = 0;
    }
    while (d > 0) {
      if (raw) {
        put32(out, 0xC0000000u | (0x0ABCDEFu & 0x0FFFFFFF));
        --d;
      } else {
        const uint64_t n = d > 0x0FFFFFFF ? 0x0FFFFFFF : d;
        put32(out, 0xC0000000u | static_cast<uint32_t>(n));
        d -= n;
      }
      prev_m = 0;
    }
    period = p;
    if (e.gap) w |= 1u << 29;
    if (marker_ovfl) {
      w = 0xD0000000u | m | uint32_t(e.marker_bits & 0xF) << 12;
    } else if (type3 && e.marker_bits != 0) {
      w |= 1u << 31 | 1u << 28 | m << 8 | uint32_t(e.marker_bits & 7) << 25;
    } else if (type3) {
      w |= m << 8 | uint32_t(e.routing & 7) << 25 | (uint32_t(255 - e.micro) & 0xFF);
      if (e.invalid) w |= 1u << 31;
    } else if (e.marker_bits != 0) {
      w |= 1u << 31 | 1u << 28 | m | uint32_t(e.marker_bits) << 12;
    } else {
      w |= m | uint32_t(e.routing & 0xF) << 12 | uint32_t(4095 - e.micro) << 16;
      if ((e.routing & 16) != 0) w |= 1u << 28;
      if (e.invalid) w |= 1u << 31;
    }
    put32(out, w);
    prev_m = m;
  }
  return out;
}

// Encodes events as 48-bit records (w0, w1, w2); at most one overflow between records. A gap
// record whose macro field falls below the previous one carries that overflow implicitly.
inline std::string encode48(const std::vector<Event>& events) {
  std::string out;
  uint64_t period = 0;
  uint32_t prev_m = 0;
  for (const Event& e : events) {
    const uint64_t p = e.macro >> 24;
    const uint32_t m = static_cast<uint32_t>(e.macro & 0xFFFFFF);
    uint16_t w0 = static_cast<uint16_t>((4095 - e.micro) & 0xFFF);
    if (p != period && !(e.gap && m < prev_m)) w0 |= 0x2000;
    prev_m = m;
    period = p;
    if (e.invalid) w0 |= 0x1000;
    if (e.gap) w0 |= 0x4000;
    put16(out, w0);
    put16(out, static_cast<uint16_t>((m >> 16) | uint32_t(e.routing) << 8));
    put16(out, static_cast<uint16_t>(m & 0xFFFF));
  }
  return out;
}

// Encodes events as converted EVT words: an overflow word whenever bits 24 and up change.
inline std::string encode_evt(const std::vector<Event>& events) {
  std::string out;
  uint64_t period = ~0ull;
  for (const Event& e : events) {
    const uint64_t p = e.macro >> 24;
    if (p != period) put32(out, 0x40000000u | static_cast<uint32_t>(p & 0x3FFFFFFF));
    period = p;
    put32(out, static_cast<uint32_t>(e.macro & 0xFFFFFF) | uint32_t(e.routing & 0x1F) << 24 |
                   (e.gap ? 1u << 29 : 0));
  }
  return out;
}

// Encodes events as raw TDC words of an EVT module with `fine_div` fine counts per coarse step
// (macro times in dithered ticks, 128 x fine_div per overflow period; routing = input 0..7):
// an overflow word (phase 1) for every period passed, a FIFO-overflow word before a gap event,
// an ignored special word for an invalid one. Every time word carries the coarse top bit, so
// the first word of an input after an overflow word settles its phase in the new period.
inline std::string encode_evt_raw(const std::vector<Event>& events, uint32_t fine_div) {
  std::string out;
  const uint64_t period_ticks = 128ull * fine_div;
  uint64_t period = 0;
  for (const Event& e : events) {
    const uint64_t p = e.macro / period_ticks;
    for (; period < p; ++period) put32(out, 0x0101FFFFu);
    if (e.gap) put32(out, 0x0F01FFFFu);
    if (e.invalid) {
      put32(out, 0x0301FFFFu);
      continue;
    }
    const uint64_t t = e.macro % period_ticks;
    const auto coarse = static_cast<uint32_t>(t / fine_div) | 0x80u;
    const auto fine = static_cast<uint32_t>(t % fine_div) + 10000u;
    put32(out, fine | coarse << 17 | uint32_t(e.routing & 7) << 25);
  }
  return out;
}

// Random events of a format: macro steps mostly short, now and then across many periods.
inline std::vector<Event> random_events(std::mt19937& rng, size_t n, int period_bits,
                                        uint16_t micro_max, uint16_t routing_max,
                                        bool allow_long_jumps, bool markers) {
  std::vector<Event> ev(n);
  uint64_t t = 0;
  for (auto& e : ev) {
    const uint32_t kind = rng() % 100;
    if (kind < 80) t += rng() % 64;
    else if (kind < 95) t += rng() % ((allow_long_jumps ? 3u : 1u) << period_bits);
    else if (allow_long_jumps) t += (uint64_t(rng()) << 6) % (uint64_t(1) << (period_bits + 18));
    else t += rng() % (1u << period_bits);
    e.macro = t;
    e.micro = static_cast<uint16_t>(rng() % (micro_max + 1u));
    e.routing = static_cast<uint16_t>(rng() % (routing_max + 1u));
    e.invalid = rng() % 17 == 0;
    e.gap = rng() % 23 == 0;
    if (markers && rng() % 13 == 0) {
      e.marker_bits = static_cast<uint8_t>(1 + rng() % 15);
      e.invalid = false;
      e.gap = false;
    }
    // In a marker stream MARK with INVALID is a marker, so invalid photons stay below 16.
    if (markers && e.invalid) e.routing &= 15;
  }
  return ev;
}

}  // namespace photon_test
