// FIFO read-out: argument checks, simulated runs drained into photon files and read back,
// and the transports of a virtual module (DMA, mapped string reads, FIFO data register) with
// overflow merging, markers, the stop position, the wrap at the FIFO end and failed transfers.
#include "tpxlib/fifo_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/pci_bridge.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tests/tpxlib/sim_run_fixture.h"
#include "tests/tpxlib/photon_encoder.h"
#include "platform/random/random.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/run_control.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"

namespace {

using photon_test::Photon;
using Words = std::vector<uint16_t>;
namespace sim = plat::pci::sim;

void put32(Words& w, uint32_t v) {
  w.push_back(static_cast<uint16_t>(v));
  w.push_back(static_cast<uint16_t>(v >> 16));
}
Words words32(const std::vector<uint32_t>& v) {
  Words w;
  for (uint32_t x : v) put32(w, x);
  return w;
}

// Reads the FIFO in calls of `chunk` words until a call delivers nothing; `last_rc` gets the
// result of the last call that delivered words (or failed).
Words drain(int16_t mod_no, uint32_t chunk, int16_t* last_rc = nullptr) {
  Words all;
  Words buf(chunk);
  for (;;) {
    uint32_t n = chunk;
    const int16_t rc = TPX_read_fifo(mod_no, &n, buf.data());
    if (last_rc != nullptr && (rc < 0 || n > 0)) *last_rc = rc;
    if (rc < 0 || n == 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n);
  }
  return all;
}

// What a reader of the record tables makes of FIFO words (photons only, no markers).
std::vector<Photon> decode_words(int16_t fifo_type, const Words& w) {
  std::vector<Photon> out;
  uint64_t ovfl = 0;
  if (fifo_type == 2) {
    for (size_t i = 0; i + 3 <= w.size(); i += 3) {
      if ((w[i] & 0x2000) != 0) ++ovfl;
      const uint64_t m = uint64_t(w[i + 1] & 0xFF) << 16 | w[i + 2];
      out.push_back({(ovfl << 24) + m, static_cast<uint16_t>(4095 - (w[i] & 0xFFF)),
                     static_cast<uint16_t>(w[i + 1] >> 8), 0});
    }
    return out;
  }
  for (size_t i = 0; i + 2 <= w.size(); i += 2) {
    const uint32_t r = uint32_t(w[i]) | uint32_t(w[i + 1]) << 16;
    if ((r >> 30) == 3) {
      ovfl += r & 0x0FFFFFFF;
      continue;
    }
    if (fifo_type == 3) {
      out.push_back({(ovfl << 17) + ((r >> 8) & 0x1FFFF), static_cast<uint16_t>(255 - (r & 0xFF)),
                     static_cast<uint16_t>((r >> 25) & 7), 0});
    } else {
      out.push_back({(ovfl << 12) + (r & 0xFFF), static_cast<uint16_t>(4095 - ((r >> 16) & 0xFFF)),
                     static_cast<uint16_t>((r >> 12) & 0xF), 0});
    }
  }
  return out;
}

// The header record of a photon file: macro clock 50 ns (500 x 0.1 ns), routing bits.
std::string header(int16_t fifo_type, int routing_bits) {
  std::string h;
  const auto rb = static_cast<uint32_t>(routing_bits);
  if (fifo_type == 2) {
    photon_test::put16(h, static_cast<uint16_t>(rb << 8));
    photon_test::put16(h, 500);
    photon_test::put16(h, 0);
  } else {
    photon_test::put32(h, 0x80000000u | rb << 27 | 500u);
  }
  return h;
}

std::string file_bytes(int16_t fifo_type, int routing_bits, const Words& w) {
  std::string out = header(fifo_type, routing_bits);
  for (uint16_t x : w) photon_test::put16(out, x);
  return out;
}

// Every photon of an open stream, in the order the reader delivers them.
std::vector<Photon> read_stream(int16_t h) {
  std::vector<Photon> got;
  TPXPhotInfo p{};
  while (TPX_get_photon(h, &p) == 0)
    got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.micro_time,
                   p.routing_channel, p.flags});
  return got;
}

// ---- checks and simulation ----

class SimFifo : public tpx_test::SimTpx184 {
 protected:
  int16_t poll() {
    int16_t s = 0;
    EXPECT_EQ(TPX_test_state(0, &s), 0);
    return s;
  }
};

