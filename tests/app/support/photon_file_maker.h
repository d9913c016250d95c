// Test photon files of the FIFO formats 2, 3, 4, 5, 6 and 9: records made from events at chosen
// absolute macro times, with the overflows between them written as overflow-count records, as
// one record per overflow (raw files, 48-bit files) or as the overflow flag of the next photon;
// gaps, markers, a header record with a chosen clock and flags; split into numbered files. The
// maker knows the truth the files hold: the duration, the overflows and the overruns.
// Photon runs of every type, EVT files included, written from full events (channel, micro
// time, invalid records) into named files, with the records a reader delivers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tpxlib/photon_encoder.h"

namespace tpxm_test {

struct PhotonEvent {
  enum Kind { kPhoton, kGap, kMarker } kind = kPhoton;
  uint64_t time = 0;  // absolute macro time in clocks from the start of the recording
  bool hidden_overflow = false;  // a gap: the one overflow before it is not written (the gap
                                 // hid it); only where its macro time is below the last one's
};

struct PhotonFileSpec {
  int fifo_type = 5;
  bool header = true;
  uint32_t header_clock = 250;   // formats 4-9: 0.1 ns units (format 3: 500 gives a header)
  uint32_t header_flags = 0;     // bits 24-26 in place
  int routing_exp = 0;
  uint32_t header_word = 0;      // when not 0: the first word as it stands (32-bit formats)
  bool raw = false;              // overflow-count records count one each
  bool mtov_flag = false;        // a single overflow goes as the flag of the next photon or
                                 // marker (a gap record with the flag counts as an overflow)
  std::vector<PhotonEvent> events{};
  std::vector<size_t> split_after{};  // file boundaries: after so many events
};

struct PhotonFileTruth {
  std::vector<std::string> files;  // the file contents, in number order
  uint64_t duration = 0;           // clocks: the macro time of the last event
  int64_t overflows = 0;           // as the scan counts them (hidden ones included)
  struct Overrun {
    int32_t ovfl_cnt;
    uint32_t macro;
  };
  std::vector<Overrun> overruns;
};

inline uint32_t photon_period(int fifo_type) {
  return fifo_type == 2 ? 16777216u : (fifo_type == 3 ? 131072u : 4096u);
}

inline void put_record32(std::string& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(w >> (8 * i)));
}
inline void put_record48(std::string& out, uint16_t w0, uint16_t w1, uint16_t w2) {
  for (uint16_t w : {w0, w1, w2}) {
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
}

// The header record of `spec` alone.
inline std::string photon_header(const PhotonFileSpec& spec) {
  std::string h;
  if (spec.fifo_type == 2) {
    put_record48(h, static_cast<uint16_t>(spec.routing_exp << 8), 500, 0);
  } else if (spec.header_word != 0) {
    put_record32(h, spec.header_word);
  } else {
    const uint32_t clock = spec.fifo_type == 3 ? 500 : spec.header_clock;
    put_record32(h, 0x80000000u | uint32_t(spec.routing_exp) << 27 | spec.header_flags |
                        (spec.raw ? 1u << 26 : 0) | (clock & 0xFFFFFF));
  }
  return h;
}

inline PhotonFileTruth make_photon_files(const PhotonFileSpec& spec) {
  PhotonFileTruth t;
  const uint64_t period = photon_period(spec.fifo_type);
  const bool wide = spec.fifo_type == 2;
  const bool twelve = spec.fifo_type >= 4;
  std::string cur = spec.header ? photon_header(spec) : std::string();
  uint64_t last_period = 0;
  size_t in_file = 0;
  auto word = [&](uint32_t flags, uint64_t macro) {
    const uint32_t m = static_cast<uint32_t>(macro);
    return flags | (twelve ? (m & 0xFFFu) : (m & 0x1FFFFu) << 8);
  };
  for (size_t i = 0; i < spec.events.size(); ++i) {
    const PhotonEvent& e = spec.events[i];
    const uint64_t p = e.time / period, macro = e.time % period;
    uint64_t crossed = p - last_period;
    last_period = p;
    bool flag_next = false;
    if (e.hidden_overflow && crossed == 1 && in_file > 0) {
      crossed = 0;
      ++t.overflows;
    } else if (crossed == 1 && spec.mtov_flag && !wide && e.kind != PhotonEvent::kGap) {
      flag_next = true;
      crossed = 0;
      ++t.overflows;
    }
    for (; crossed > 0; ) {
      if (wide) {
        put_record48(cur, 1u << 13, 0, 0);
        --crossed;
        ++t.overflows;
      } else if (spec.raw) {
        put_record32(cur, 0xC0000001u);
        --crossed;
        ++t.overflows;
      } else {
        const uint64_t n = std::min<uint64_t>(crossed, 0x0FFFFFFF);
        put_record32(cur, 0xC0000000u | static_cast<uint32_t>(n));
        crossed -= n;
        t.overflows += static_cast<int64_t>(n);
      }
    }
    const uint32_t mtov = flag_next ? 1u << 30 : 0;
    if (wide) {
      const uint16_t w0 = e.kind == PhotonEvent::kGap ? uint16_t(1u << 14) : uint16_t(0);
      put_record48(cur, w0, static_cast<uint16_t>((macro >> 16) & 0xFF),
                   static_cast<uint16_t>(macro & 0xFFFF));
    } else if (e.kind == PhotonEvent::kGap) {
      put_record32(cur, word(mtov | 1u << 29, macro));
    } else if (e.kind == PhotonEvent::kMarker) {
      put_record32(cur, word(mtov | 0x90000000u, macro));
    } else {
      put_record32(cur, word(mtov, macro));
    }
    if (e.kind == PhotonEvent::kGap)
      t.overruns.push_back({static_cast<int32_t>(t.overflows), static_cast<uint32_t>(macro)});
    t.duration = e.time;
    ++in_file;
    for (size_t s : spec.split_after) {
      if (s != i + 1) continue;
      t.files.push_back(cur);
      cur = spec.header ? photon_header(spec) : std::string();
      in_file = 0;
    }
  }
  t.files.push_back(cur);
  return t;
}

// ---- Photon runs on disk ---------------------------------------------------------------------
// Numbered photon files of every FIFO type written from an event list, with a header record in
// every file, and the oracle of what a reader of the run delivers: the absolute macro time,
// micro time, channel and flags of every photon and marker. The records come from the encoders
// of tests/tpxlib, which share nothing with the library's or the program's decoders.

struct PhotonRunSpec {
  int fifo_type = 5;          // 2..7 and 9: records of the TPX modules; 8: EVT words
  bool raw = false;           // 32-bit types: one overflow record per overflow; 8: raw TDC words
  int tdc = 1;                // EVT: 1 the first TDC ("_1-8"), 2 the second ("_9-16")
  bool dither = true;         // raw EVT: the dithered TDC bin, else the double one
  uint32_t start_offset = 0;  // raw EVT: a start-offset word after the header (17 bits), 0 none
  uint32_t clock = 250;       // types 4-9: 0.1 ns; EVT normal: fs of the TDC bin
  uint32_t header_flags = 0;  // bits 24-26 of the header word (types 4-9, 8)
  // Macro times are absolute, in the reader's macro-time units (raw EVT: ticks of the TDC bin,
  // so that without dither a raw word counts two of them); EVT: `routing` is the channel (raw:
  // the input 0..7), and `marker_bits` puts a marker on its marker channel (bit k: channel
  // 5 - k for k < 3, channel 20 for k = 3, normal files only), `invalid` writes a word the
  // reader skips. Type 2: at most one overflow period between events.
  std::vector<photon_test::Event> events{};
  std::vector<size_t> split_after{};  // file boundaries: after so many events
  std::string stem = "run";
  int first_no = 0;
  bool numbered = true;  // false: the one file "<stem><suffix>.tpx"
};

struct PhotonRun {
  std::vector<std::string> names;  // the files, in number order
  // As a reader delivers the run with every kind of record asked for, markers on and the
  // EVT reference channel declared.
  std::vector<photon_test::Photon> delivered;
};

// The EVT channel of a marker of `bits` (its lowest bit k): 5 - k for k < 3, else 20.
inline uint32_t evt_marker_channel(uint8_t bits) {
  const int k = std::countr_zero(unsigned(bits));
  return k < 3 ? uint32_t(5 - k) : 20u;
}

// EVT marker of channel `c` (raw: of the input), -1 for a photon.
inline int evt_marker_of(uint32_t c, bool raw) {
  if (c >= 3 && c <= 5) return int(5 - c);
  return !raw && c == 20 ? 3 : -1;
}

inline std::string photon_run_header(const PhotonRunSpec& s) {
  std::string h;
  switch (s.fifo_type) {
    case 2: put_record48(h, 8 << 8, 500, 0); break;  // 256 routing channels
    case 3: put_record32(h, 0x800001F4u); break;
    case 8:
      if (s.raw) {
        photon_test::put32(h, s.header_flags | (s.dither ? 41153u : 82306u));
        if (s.start_offset != 0) photon_test::put32(h, s.start_offset & 0x1FFFF);
      } else {
        photon_test::put32(h, 0xC0000000u | s.header_flags | (s.clock & 0xFFFFFF));
      }
      break;
    default:
      put_record32(h, 0x80000000u | 5u << 27 | s.header_flags | (s.raw ? 1u << 26 : 0) |
                          (s.clock & 0xFFFFFF));  // 32 routing channels
  }
  return h;
}

// The records of events[0, n) without header; every prefix of the list gives a prefix of the
// bytes, so the files split at event boundaries.
inline std::string photon_run_body(const PhotonRunSpec& s, size_t n) {
  std::vector<photon_test::Event> ev(s.events.begin(), s.events.begin() + std::ptrdiff_t(n));
  switch (s.fifo_type) {
    case 2: return photon_test::encode48(ev);
    case 8: {
      for (auto& e : ev)
        if (e.marker_bits != 0) e.routing = uint16_t(evt_marker_channel(e.marker_bits));
      if (s.raw) {
        for (auto& e : ev) e.macro = s.dither ? e.macro : 2 * e.macro;
        return photon_test::encode_evt_raw(ev, 77760);
      }
      // An invalid event is a word of neither photon nor overflow form; overflow words are
      // absolute, so the encoder starts again after it.
      std::string out;
      std::vector<photon_test::Event> run;
      for (const auto& e : ev) {
        if (!e.invalid) {
          run.push_back(e);
          continue;
        }
        out += photon_test::encode_evt(run);
        run.clear();
        photon_test::put32(out, 0x80000000u | uint32_t(e.macro & 0xFFFFFF));
      }
      return out + photon_test::encode_evt(run);
    }
    default: return photon_test::encode32(ev, s.fifo_type == 3, s.raw);
  }
}

// What a reader delivers of event `e`.
inline photon_test::Photon photon_run_delivered(const PhotonRunSpec& s,
                                                const photon_test::Event& e) {
  photon_test::Photon p{e.macro, e.micro, e.routing, 0};
  if (s.fifo_type == 8) {
    const uint32_t c = e.marker_bits != 0 ? evt_marker_channel(e.marker_bits) : e.routing;
    const int k = evt_marker_of(c, s.raw);
    p.micro = 0;
    p.routing = uint16_t(c + (s.raw ? (s.tdc == 1 ? 0 : 10) : 0));
    p.flags = uint16_t((k >= 0 ? 0x1000 << k : 0) | (!s.raw && e.gap ? 0x2 : 0));
    if (s.raw && s.start_offset != 0) p.macro += s.dither ? s.start_offset : s.start_offset / 2;
    return p;
  }
  if (e.marker_bits != 0) return {e.macro, 0, 0, uint16_t(e.marker_bits << 12)};
  p.routing = uint16_t(e.routing & (s.fifo_type == 2 ? 0xFF : s.fifo_type == 3 ? 7 : 31));
  p.flags = uint16_t((e.invalid ? 0x1 : 0) | (e.gap ? 0x2 : 0));
  return p;
}

// Writes the run into `dir` and returns its names and oracle.
inline PhotonRun write_photon_run(const std::string& dir, const PhotonRunSpec& s) {
  PhotonRun r;
  const std::string suffix = s.fifo_type != 8 ? "" : (s.tdc == 1 ? "_1-8" : "_9-16");
  std::vector<size_t> ends;
  for (size_t k : s.split_after)
    if (k > 0 && k < s.events.size()) ends.push_back(k);
  ends.push_back(s.events.size());
  const std::string header = photon_run_header(s);
  size_t from = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "_%03d", s.first_no + int(i));
    // "run000.tpx", "run_1-8_000.tpx"; unnumbered "run.tpx", "run_1-8.tpx"
    const char* number = !s.numbered ? "" : suffix.empty() ? num + 1 : num;
    const std::string name = dir + "/" + s.stem + suffix + number + ".tpx";
    const std::string all = photon_run_body(s, ends[i]);
    qd_test::write_bytes(name, header + all.substr(from));
    from = all.size();
    r.names.push_back(name);
  }
  for (const auto& e : s.events)
    if (!(s.fifo_type == 8 && e.invalid)) r.delivered.push_back(photon_run_delivered(s, e));
  return r;
}

}  // namespace tpxm_test
