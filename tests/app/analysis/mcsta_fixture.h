// Test support for the MCS-TA calculators: slot 0 with photon channel 0 and the trigger marker
// channel max_fifo_rchan + 0, lists fed from absolute times, and a brute-force oracle that
// bins every photon against the absolute trigger times by the sweep rule or the periodic rule.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {

struct McstaGeometry {
  int64_t sweep = 100;  // W in ticks
  uint64_t width = 10;  // ticks per bin
  int32_t bins = 16;
  int64_t offset = 0;   // ticks (its sign is ignored)
  double frac = 0.0;    // >= 0 delays the triggers, < 0 the photons
};

// One photon: its absolute time and image position word.
struct McstaPhoton {
  int64_t t;
  uint32_t pos = 0;
};

// The photons the oracle counts, with their bins.
struct OracleCount {
  size_t photon;
  uint64_t bin;
};

// Photons counted against the sweep starts chosen from the (delayed) trigger times: a photon
// counts in bin (p - start) / width of the latest start at or before it when that is below W
// and the bin below `bins`. Photons before the first trigger or at or after the last one are
// not counted (the walk waits for a later trigger to decide them).
inline std::vector<OracleCount> oracle_counts(
    const std::vector<McstaPhoton>& ph, const std::vector<int64_t>& tr, const McstaGeometry& g,
    std::vector<int64_t> (*starts_of)(const std::vector<int64_t>& t, int64_t sweep)) {
  std::vector<OracleCount> out;
  if (tr.empty()) return out;
  const int64_t off = g.offset < 0 ? -g.offset : g.offset;
  std::vector<int64_t> t = tr;
  if (g.frac >= 0)
    for (auto& x : t) x += off;
  const std::vector<int64_t> starts = starts_of(t, g.sweep);
  for (size_t q = 0; q < ph.size(); ++q) {
    const int64_t p = ph[q].t + (g.frac < 0 ? off : 0);
    if (p < t[0] || p >= t.back()) continue;
    const auto it = std::upper_bound(starts.begin(), starts.end(), p);
    const int64_t d = p - *(it - 1);
    if (d >= g.sweep) continue;
    const uint64_t bin = uint64_t(d) / g.width;
    if (bin < uint64_t(g.bins)) out.push_back({q, bin});
  }
  return out;
}

// The sweep rule: the first trigger opens a sweep of W ticks, the next sweep opens at the
// first trigger at or after the end of the current one.
inline std::vector<OracleCount> oracle_sweep(const std::vector<McstaPhoton>& ph,
                                             const std::vector<int64_t>& tr,
                                             const McstaGeometry& g) {
  return oracle_counts(ph, tr, g, [](const std::vector<int64_t>& t, int64_t sweep) {
    std::vector<int64_t> starts{t[0]};
    for (size_t k = 1; k < t.size(); ++k)
      if (t[k] >= starts.back() + sweep) starts.push_back(t[k]);
    return starts;
  });
}

// The periodic rule: every trigger restarts the time axis.
inline std::vector<OracleCount> oracle_periodic(const std::vector<McstaPhoton>& ph,
                                                const std::vector<int64_t>& tr,
                                                const McstaGeometry& g) {
  return oracle_counts(ph, tr, g, [](const std::vector<int64_t>& t, int64_t) { return t; });
}

inline std::vector<uint32_t> oracle_hist(const std::vector<OracleCount>& c) {
  std::vector<uint32_t> h(tpxm::kMcstaHistBins, 0);
  for (const auto& x : c)
    if (x.bin < h.size()) ++h[x.bin];
  return h;
}

// The image the counts make: cell (line * max_x + pixel) * bins + bin, capped at 65535.
inline std::vector<uint16_t> oracle_image(const std::vector<OracleCount>& c,
                                          const std::vector<McstaPhoton>& ph, int max_x,
                                          int max_y, int bins, std::vector<uint16_t> start) {
  for (const auto& x : c) {
    const uint32_t pos = ph[x.photon].pos;
    if (pos == 0xFFFFFFFFu) continue;
    const uint32_t y = pos >> 16, px = pos & 0xFFFF;
    if (y >= uint32_t(max_y) || px >= uint32_t(max_x)) continue;
    const uint64_t idx = (uint64_t(y) * uint64_t(max_x) + px) * uint64_t(bins) + x.bin;
    if (idx < start.size() && start[idx] != 0xFFFF) ++start[idx];
  }
  return start;
}