TEST_F(SimFifo, ArgumentsAndModesAreChecked) {
  Words buf(16);
  struct Case {
    const char* what;
    int16_t mod_no, fifo_type;
    uint32_t count;
    bool null_data, null_count;
    int16_t rc;
    uint32_t count_after;
    bool sets_error;
  };
  const Case cases[] = {
      {"negative module", -1, 5, 8, false, false, tpx::kErrModNo, 8, true},
      {"module 16", 16, 5, 8, false, false, tpx::kErrModNo, 8, true},
      {"second TDC of a TPX module", 9, 5, 8, false, false, tpx::kErrModNo, 8, true},
      {"inactive module", 3, 5, 8, false, false, tpx::kErrNotActive, 8, true},
      {"not in a FIFO mode", 0, 0, 8, false, false, tpx::kErrNotAvailable, 0, false},
      {"no room", 0, 5, 0, false, false, 0, 0, false},
      {"one word is no record", 0, 5, 1, false, false, 0, 0, false},
      {"null data", 0, 5, 8, true, false, tpx::kErrArg3, 0, false},
      {"null count", 0, 5, 8, false, true, tpx::kErrArg2, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    priv().fifo_type = c.fifo_type;
    tpx::tpx_error = 0;
    uint32_t n = c.count;
    EXPECT_EQ(TPX_read_fifo(c.mod_no, c.null_count ? nullptr : &n, c.null_data ? nullptr : buf.data()),
              c.rc);
    EXPECT_EQ(n, c.count_after);
    EXPECT_EQ(tpx::tpx_error, c.sets_error ? c.rc : 0);
  }
  // the twin forwards
  priv().fifo_type = 5;
  uint32_t n = 8;
  EXPECT_EQ(TPXstd_read_fifo(0, &n, nullptr), tpx::kErrArg3);
}

TEST_F(SimFifo, CapacityIsCutToWholeRecords) {
  for (const auto& [fifo_type, capacity, used] :
       {std::tuple{int16_t(2), 5u, 3u}, std::tuple{int16_t(5), 7u, 6u}}) {
    SCOPED_TRACE(fifo_type);
    priv().fifo_type = fifo_type;
    ASSERT_EQ(TPX_start_measurement(0), 0);
    priv().sim_photons = 100;
    clock_.advance(0.00001);
    Words buf(capacity, 0xEEEE);
    uint32_t n = capacity;
    ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
    EXPECT_EQ(n, used);
    EXPECT_EQ(buf[used], 0xEEEE);  // nothing written past the records
    ASSERT_EQ(TPX_stop_measurement(0), 0);
  }
}

// A simulated run of each FIFO type, drained into a photon file and read back as a stream.
TEST_F(SimFifo, DrainedRunReadsBackAsTheSamePhotons) {
  plat::random::seed(7);
  for (int16_t fifo_type : {2, 3, 4, 5, 6, 7, 9}) {
    SCOPED_TRACE(fifo_type);
    priv().fifo_type = fifo_type;
    priv().blocks_per_frame = 4;
    ASSERT_EQ(TPX_start_measurement(0), 0);
    Words all;
    const uint32_t chunk = fifo_type == 2 ? 999 : 1000;
    for (int step = 0; step < 9; ++step) {
      clock_.advance(0.3);
      (void)poll();
      // photons arrive at a steady rate while the run lasts
      if (priv().running != 0) priv().sim_photons = static_cast<int16_t>(priv().sim_photons + 700);
      const Words w = drain(0, chunk);
      all.insert(all.end(), w.begin(), w.end());
    }
    EXPECT_EQ(priv().running, 0);  // the collection time has run out
    EXPECT_EQ(priv().sim_photons, 0);
    const std::vector<Photon> want = decode_words(fifo_type, all);
    ASSERT_GT(want.size(), 100u);
    for (size_t i = 1; i < want.size(); ++i) ASSERT_LE(want[i - 1].macro, want[i].macro) << i;
    bool routed = false;
    for (const Photon& p : want) routed |= p.routing != 0;
    EXPECT_TRUE(routed);

    const std::string path = dir_.file("run" + std::to_string(fifo_type) + ".tpx");
    qd_test::write_bytes(path, file_bytes(fifo_type, 2, all));
    const int16_t h = TPX_init_phot_stream(fifo_type, const_cast<char*>(path.c_str()), 1,
                                           tpx::kStreamHeader, 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_stream(h), want);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(SimFifo, SimulationWithoutPhotonsOrAfterALongPause) {
  priv().fifo_type = 5;
  ASSERT_EQ(TPX_start_measurement(0), 0);
  Words buf(64);
  // running without photons: only the overflow periods that passed
  clock_.advance(0.0002048 * 3.5);
  uint32_t n = 64;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  EXPECT_EQ(Words(buf.begin(), buf.begin() + n), words32({0xC0000003}));
  // after 60 s without a read, at most 10 s of overflows
  clock_.advance(60.0);
  n = 64;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(uint32_t(buf[0]) | uint32_t(buf[1]) << 16, 0xC0000000u | uint32_t(10.0 / 0.0002048));
  // stopped with nothing left: nothing at all
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  clock_.advance(1.0);
  n = 64;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  EXPECT_EQ(n, 0u);
}

class SimEvtFifo : public tpx_test::LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  plat::clock::FakeClock clock_{500.0};
};

std::vector<uint32_t> as32(const Words& w) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i + 2 <= w.size(); i += 2) v.push_back(uint32_t(w[i]) | uint32_t(w[i + 1]) << 16);
  return v;
}

