// Test photon files of the FIFO formats 2, 3, 4, 5, 6 and 9: records made from events at chosen
// absolute macro times, with the overflows between them written as overflow-count records, as
// one record per overflow (raw files, 48-bit files) or as the overflow flag of the next photon;
// gaps, markers, a header record with a chosen clock and flags; split into numbered files. The
// maker knows the truth the files hold: the duration, the overflows and the overruns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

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

}  // namespace tpxm_test
