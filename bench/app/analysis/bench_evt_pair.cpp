// The TDC-pair decoding of EVT image runs: a raster scan with pixel clocks on the first TDC and
// Poisson photons on both TDCs, in normal words, decoded by the pair routine into the channel
// lists, beside a straightforward decoder that walks the two streams one after the other
// (no merge by time) and appends the same kind of entries to the same lists. The routine's
// lists are checked once against the oracle on a prefix of the scan. Counters: records per
// second and list bytes appended per photon.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/evt_tdc_pair.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/evt_pair_scenario.h"

namespace {

using namespace tpxm;
namespace ep = evt_pair_test;

constexpr size_t kRecords = 4000000;  // both streams together
constexpr size_t kPrefixEvents = 20000;
constexpr int kImgX = 256, kImgY = 256;
constexpr uint64_t kPixelTicks = 400, kLineLead = 2000, kFrameLead = 1000;

// The scan's events: per frame a frame clock, per line a line clock and kImgX pixel clocks;
// photons on channels 3 (clock TDC) and 10, 11 (the other TDC) at a mean spacing of 90 ticks.
ep::Scenario scan(size_t records) {
  ep::Scenario s;
  s.name = "bench";
  s.img_x = kImgX;
  s.img_y = kImgY;
  std::mt19937_64 rng(7);
  std::exponential_distribution<double> gap(1.0 / 90.0);
  const uint64_t line_ticks = kLineLead + kPixelTicks * kImgX;
  const uint64_t frame_ticks = kFrameLead + line_ticks * kImgY;
  double t = 100;
  for (uint64_t f0 = 100; s.ev.size() < records; f0 += frame_ticks) {
    s.ev.push_back({0, f0});
    for (int l = 0; l < kImgY; ++l) {
      const uint64_t l0 = f0 + kFrameLead + uint64_t(l) * line_ticks;
      s.ev.push_back({1, l0});
      for (int p = 0; p < kImgX; ++p) s.ev.push_back({2, l0 + kPixelTicks * uint64_t(p + 1)});
    }
    for (;;) {
      t += gap(rng);
      const uint64_t tt = static_cast<uint64_t>(t) * 2 + 1;  // odd: never at a clock
      if (tt >= f0 + frame_ticks) break;
      s.ev.push_back({rng() % 3 == 0 ? 3 : 10 + int(rng() & 1), tt});
    }
  }
  return s;
}

struct Data {
  ep::Scenario prefix;
  ep::Streams prefix_streams;
  std::vector<uint16_t> buf[2];  // the photon buffers of slots 0 and 4
  size_t records[2] = {0, 0};
  Data() {
    ep::Scenario s = scan(kRecords);
    prefix = s;
    prefix.ev.clear();
    const uint64_t cut = s.ev[kPrefixEvents].t;
    for (const ep::Ev& e : s.ev)
      if (e.t < cut) prefix.ev.push_back(e);
    prefix_streams = ep::generate(prefix);
    const ep::Streams st = ep::generate(s);
    for (int k = 0; k < 2; ++k) {
      records[k] = st.rec[k].size();
      buf[k].resize(records[k] * 2 + 4);
      for (size_t i = 0; i < records[k]; ++i) {
        buf[k][2 * i] = uint16_t(st.rec[k][i].word);
        buf[k][2 * i + 1] = uint16_t(st.rec[k][i].word >> 16);
      }
    }
  }
};
Data& data() {
  static Data d;
  return d;
}

// Module 0 as an EVT module in an image run with pixel clocks, lists in memory.
void open_module() {
  max_fifo_rchan = 20;
  evt_module = 121;
  fifo_image_mode = 1;
  words_per_frame = 2;
  max_ph_read = 64000;
  tpx_state = 0x80;
  no_diff_lists_files = 1;
  evt_dither_active = 1;
  ov_base = ep::kOv;
  img_x = kImgX;
  img_y = kImgY;
  img_clk_ch[0] = {0, 1, 2};
  fcs_module_state& sm = FCSmod[0];
  if (sm.chan == nullptr) {
    sm.chan = static_cast<chan_list_rec*>(std::calloc(24, sizeof(chan_list_rec)));
    for (int c = 0; c < 24; ++c) sm.chan[c].low_water = kLowWaterUnset;
    (void)init_portions(&sm);
  }
  sm.mt_clock = 82305;
  sm.time_unit = 1e-15;
  sm.ovfl_period = 0.0004096;
  sm.img_flags = 1;
  sm.img_line_div = 1;
  sm.img_pixels_per_line = 1;
  sm.pixel_clk_chan = 2;
  sm.msc_ref_chan = sm.tcspc_ref_chan = 19;
  FCSmod[4].mt_clock = 82305;
  FCSmod[4].time_unit = 1e-15;
  FCSmod[4].ovfl_period = 0.0004096;
}

// Back to the start of a run over `w0`, `w1` (records n0, n1), keeping the lists' memory.
void restart(std::vector<uint16_t>* w0, size_t n0, std::vector<uint16_t>* w1, size_t n1) {
  fcs_module_state& sm = FCSmod[0];
  for (int c = 0; c < 20; ++c) {
    chan_list_rec& r = sm.chan[c];
    r.list_cnt = r.photon_cnt = r.list_base = 0;
    r.long_dist_cnt = 0;
    r.last_phot = phot_stamp{};
    for (int k = 0; k <= sm.portion_idx; ++k) r.portions[k] = chan_portion_rec{};
  }
  sm.portion_idx = 0;
  sm.img_state = sm.in_frame = 0;
  sm.on_clock_tdc = 1;
  sm.img_frame_cnt = sm.img_line_cnt = sm.img_pixel_cnt = sm.pixel_x = sm.line_y = 0;
  sm.evt_stamp1 = sm.evt_stamp2 = sm.marker_stamp = phot_stamp{};
  const std::vector<uint16_t>* w[2] = {w0, w1};
  const size_t n[2] = {n0, n1};
  for (int k = 0; k < 2; ++k) {
    fcs_module_state& st = FCSmod[k * 4];
    st.evt_tdc_pair = 0;
    st.held_chan = k == 0 ? 0 : kEvtHeldNone;
    st.rec_read.store(n[k]);
    st.rec_analysed.store(0);
    st.rec_buf_start.store(0);
    st.buf_offset.store(0);
    phot[size_t(k * 4)] = phot_stamp{};
    phot_buf[size_t(k * 4)] = const_cast<uint16_t*>(w[k]->data());
    fifo_empty[size_t(k * 4)] = 0;
  }
  phot_buf_size = uint32_t(std::max(w0->size(), w1->size()) * 2);
  tpx_state = 0x80;
}

void decode_pair() {
  while (analyze_evt_tdc_pair(0) > 0) {
  }
  fifo_empty[0] = fifo_empty[4] = 1;
  tpx_state = 0;
  while (analyze_evt_tdc_pair(0) > 0) {
  }
}

bool prefix_matches() {
  Data& d = data();
  std::vector<uint16_t> w[2];
  for (int k = 0; k < 2; ++k) {
    for (const ep::Rec& r : d.prefix_streams.rec[k]) {
      w[k].push_back(uint16_t(r.word));
      w[k].push_back(uint16_t(r.word >> 16));
    }
    w[k].resize(w[k].size() + 4);
  }
  restart(&w[0], d.prefix_streams.rec[0].size(), &w[1], d.prefix_streams.rec[1].size());
  decode_pair();
  const ep::Lists want = ep::oracle(d.prefix, d.prefix_streams);
  for (int c : {3, 10, 11}) {
    const chan_list_rec& r = FCSmod[0].chan[c];
    const auto it = want.find(c);
    if (it == want.end() || it->second.size() != r.list_cnt) return false;
    for (uint32_t k = 0; k < r.list_cnt; ++k)
      if (entry_distance(&r, k, r.diff_list[2 * k]) != it->second[k].first ||
          r.diff_list[2 * k + 1] != it->second[k].second)
        return false;
  }
  return true;
}

// The baseline: each stream by itself, photons appended with the position of the clock TDC's
// latest pixel (no merge by time, no hand-over).
void decode_plain() {
  Data& d = data();
  fcs_module_state& sm = FCSmod[0];
  int line = 0, pixel = 0;
  for (int k = 0; k < 2; ++k) {
    const uint16_t* p = d.buf[k].data();
    uint32_t ovfl = 0;
    for (size_t i = 0; i < d.records[k]; ++i) {
      const uint32_t w = uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 16;
      if ((w >> 30) == 1) {
        ovfl = w & 0x3FFFFFFF;
        continue;
      }
      if ((w >> 30) != 0) continue;
      const int c = int((w >> 24) & 0x1F) - 1;
      if (c < 0 || c >= 20) continue;
      phot_stamp s{};
      s.ovfl_cnt = ovfl;
      s.mtime = w & 0xFFFFFF;
      if (k == 0 && c == 1) {
        ++line;
        pixel = 0;
        continue;
      }
      if (k == 0 && c == 2) {
        ++pixel;
        continue;
      }
      if (k == 0 && c == 0) {
        line = pixel = 0;
        continue;
      }
      chan_list_rec& r = sm.chan[c];
      const uint64_t dist = uint64_t(s.ovfl_cnt - r.last_phot.ovfl_cnt) * ov_base + s.mtime -
                            r.last_phot.mtime;
      r.last_phot = s;
      (void)append_list_entry(0, c, &r, 0, 2, true, dist, uint32_t(line) << 16 | uint32_t(pixel),
                              0);
    }
  }
}

void counters(benchmark::State& state) {
  const Data& d = data();
  uint64_t photons = 0, bytes = 0;
  for (int c : {3, 10, 11}) {
    photons += FCSmod[0].chan[c].photon_cnt;
    bytes += uint64_t(FCSmod[0].chan[c].photon_cnt) * FCSmod[0].chan[c].list_words * 4;
  }
  state.counters["records"] = benchmark::Counter(
      double(d.records[0] + d.records[1]) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_photon"] =
      photons == 0 ? 0.0 : double(bytes) / double(photons);
}

void BM_plain_decode(benchmark::State& state) {
  Data& d = data();
  open_module();
  for (auto _ : state) {
    restart(&d.buf[0], d.records[0], &d.buf[1], d.records[1]);
    decode_plain();
  }
  counters(state);
}

void BM_pair_decode(benchmark::State& state) {
  Data& d = data();
  open_module();
  if (!prefix_matches()) {
    state.SkipWithError("the lists differ from the oracle's");
    return;
  }
  for (auto _ : state) {
    restart(&d.buf[0], d.records[0], &d.buf[1], d.records[1]);
    decode_pair();
  }
  counters(state);
}

BENCHMARK(BM_plain_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pair_decode)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