// What a reader of the raw TDC word table makes of a file's words: fine time offset by 10000,
// coarse steps of 77760, cycles of 128 steps opened by cycle-start words, and the group
// states that place an event near a cycle start in the cycle before. Clock below 82305.
std::vector<Photon> evt_raw_table(const std::vector<uint32_t>& words, uint16_t chan_offset,
                                  uint64_t start_offset, uint32_t marker3_group) {
  constexpr uint32_t kStep = 77760;
  std::vector<Photon> out;
  uint64_t cycle = 0;
  std::array<int, 8> state{};
  for (uint32_t w : words) {
    if ((w & 0x1FFFF) == 0x1FFFF) {
      if (w == 0x0101FFFF || w == 0x0001FFFF) {
        ++cycle;
        state.fill(w == 0x0101FFFF ? 1 : 2);
      }
      continue;
    }
    uint32_t f = w & 0x1FFFF, h = (w >> 17) & 0xFF;
    const uint32_t g = (w >> 25) & 7;
    int& st = state[g];
    uint64_t n = cycle;
    if (f < 10000) {
      if (h == 0) {
        if (cycle == 0) continue;
        h = 0xFF;
        n = cycle - 1;
      } else {
        if (st == 1) {
          if (h <= 0x80) n = cycle - 1;
          else st = 0;
        }
        if (st == 2) {
          if (h < 0x80) st = 0;
          else n = cycle - 1;
        }
        h -= 1;
      }
      f += kStep - 10000;
    } else {
      f -= 10000;
      const bool upper = (h & 0x80) != 0;
      if (st == 2) {
        if (upper) n = cycle - 1;
        else st = 0;
      } else if (st == 1) {
        if (upper) st = 0;
        else n = cycle - 1;
      }
    }
    const uint64_t t = uint64_t(h & 0x7F) * kStep + f;
    out.push_back({n * kStep * 128 + t + start_offset, 0, static_cast<uint16_t>(g + chan_offset),
                   static_cast<uint16_t>(g == marker3_group ? 0x8000 : 0)});
  }
  return out;
}

// The simulated TDCs write raw TDC words: time words of the inputs of their group, an overflow
// word at the start of every period of 128 coarse steps (0.8192 ms), and the photons spread
// over the time since the last read. Ticks below are the raw words' fine counts.
constexpr double kEvtTicksPerS = 128.0 * 77760.0 / 0.0008192;

TEST_F(SimEvtFifo, TdcWritesRawWordsSpreadOverItsTime) {
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 2), 0);  // TDC 1 only
  ASSERT_EQ(TPX_start_measurement(0), 0);
  priv().sim_photons = 3;
  const double elapsed = 0.0008192 * 2 + 0.0001;
  clock_.advance(elapsed);
  Words buf(64);
  uint32_t n = 64;
  ASSERT_EQ(TPX_read_fifo(8, &n, buf.data()), 0);
  EXPECT_EQ(n, 0u);  // TDC 2 is not running
  n = 64;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  const std::vector<uint32_t> words = as32(Words(buf.begin(), buf.begin() + n));
  std::vector<uint32_t> periods;
  for (uint32_t w : words)
    if ((w & 0x1FFFF) == 0x1FFFF) periods.push_back(w);
  EXPECT_EQ(periods, (std::vector<uint32_t>{0x0101FFFF, 0x0001FFFF})) << "a word per period, phases alternating";
  const std::vector<Photon> ph = evt_raw_table(words, 0, 0, 99);
  ASSERT_EQ(ph.size(), 3u);
  const double span = elapsed * kEvtTicksPerS;
  for (size_t k = 0; k < ph.size(); ++k) {
    SCOPED_TRACE(k);
    // each photon lies in its own third of the time
    EXPECT_GE(double(ph[k].macro), span * double(k) / 3 - 1);
    EXPECT_LE(double(ph[k].macro), span * double(k + 1) / 3 + 1);
    EXPECT_LE(ph[k].routing, 1u) << "inputs 8 and 9 of the group";
  }
  EXPECT_EQ(priv().sim_photons, 0);
}

