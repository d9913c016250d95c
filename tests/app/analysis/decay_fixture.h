// Test support for the EVT decay curves: slot 0 with a photon channel and a reference channel,
// a display buffer for their curves, the TAC range and offset set in ticks, and brute-force
// references that time each photon against the reference times directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "app/analysis/decay_calc.h"
#include "app/display/traces.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/fcs_fixture.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {

// What the references need of the calculation.
struct DecayGeometry {
  int64_t rt = 100;   // TAC range in ticks
  uint64_t bt = 10;   // bin width in ticks
  uint64_t bins = 10;
  int64_t off = 0;    // offset in ticks (photons for TCSPC, references for the multiscaler)
  bool multi = false;
};

// Absolute times of a list of distances, shifted by `shift`.
inline std::vector<int64_t> abs_times(const Dists& d, size_t n, int64_t shift) {
  std::vector<int64_t> t(std::min(n, d.size()));
  int64_t acc = shift;
  for (size_t i = 0; i < t.size(); ++i) t[i] = acc += int64_t(d[i]);
  return t;
}

// Distances of absolute times (sorted).
inline Dists dists_of(const std::vector<int64_t>& t) {
  Dists d;
  int64_t last = 0;
  for (int64_t x : t) {
    d.push_back(uint64_t(x - last));
    last = x;
  }
  return d;
}

// TCSPC in reversed start-stop: each photon against the first reference event at or after it
// that follows the current one (time 0 is the current one before the first photon).
inline std::vector<uint32_t> brute_tcspc(const std::vector<int64_t>& ph,
                                         const std::vector<int64_t>& ref, const DecayGeometry& g) {
  std::vector<uint32_t> h(g.bins, 0);
  std::vector<int64_t> r{0};
  r.insert(r.end(), ref.begin(), ref.end());
  size_t k = 0;
  auto count = [&](int64_t dist) {
    if (dist < 0 || dist > g.rt) return;
    const uint64_t t = uint64_t(g.rt - dist) / g.bt;
    if (t < g.bins) ++h[t];
  };
  for (int64_t p : ph) {
    if (p < r[k]) {
      if (g.multi) count(r[k] - p);
      continue;
    }
    const auto it = std::lower_bound(r.begin() + long(k) + 1, r.end(), p);
    if (it == r.end()) break;
    k = size_t(it - r.begin());
    count(r[k] - p);
  }
  return h;
}

// The multiscaler: a reference event outside a sweep starts a sweep of rt ticks; photons in a
// sweep are binned by their time since its start; photons before the first reference event and
// between sweeps are left out.
// The multiscaler over whole lists, from the sweeps themselves: a reference event at or after
// the end of the running sweep starts one of rt ticks, and each photon inside a sweep counts at
// its time since the sweep's start.
inline std::vector<uint32_t> whole_msc(const std::vector<int64_t>& ph,
                                       const std::vector<int64_t>& ref, const DecayGeometry& g) {
  std::vector<uint32_t> h(g.bins, 0);
  std::vector<int64_t> starts;
  for (int64_t r : ref)
    if (starts.empty() || r >= starts.back() + g.rt) starts.push_back(r);
  for (int64_t p : ph) {
    const auto it = std::upper_bound(starts.begin(), starts.end(), p);
    if (it == starts.begin()) continue;  // before the first sweep
    const int64_t since = p - *(it - 1);
    if (since >= g.rt) continue;  // between sweeps
    const uint64_t t = uint64_t(since) / g.bt;
    if (t < g.bins) ++h[t];
  }
  return h;
}

// The multiscaler while the run goes on: the walk waits at the last reference event for the
// next one.
inline std::vector<uint32_t> brute_msc(const std::vector<int64_t>& ph,
                                       const std::vector<int64_t>& ref, const DecayGeometry& g) {
  std::vector<uint32_t> h(g.bins, 0);
  if (ref.empty()) return h;
  size_t q = 0;
  while (q < ph.size() && ph[q] < ref[0]) ++q;
  int64_t s = ref[0];
  size_t k = 1;
  bool in_sweep = true;
  for (; q < ph.size(); ++q) {
    const int64_t p = ph[q];
    for (;;) {
      if (in_sweep) {
        if (p - s < g.rt) {
          const uint64_t t = uint64_t(p - s) / g.bt;
          if (t < g.bins) ++h[t];
          while (k < ref.size() && ref[k] < p) ++k;
          if (k >= ref.size()) return h;  // the walk waits for the next reference event
          break;
        }
        while (k < ref.size() && ref[k] < s + g.rt) ++k;
        in_sweep = false;
      }
      if (k >= ref.size()) return h;
      if (p < ref[k]) break;
      s = ref[k++];
      in_sweep = true;
    }
  }
  return h;
}

class DecayFixture : public FcsFixture {
 protected:
  static constexpr int kPhot = 0;  // routing channels of the photons and the references
  static constexpr int kRef = 1;

