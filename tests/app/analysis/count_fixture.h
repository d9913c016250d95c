// Test support for the counting calculators (FIDA, FILDA, MCS): slots fed with micro times,
// interval times given in ticks, replay logs, and references worked out from the absolute
// photon times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/display/trace_display.h"
#include "app/measure/memory_config.h"
#include "app/shell/app_attr.h"
#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {

using Adcs = std::vector<uint16_t>;

// Ticks of one millisecond at clock 500 and 0.1 ns.
inline constexpr double kTicksPerMs = 20000.0;
inline constexpr uint32_t kCountClock = 500;

// The interval time in ms of `w` ticks: exact for a rounding derivation, a quarter tick above
// for a truncating one.
inline float ms_of(uint64_t w, bool rounded) {
  return float((double(w) + (rounded ? 0.0 : 0.25)) / kTicksPerMs);
}

// Absolute times of a stream (64 bits).
inline std::vector<uint64_t> abs_times(const Dists& d) {
  std::vector<uint64_t> t(d.size());
  uint64_t acc = 0;
  for (size_t i = 0; i < d.size(); ++i) t[i] = acc += d[i];
  return t;
}

// The intervals of width w as the walk cuts them: photon j belongs to interval
// floor(T[j-1] / w) (T[-1] = 0), and `closed` intervals are complete after the last photon.
struct IntervalRef {
  std::vector<uint32_t> count;    // photons per interval
  std::vector<uint64_t> adc_sum;  // sum of their micro times
  uint64_t closed = 0;
  uint64_t acc = 0;               // ticks in the open interval
};
inline IntervalRef intervals_of(const Dists& d, const Adcs& adc, uint64_t w) {
  IntervalRef r;
  const auto t = abs_times(d);
  uint64_t k = 0;
  for (size_t j = 0; j < d.size(); ++j) {
    k = (j == 0 ? 0 : t[j - 1]) / w;
    if (r.count.size() <= k) {
      r.count.resize(k + 1, 0);
      r.adc_sum.resize(k + 1, 0);
    }
    ++r.count[k];
    if (!adc.empty()) r.adc_sum[k] += adc[j];
  }
  if (!d.empty()) {
    r.closed = t.back() >= (k + 1) * w ? k + 1 : k;
    r.acc = t.back() - r.closed * w;
  }
  return r;
}

inline std::vector<uint16_t> random_adcs(uint64_t seed, size_t n, uint16_t top) {
  std::mt19937_64 rng(seed);
  std::vector<uint16_t> a(n);
  for (auto& x : a) x = uint16_t(rng() % top);
  return a;
}

class CountFixture : public FcsFixture {
 protected:
  CountFixture() {
    tpxm::max_yval.fill(0.0);
    tpxm::calculate_ymax = 0;
    saved_block_length_ = tpxm::block_length;
  }
  ~CountFixture() override {
    tpxm::max_yval.fill(0.0);
    tpxm::calculate_ymax = 0;
    tpxm::block_length = saved_block_length_;
  }

  // Slot `slot` at clock 500 (20000 ticks per ms) with `nchan` used channels.
  tpxm::fcs_module_state& count_slot(int slot, int nchan = 4, uint32_t clock = kCountClock) {
    return make_slot(slot, clock, 0.1f, nchan);
  }

  // Appends distances and micro times from..to-1 to channel ch of slot `slot`.
  void feed_adc(int slot, int ch, const Dists& d, const Adcs& adc, size_t from, size_t to) {
    tpxm::chan_list_rec& r = rec(slot, ch);
    for (size_t k = from; k < to; ++k)
      ASSERT_EQ(tpxm::append_list_entry(slot, ch, &r, 1, 1, false, d[k], 0, adc[k]), 0);
  }
  void feed_adc(int slot, int ch, const Dists& d, const Adcs& adc) {
    feed_adc(slot, ch, d, adc, 0, d.size());
  }

  // A replay log of these records opened for slot `slot`.
  void open_replay(int slot, std::initializer_list<tpxm::func_log_rec> recs) {
    std::vector<unsigned char> bytes;
    for (const tpxm::func_log_rec& r : recs) {
      unsigned char b[tpxm::kLogRecordBytes];
      tpxm::encode_func_log_rec(r, b);
      bytes.insert(bytes.end(), b, b + tpxm::kLogRecordBytes);
    }
    const std::string path = dir.path() + "/func" + std::to_string(slot) + ".log";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    tpxm::replay_log_file[size_t(slot)] = tpxm::OpenLargeFile(path.c_str(), 1, 0);
    ASSERT_GT(tpxm::replay_log_file[size_t(slot)], 0);
  }

 private:
  int32_t saved_block_length_ = 0;
};

}  // namespace tpxm_test