// The second TDC's last input of its group carries the TCSPC reference: each photon is
// followed by one within a laser period of 12.5 ns.
TEST_F(SimEvtFifo, SecondTdcFollowsEachPhotonByItsReference) {
  for (const int16_t detector : {int16_t{1}, int16_t{4}}) {  // inputs 8 and 9, inputs 0 to 7
    SCOPED_TRACE(detector);
    ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 4), 0);
    ASSERT_EQ(TPX_set_parameter(0, tpx::kParDetectorType, detector), 0);
    ASSERT_EQ(TPX_start_measurement(0), 0);
    priv().sim_photons = 50;
    clock_.advance(0.01);
    const std::vector<Photon> ph = evt_raw_table(as32(drain(8, 1000)), 0, 0, 99);
    ASSERT_EQ(ph.size(), 100u);
    const uint16_t reference = detector == 4 ? 7 : 1;
    for (size_t k = 0; k + 1 < ph.size(); k += 2) {
      SCOPED_TRACE(k);
      EXPECT_NE(ph[k].routing, reference);
      EXPECT_EQ(ph[k + 1].routing, reference);
      EXPECT_LE(double(ph[k + 1].macro - ph[k].macro), 12.5e-9 * kEvtTicksPerS + 1);
    }
    ASSERT_EQ(TPX_stop_measurement(0), 0);
  }
}

std::vector<Photon> sorted(std::vector<Photon> v) {
  std::sort(v.begin(), v.end(), [](const Photon& a, const Photon& b) {
    return std::tie(a.macro, a.routing, a.flags) < std::tie(b.macro, b.routing, b.flags);
  });
  return v;
}

// A simulated run of both TDCs drained into the two raw photon files of the module, read back
// as raw streams and, merged by the converter, as one converted stream. The simulated words
// keep their order in simulated ticks; read back, they give what the raw word table makes of
// them, which is checked word for word against a reader of that table.
// Read in one call per step, or in calls too small for the photons of a step, all at one
// moment of the timer.
class SimEvtRun : public SimEvtFifo, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SimEvtRun, DrainedRunOfBothTdcsReadsBackRawAndConverted) {
  plat::random::seed(11);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);     // both TDCs
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParChanSpecNo, 2), 0);  // marker 3 on channel 3
  ASSERT_EQ(TPX_start_measurement(0), 0);
  std::array<Words, 2> fifo;
  for (int step = 0; step < 14; ++step) {
    clock_.advance(step == 6 ? 0.0025 : 0.0003);  // one pause over several periods
    for (int tdc = 0; tdc < 2; ++tdc) {
      priv().sim_photons = static_cast<decltype(priv().sim_photons)>(priv().sim_photons + 40);
      const Words w = drain(static_cast<int16_t>(tdc * 8), GetParam());
      fifo[tdc].insert(fifo[tdc].end(), w.begin(), w.end());
    }
  }
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().sim_photons, 0);

  // 25 ns; the offset in the second header word would read as an event if taken for data
  constexpr uint32_t kClock = 250, kStartOffset = 12345;
  const char* names[2] = {"run_1-8.tpx", "run_9-16.tpx"};
  std::array<std::vector<Photon>, 2> want;
  std::array<std::string, 2> paths;
  std::array<size_t, 2> events{};
  for (int tdc = 0; tdc < 2; ++tdc) {
    SCOPED_TRACE(tdc);
    const std::vector<uint32_t> words = as32(fifo[tdc]);
    const std::vector<Photon> ev = evt_raw_table(words, 0, 0, 99);
    // the photons given, shared by the TDCs; the second TDC's each with its reference
    events[tdc] = ev.size();
    for (size_t i = 1; i < ev.size(); ++i) ASSERT_LE(ev[i - 1].macro, ev[i].macro) << i;
    EXPECT_GE(double(ev.back().macro), (0.0064 - 0.0003) * kEvtTicksPerS);  // up to the last step

    std::string bytes;
    photon_test::put32(bytes, kClock);         // top bits clear: raw TDC data
    photon_test::put32(bytes, kStartOffset);
    for (uint32_t w : words) photon_test::put32(bytes, w);
    paths[tdc] = dir_.file(names[tdc]);
    qd_test::write_bytes(paths[tdc], bytes);
    const auto offset = static_cast<uint16_t>(tdc == 0 ? 2 : 12);
    want[tdc] = evt_raw_table(words, offset, kStartOffset, 3);
    ASSERT_FALSE(want[tdc].empty());

    const int16_t h = TPX_init_phot_stream(8, const_cast<char*>(paths[tdc].c_str()), 1,
                                           tpx::kStreamHeader | tpx::kStreamShift, 0x21);
    ASSERT_GE(h, 0);
    TPXPhotStreamInfo info{};
    ASSERT_EQ(TPX_get_phot_stream_info(h, &info), 0);
    EXPECT_EQ(info.stream_type & (tpx::kStreamRaw | tpx::kStreamTdc1 | tpx::kStreamTdc2),
              tpx::kStreamRaw | (tdc == 0 ? tpx::kStreamTdc1 : tpx::kStreamTdc2));
    EXPECT_EQ(info.start_offset, kStartOffset);
    EXPECT_EQ(read_stream(h), want[tdc]);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }

  ASSERT_EQ(events[1] % 2, 0u);
  EXPECT_EQ(events[0] + events[1] / 2, 14u * 80) << "every photon given, once";

  // The converter merges both raw streams into one file of absolute times, channel + 1.
  std::array<int16_t, 2> h{};
  for (int tdc = 0; tdc < 2; ++tdc) {
    h[tdc] = TPX_init_phot_stream(8, const_cast<char*>(paths[tdc].c_str()), 1,
                                  tpx::kStreamHeader | tpx::kStreamShift, 0x21);
    ASSERT_GE(h[tdc], 0);
  }
  const std::string conv = dir_.file("run.tpx");
  int16_t rc = 1;
  for (int call = 0; call < 100 && rc > 0; ++call)
    rc = TPX_convert_evt_raw_data(h[0], h[1], call == 0 ? 1 : 0, const_cast<char*>(conv.c_str()),
                                  1000000);
  ASSERT_EQ(rc, 0);
  std::vector<Photon> merged;
  for (int tdc = 0; tdc < 2; ++tdc) {
    for (Photon p : want[tdc]) {
      p.routing = static_cast<uint16_t>(p.routing + 1);
      p.flags = p.routing == 3 ? 0x8000 : 0;
      merged.push_back(p);
    }
    EXPECT_EQ(TPX_close_phot_stream(h[tdc]), 0);
  }
  const int16_t hc = TPX_init_phot_stream(8, const_cast<char*>(conv.c_str()), 1, tpx::kStreamHeader, 0x21);
  ASSERT_GE(hc, 0);
  const std::vector<Photon> got = read_stream(hc);
  EXPECT_EQ(TPX_close_phot_stream(hc), 0);
  EXPECT_EQ(sorted(got), sorted(merged));
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, SimEvtRun, ::testing::Values(1000u, 30u));