  DecayFixture() {
    tpxm::parameter_tables_reset();
    tpxm::parameter_sets_reset();
    create_program_parameter_sets();
    reset_display_calls();
    tpxm::block_length = 10;
    disp_.assign(size_t(tpxm::max_fifo_rchan) * (kMaxBins + 2), 0);
    tpxm::fifo_disp_buffer[0] = disp_.data();
    tpxm::disp_buf_size = uint32_t(disp_.size() * sizeof(uint32_t));
    st_ = &make_slot(0, 1, 0.001f, 4);
  }
  ~DecayFixture() override {
    tpxm::fifo_disp_buffer[0] = nullptr;
    tpxm::disp_buf_size = 0;
    std::vector<uint16_t>().swap(tpxm::tpx_buf[0]);
    tpxm::evt_inp_frame.fill(-1);
    tpxm::memory_config_reset();
    tpxm::system_setter_reset();
    tpxm::traces_reset();
    tpxm::stop_info_reset();
    tpxm::meas_info_index_reset();
    tpxm::parameter_tables_reset();
    tpxm::parameter_sets_reset();
    reset_display_calls();
  }

  // The TAC range and offset in ticks, as the last call derived them from the parameters.
  void set_geometry(const DecayGeometry& g) {
    tpxm::block_length = int32_t(g.bins);
    st_->decay_range = double(tpxm::read_parameter(tpxm::syst_params, tpxm::SP_TAC_R).f);
    st_->decay_width =
        double(tpxm::read_parameter(tpxm::syst_params, tpxm::SP_TAC_OF).f) * 0.01;
    st_->decay_ticks = uint64_t(g.rt);
    st_->decay_ticks2 = uint64_t(g.off);
    st_->decay_period = g.bt;
    tpxm::multi_photon = g.multi ? 0x1000 : 0;
  }
  static void set_sys(int16_t id, float v) {
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, value_of(v)), 0) << id;
  }

  // Appends photon entries of two words (distance, pixel word) to channel ch.
  void feed_pixels(int ch, const Dists& d, const std::vector<uint32_t>& pix) {
    tpxm::chan_list_rec& r = rec(0, ch);
    for (size_t k = 0; k < d.size(); ++k)
      ASSERT_EQ(tpxm::append_list_entry(0, ch, &r, 0, 2, false, d[k], pix[k], 0), 0);
  }

  // The curve of channel ch in the display buffer.
  std::vector<uint32_t> curve_of(int ch) const {
    const size_t first = 1 + size_t(ch) * (size_t(tpxm::block_length) + 2);
    return {disp_.begin() + long(first), disp_.begin() + long(first) + tpxm::block_length};
  }
  uint32_t* curve_ptr(int ch) {
    return disp_.data() + 1 + size_t(ch) * (size_t(tpxm::block_length) + 2);
  }
  // The display's side while another thread calculates: sums the first `bins` words of channel
  // ch's curve with relaxed loads until `done`; the sum only grows.
  void watch_curve(int ch, uint64_t bins, const std::atomic<bool>& done) {
    uint32_t* curve = curve_ptr(ch);
    uint32_t seen = 0;
    while (!done.load()) {
      uint32_t sum = 0;
      for (uint64_t t = 0; t < bins; ++t)
        sum += std::atomic_ref<uint32_t>(curve[t]).load(std::memory_order_relaxed);
      EXPECT_GE(sum, seen);
      seen = sum;
      std::this_thread::yield();
    }
  }

  static constexpr size_t kMaxBins = 1024;
  std::vector<uint32_t> disp_;
  tpxm::fcs_module_state* st_ = nullptr;
};

// The EVT decay of a FIFO image run: photon channel 0 of an EVT module images into frame 1
// (of three in the module's data buffer) of 4 x 2 pixels of 10 time bins.
class DecayImageFixture : public DecayFixture {
 protected:
  static constexpr uint32_t kFrameCells = 2 * 4 * 10;

  DecayImageFixture() {
    tpxm::fifo_image_mode = 1;
    tpxm::evt_module = 136;
    st_->tcspc_ref_chan = kRef;
    tpxm::img_x = 4;
    tpxm::img_y = 2;
    tpxm::max_imgx = 4;
    tpxm::frame_length = int32_t(kFrameCells);
    tpxm::evt_inp_frame[kPhot] = 1;
    tpxm::tpx_buf[0].assign(3 * kFrameCells, 0);
    set_geometry({.rt = 100, .bt = 10, .bins = 10});
  }
  ~DecayImageFixture() override {
    tpxm::fifo_image_mode = 0;
    tpxm::evt_module = 0;
    tpxm::img_x = tpxm::img_y = tpxm::max_imgx = 0;
    tpxm::frame_length = 0;
  }

  // 20000 photons at random pixels (from `seed`) and a reference event every 100 ticks.
  void feed_random_image(uint64_t seed) {
    std::mt19937_64 rng(seed);
    Dists dp;
    std::vector<uint32_t> pix;
    for (int k = 0; k < 20000; ++k) {
      dp.push_back(1 + rng() % 20);
      pix.push_back(uint32_t(rng() % 2) << 16 | uint32_t(rng() % 4));
    }
    feed_pixels(kPhot, dp, pix);
    uint64_t span = 0;
    for (uint64_t d : dp) span += d;
    feed(0, kRef, Dists(span / 100 + 2, 100));
  }
  // The frame the photons image into.
  std::vector<uint16_t> frame() const {
    const auto& buf = tpxm::tpx_buf[0];
    return {buf.begin() + kFrameCells, buf.begin() + 2 * kFrameCells};
  }
};

}  // namespace tpxm_test