// A seeded scenario: photons and triggers at random times, ended by a trigger beyond them all.
struct McstaStream {
  std::vector<McstaPhoton> ph;
  std::vector<int64_t> tr;
};
inline McstaStream random_stream(uint64_t seed, size_t photons, int64_t mean_gap,
                                 int64_t trigger_gap, bool periodic, int max_x, int max_y) {
  std::mt19937_64 rng(seed);
  McstaStream s;
  int64_t t = 0;
  for (size_t k = 0; k < photons; ++k) {
    t += int64_t(rng() % uint64_t(2 * mean_gap + 1));
    uint32_t pos = uint32_t(rng() % uint64_t(max_y + 1)) << 16 | uint32_t(rng() % uint64_t(max_x + 1));
    if (rng() % 17 == 0) pos = 0xFFFFFFFFu;
    s.ph.push_back({t, pos});
  }
  int64_t r = int64_t(rng() % uint64_t(trigger_gap)) + 1;
  while (r <= t) {
    s.tr.push_back(r);
    r += periodic ? trigger_gap : int64_t(rng() % uint64_t(2 * trigger_gap)) + 1;
  }
  s.tr.push_back(t + 100000);
  return s;
}

class McstaFixture : public FcsFixture {
 protected:
  static constexpr int kPhot = 0;
  int trig_ = 0;

  McstaFixture() {
    st_ = &make_slot(0, 1, 0.001f, 1);
    trig_ = tpxm::max_fifo_rchan;
    st_->mcsta_ref_chan = trig_;
  }
  ~McstaFixture() override {
    tpxm::mcsta_reset();
    tpxm::fifo_image_mode = 0;
    tpxm::max_imgx = tpxm::max_imgy = 0;
  }

  void set_geometry(const McstaGeometry& g) {
    g_ = g;
    st_->mcsta_points = g.bins;
    st_->mcsta_period = g.width;
    st_->mcsta_ticks = uint64_t(g.sweep);
    st_->mcsta_ticks2 = uint64_t(g.offset);
    st_->mcsta_width = g.frac;
  }
  // FIFO image run with an image of max_x x max_y pixels.
  void set_image(int max_x, int max_y) {
    tpxm::fifo_image_mode = 1;
    tpxm::max_imgx = max_x;
    tpxm::max_imgy = max_y;
    st_->mimg_size = 0;
  }

  // Appends photons [from, to) (their distances from photon from - 1) and triggers likewise.
  void feed_photons(const std::vector<McstaPhoton>& ph, size_t from, size_t to) {
    tpxm::chan_list_rec& r = rec(0, kPhot);
    const int words = tpxm::fifo_image_mode != 0 ? 2 : 1;
    for (size_t k = from; k < to; ++k) {
      const int64_t prev = k == 0 ? 0 : ph[k - 1].t;
      ASSERT_EQ(tpxm::append_list_entry(0, kPhot, &r, 0, words, false, uint64_t(ph[k].t - prev),
                                        ph[k].pos, 0),
                0);
    }
  }
  void feed_triggers(const std::vector<int64_t>& tr, size_t from, size_t to) {
    tpxm::chan_list_rec& r = rec(0, trig_);
    for (size_t k = from; k < to; ++k) {
      const int64_t prev = k == 0 ? 0 : tr[k - 1];
      ASSERT_EQ(tpxm::append_list_entry(0, trig_, &r, 0, 1, false, uint64_t(tr[k] - prev), 0, 0),
                0);
    }
  }
  // Empty lists and no histogram or image: the channel as a run starts it.
  void fresh_lists() {
    tpxm::mcsta_reset();
    tpxm::free_chan_buffers(st_, &rec(0, kPhot));
    tpxm::free_chan_buffers(st_, &rec(0, trig_));
    rec(0, kPhot) = {};
    rec(0, trig_) = {};
    rec(0, kPhot).low_water = rec(0, trig_).low_water = tpxm::kLowWaterUnset;
  }
  void feed_all(const McstaStream& s) {
    feed_photons(s.ph, 0, s.ph.size());
    feed_triggers(s.tr, 0, s.tr.size());
  }

  int sweep(int from_file = 0) { return tpxm::calculate_mcsta(st_, 0, 0, from_file, 0); }
  int periodic(int from_file = 0) { return tpxm::calculate_mcsta_img(st_, 0, 0, from_file, 0); }

  std::vector<uint32_t> hist() const {
    const uint32_t* h = tpxm::FCSmod[0].chan[kPhot].mcsta_hist;
    if (h == nullptr) return {};
    return {h, h + tpxm::kMcstaHistBins};
  }
  std::vector<uint16_t>& image() {
    auto& set = tpxm::mcs_img_buffer[0];
    if (set.empty()) set.resize(1);
    return set[0];
  }

  McstaGeometry g_;
  tpxm::fcs_module_state* st_ = nullptr;
};

}  // namespace tpxm_test