// A library loaded again whose first run starts at the same library time as the last run of
// the library before it makes up its photons from its own start, not from where the last one
// stopped.
TEST_F(SimEvtFifo, ARunAfterReloadingAtTheSameTimeMakesUpItsPhotons) {
  const auto one_run = [&](plat::clock::FakeClock& clock) {
    plat::random::seed(11);
    EXPECT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);  // both TDCs
    EXPECT_EQ(TPX_start_measurement(0), 0);
    Words all;
    for (int step = 0; step < 4; ++step) {
      clock.advance(0.0003);
      priv().sim_photons = static_cast<decltype(priv().sim_photons)>(priv().sim_photons + 40);
      const Words w = drain(0, 1000);
      all.insert(all.end(), w.begin(), w.end());
    }
    EXPECT_EQ(TPX_stop_measurement(0), 0);
    return as32(all);
  };
  const auto events = [](const std::vector<uint32_t>& words) {
    return std::count_if(words.begin(), words.end(), [](uint32_t w) { return (w & 0x1FFFF) != 0x1FFFF; });
  };
  const std::vector<uint32_t> first = one_run(clock_);
  tpx::close();
  tpx::library_detach();
  plat::clock::FakeClock again{500.0};  // the time the fixture's clock started at
  tpx::library_attach();
  ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  const std::vector<uint32_t> second = one_run(again);
  EXPECT_GT(events(first), 0);
  EXPECT_EQ(events(second), events(first));
}

// ---- virtual modules ----

constexpr uint32_t kFifoWords = 4096;
constexpr uint32_t kOvfl = 0xC0000000;

// A TPX-184 whose memory FIFO of kFifoWords words the tests fill as the module would.
class HwFifo : public tpx_test::HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    mod_ = add(184, 0, 1, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_NE(priv().mem_ptr, nullptr);
    priv().fifo_size = kFifoWords;
    priv().fifo_read_pos = 0;
    priv().fifo_stop_pos = priv().fifo_read_at_stop = tpx::kNoFifoPos;
    tpx::run_clocks.discard_count[0] = 0;
    local_base_ = mod_.bridge->reg(0xF4) & ~1u;
    fifo_ = std::make_unique<tpx_sim::MemoryFifo>(mod_.card, local_base_,
                                                  static_cast<uint8_t*>(priv().mem_ptr), kFifoWords, 2);
  }
  void TearDown() override {
    tpx::set_string_transfer(nullptr);
    tpx::force.raw_read = 0;
    HwTest::TearDown();
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  void push(const std::vector<uint32_t>& records) {
    for (uint32_t r : records) {
      fifo_->push(r & 0xFFFF);
      fifo_->push(r >> 16);
    }
    publish();
  }
  // The write position into the registers both memory paths read.
  void publish() {
    mod_.regs->set_reg(0x38, static_cast<uint16_t>(fifo_->write_pos() / 256));
    mod_.regs->set_reg(0x30, static_cast<uint16_t>(fifo_->write_pos() / 128));
  }
  // Lets the read-out go up to the write position without the hold-back.
  void stop_at_write_pos() {
    priv().marker_flag = 1;
    priv().fifo_stop_pos = fifo_->write_pos();
    priv().fifo_read_at_stop = tpx::kNoFifoPos;
  }
  // Puts the same records into the FIFO data register.
  std::shared_ptr<tpx_sim::FifoPort> port_with(const std::vector<uint32_t>& records) {
    auto port = std::make_shared<tpx_sim::FifoPort>(0x1000, 0x10000000);
    for (uint32_t r : records) {
      port->push(static_cast<uint16_t>(r));
      port->push(static_cast<uint16_t>(r >> 16));
    }
    mod_.regs->set_read_port(48, port);
    return port;
  }

  tpx_sim::VirtualModule mod_;
  uint32_t local_base_ = 0;
  std::unique_ptr<tpx_sim::MemoryFifo> fifo_;
};

// Photon records with a spread of macro times, ADC values and routing.
std::vector<uint32_t> photons(size_t n, uint32_t seed) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = static_cast<uint32_t>(i) * 2654435761u + seed;
    v.push_back(((k >> 4) & 0xFFF) << 16 | ((k >> 20) & 0xF) << 12 | (k & 0xFFF));
  }
  return v;
}

TEST_F(HwFifo, DmaMappedAndPortPathsDeliverTheSameWords) {
  std::vector<uint32_t> recs = photons(512, 1);
  recs[10] = recs[11] = recs[12] = kOvfl | 1;  // merged into one count record
  recs[511] = kOvfl | 1;                        // an overflow at the very end
  push(recs);
  std::vector<uint32_t> want_recs;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i >= 10 && i <= 12) {
      if (i == 12) want_recs.push_back(kOvfl | 3);
      continue;
    }
    want_recs.push_back(recs[i]);
  }
  const Words want = words32(want_recs);
  struct Path {
    const char* what;
    int16_t fifo_type;
  };
  for (const Path& path : {Path{"DMA", 5}, Path{"mapped string reads", 6}, Path{"FIFO type 9 by DMA", 9}}) {
    SCOPED_TRACE(path.what);
    priv().fifo_type = path.fifo_type;
    priv().fifo_read_pos = 0;
    stop_at_write_pos();
    int16_t rc = 0;
    EXPECT_EQ(drain(0, 100000, &rc), want);
    EXPECT_EQ(rc, 1);  // the stop position is reached
    EXPECT_EQ(priv().fifo_read_pos, 1024u);
  }
  SCOPED_TRACE("FIFO data register");
  priv().fifo_type = 4;
  auto port = port_with(recs);
  EXPECT_EQ(drain(0, 100000), want);
  EXPECT_EQ(port->left(), 0u);
}

TEST_F(HwFifo, OverflowMergingAndMarkers) {
  const uint32_t ph = 0x07650123, mark = kOvfl | (1u << 28) | (1u << 12) | 0x42;
  struct Case {
    const char* what;
    std::vector<uint32_t> in;
    bool markers;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {"five overflows before a photon", {kOvfl | 1, kOvfl | 1, kOvfl | 1, kOvfl | 1, kOvfl | 1, ph},
       false, {kOvfl | 5, ph}},
      {"overflows at the end of the block", {ph, kOvfl | 1, kOvfl | 1}, false, {ph, kOvfl | 2}},
      {"marker with markers in use", {kOvfl | 1, mark, ph}, true, {kOvfl | 1, mark, ph}},
      {"marker bits without markers", {kOvfl | 1, mark, ph}, false, {kOvfl | 2, ph}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    priv().fifo_type = 5;
    priv().marker_flag = c.markers ? 1 : 0;
    priv().fifo_stop_pos = priv().fifo_read_at_stop = tpx::kNoFifoPos;
    // photons in front make the case one DMA block; it ends where 256 more words (the
    // hold-back) make a whole step of the write position
    std::vector<uint32_t> in = photons((4 - c.in.size() % 4) % 4, 6), out = in;
    in.insert(in.end(), c.in.begin(), c.in.end());
    out.insert(out.end(), c.out.begin(), c.out.end());
    const auto start = static_cast<uint32_t>(1024 - 2 * in.size());
    fifo_->set_write_pos(start);
    priv().fifo_read_pos = start;
    push(in);
    push(photons(128, 4));
    EXPECT_EQ(drain(0, 100000), words32(out));
  }
}

// The raw read-out copies overflow-only records one by one and ignores a pending stop.
TEST_F(HwFifo, RawReadKeepsEveryRecord) {
  tpx::force.raw_read = 1;
  const uint32_t ph = 0x07650123;
  const std::vector<uint32_t> in = {kOvfl | 1, kOvfl | 1, kOvfl | 1, ph};
  for (int16_t fifo_type : {5, 6}) {
    SCOPED_TRACE(fifo_type);
    priv().fifo_type = fifo_type;
    priv().fifo_read_pos = fifo_->write_pos();
    push(in);
    for (int k = 0; k < 2; ++k) push(photons(126, 8));  // with `in`, two write steps
    stop_at_write_pos();  // ignored: the hold-back stays
    std::vector<uint32_t> want = in;
    for (int k = 0; k < 2; ++k) {
      const std::vector<uint32_t> more = photons(126, 8);
      want.insert(want.end(), more.begin(), more.end());
    }
    want.resize(fifo_type == 5 ? 128 : 192);  // 256 words held back by DMA, 128 else
    int16_t rc = -1;
    EXPECT_EQ(drain(0, 100000, &rc), words32(want));
    EXPECT_EQ(rc, 0);
    priv().fifo_read_pos = fifo_->write_pos();
  }
}

TEST_F(HwFifo, HoldBackAndStopPositionSequence) {
  priv().fifo_type = 5;
  push(photons(100, 3));  // 200 words: within the hold-back
  publish();
  mod_.regs->set_reg(0x38, 1);  // the module reports 256 words written
  uint32_t n = 1000;
  Words buf(1000);
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  EXPECT_EQ(n, 0u);
  // stopped with markers: reads of 64 words return 0 until the stop position, then 1
  priv().marker_flag = 1;
  priv().fifo_stop_pos = 200;
  priv().fifo_read_at_stop = tpx::kNoFifoPos;
  std::vector<int16_t> rcs;
  Words all;
  for (int k = 0; k < 5; ++k) {
    n = 64;
    rcs.push_back(TPX_read_fifo(0, &n, buf.data()));
    all.insert(all.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(rcs, (std::vector<int16_t>{0, 0, 0, 1, 0}));
  EXPECT_EQ(all, words32(photons(100, 3)));
  EXPECT_EQ(priv().fifo_read_at_stop, 200u);
}

// The FIFO area ends at kFifoWords: what lies after it in memory is never read.
TEST_F(HwFifo, WrapAtTheEndOfTheFifoArea) {
  std::vector<uint32_t> beyond(512, kOvfl | 7);
  sim::local_write(mod_.card, local_base_ + kFifoWords * 2, beyond.data(), beyond.size() * 4);
  std::memcpy(static_cast<uint8_t*>(priv().mem_ptr) + kFifoWords * 2, beyond.data(), beyond.size() * 4);
  const std::vector<uint32_t> recs = photons(256, 9);
  for (int16_t fifo_type : {5, 6}) {
    SCOPED_TRACE(fifo_type);
    priv().fifo_type = fifo_type;
    fifo_->set_write_pos(kFifoWords - 256);
    priv().fifo_read_pos = kFifoWords - 256;
    push(recs);  // 512 words: 256 before the end, 256 from the start
    EXPECT_EQ(fifo_->write_pos(), 256u);
    stop_at_write_pos();
    int16_t rc = 0;
    EXPECT_EQ(drain(0, 100000, &rc), words32(recs));
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(priv().fifo_read_pos, 256u);
  }
}

TEST_F(HwFifo, FailedDmaIsReportedAndTheBlockKept) {
  priv().fifo_type = 5;
  push(photons(512, 5));
  stop_at_write_pos();
  sim::set_dma_fault(mod_.card, sim::DmaFault::kAbort, 0);
  Words buf(2000, 0);
  uint32_t n = 2000;
  EXPECT_EQ(TPX_read_fifo(0, &n, buf.data()), tpx::kErrDma);
  EXPECT_EQ(tpx::tpx_error, tpx::kErrDma);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(priv().fifo_read_pos, 0u);
  // once the bus works again the same records arrive
  sim::set_dma_fault(mod_.card, sim::DmaFault::kNone, 0);
  EXPECT_EQ(drain(0, 100000), words32(photons(512, 5)));
}

int32_t failing_transfer(const tpx::StringTransfer&) { return 3; }

TEST_F(HwFifo, FailedStringTransferIsReportedAndNotDelivered) {
  push(photons(256, 2));
  for (int16_t fifo_type : {6, 4, 3}) {
    SCOPED_TRACE(fifo_type);
    priv().fifo_type = fifo_type;
    priv().fifo_read_pos = 0;
    stop_at_write_pos();
    tpx::set_string_transfer(failing_transfer);
    Words buf(2000, 0xEEEE);
    uint32_t n = 2000;
    EXPECT_EQ(TPX_read_fifo(0, &n, buf.data()), tpx::kErrDma);
    EXPECT_EQ(tpx::tpx_error, tpx::kErrDma);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 0xEEEE);
    EXPECT_EQ(priv().fifo_read_pos, 0u);
    tpx::set_string_transfer(nullptr);
  }
}

TEST_F(HwFifo, RegisterFifoOfHalvesSwappedAndOf48BitRecords) {
  // type 3: high half first; an empty high half ends the read, overflow-only records merge
  priv().fifo_type = 3;
  auto port = std::make_shared<tpx_sim::FifoPort>(0x1000, 0x10000000);
  for (uint32_t r : {0x01234567u, 0xC0000001u, 0xC0000001u, 0x00ABCDEFu}) {
    port->push(static_cast<uint16_t>(r >> 16));
    port->push(static_cast<uint16_t>(r));
  }
  mod_.regs->set_read_port(10, port);
  EXPECT_EQ(drain(0, 1000), words32({0x01234567u, kOvfl | 2, 0x00ABCDEFu}));
  // type 2: an empty record has bit 15 of its first word; bit 15 of the second is cleared
  priv().fifo_type = 2;
  port = std::make_shared<tpx_sim::FifoPort>(0x8000, 0);
  for (uint16_t w : {0x0123, 0x8456, 0x789A, 0x2FFF, 0x0001, 0x0002}) port->push(w);
  mod_.regs->set_read_port(10, port);
  EXPECT_EQ(drain(0, 999), (Words{0x0123, 0x0456, 0x789A, 0x2FFF, 0x0001, 0x0002}));
  // the first record of a run is dropped whatever it holds
  tpx::run_clocks.discard_count[0] = 1;
  port = std::make_shared<tpx_sim::FifoPort>(0x8000, 0);
  for (uint16_t w : {0x0111, 0x0222, 0x0333, 0x0444, 0x0555, 0x0666}) port->push(w);
  mod_.regs->set_read_port(10, port);
  EXPECT_EQ(drain(0, 999), (Words{0x0444, 0x0555, 0x0666}));
}

// ---- EVT TDC FIFOs ----

class HwEvtFifo : public tpx_test::HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    mod_ = add(136, 0, 1, "E1", false, 0x0905);
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_NE(priv().mem_ptr, nullptr);
    priv().fifo_size = kFifoWords;
    const uint32_t las0 = mod_.bridge->reg(0x04) & ~1u;
    for (int t = 0; t < 2; ++t)
      fifo_[t] = std::make_unique<tpx_sim::MemoryFifo>(
          mod_.card, las0 + uint32_t(t) * 0x4000000u,
          static_cast<uint8_t*>(priv().mem_ptr) + size_t(t) * 0x4000000u, kFifoWords, 4);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  void push(int t, const std::vector<uint32_t>& w) {
    for (uint32_t x : w) fifo_[t]->push(x);
    mod_.tdc[static_cast<size_t>(t)]->set_ctrl(4, fifo_[t]->write_pos() * 4);
  }
  tpx_sim::VirtualModule mod_;
  std::array<std::unique_ptr<tpx_sim::MemoryFifo>, 2> fifo_;
};

TEST_F(HwEvtFifo, TdcFifosAreReadByDmaAndWrapAtTheirEnd) {
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);  // both TDCs
  const std::vector<uint32_t> a = photons(300, 11), b = photons(300, 12);
  fifo_[1]->set_write_pos(kFifoWords - 100);
  priv().fifo_read_pos2 = kFifoWords - 100;
  push(0, a);
  push(1, b);  // wraps after 100 words
  // 128 words held back on each TDC; TDC 2 reads up to the end of its area, then from its start
  Words buf(100000);
  uint32_t n = 100000;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  EXPECT_EQ(Words(buf.begin(), buf.begin() + n), words32(std::vector<uint32_t>(a.begin(), a.end() - 128)));
  n = 100000;
  ASSERT_EQ(TPX_read_fifo(8, &n, buf.data()), 0);
  EXPECT_EQ(Words(buf.begin(), buf.begin() + n), words32(std::vector<uint32_t>(b.begin(), b.end() - 128)));
  EXPECT_EQ(priv().fifo_read_pos, 172u);
  EXPECT_EQ(priv().fifo_read_pos2, 72u);
  // the last 128 words stay while the TDC runs and reports itself busy, then follow
  priv().running = 2;
  mod_.tdc[0]->set_ctrl(2, mod_.tdc[0]->ctrl(2) | 1);
  n = 100000;
  ASSERT_EQ(TPX_read_fifo(0, &n, buf.data()), 0);
  EXPECT_EQ(n, 0u);
  priv().running = 0;
  EXPECT_EQ(drain(0, 100000), words32(std::vector<uint32_t>(a.end() - 128, a.end())));
  EXPECT_EQ(drain(8, 100000), words32(std::vector<uint32_t>(b.end() - 128, b.end())));
  // a TDC that is not enabled gives nothing
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 2), 0);
  push(1, photons(400, 13));
  n = 100;
  ASSERT_EQ(TPX_read_fifo(8, &n, buf.data()), 0);
  EXPECT_EQ(n, 0u);
}

}  // namespace
