// Seeded photon streams of the FCS correlations and the multi-tau reference binning from
// absolute photon times; shared by the correlation tests and benchmarks, so free of any test
// framework.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "app/analysis/fcs_multitau.h"

namespace tpxm_test {

using Dists = std::vector<uint64_t>;

// Distances of a Poisson stream: exponential gaps of `mean` ticks, truncated (0 = same tick).
inline Dists poisson_stream(uint64_t seed, size_t n, double mean) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gap(1.0 / mean);
  Dists d(n);
  double t = 0.0;
  uint64_t last = 0;
  for (auto& x : d) {
    t += gap(rng);
    const auto now = static_cast<uint64_t>(t);
    x = now - last;
    last = now;
  }
  return d;
}

// A two-state (telegraph) stream: photon rates `hi` and `lo` per tick, switching between the two
// states at `k` per tick each way. Its correlation decays with 2k per tick.
inline Dists telegraph_stream(uint64_t seed, size_t n, double hi, double lo, double k) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> dwell(k);
  Dists d;
  d.reserve(n);
  double t = 0.0;
  bool on = true;
  uint64_t last = 0;
  while (d.size() < n) {
    const double end = t + dwell(rng);
    std::exponential_distribution<double> gap(on ? hi : lo);
    for (double p = t + gap(rng); p < end && d.size() < n; p += gap(rng)) {
      const auto now = static_cast<uint64_t>(p);
      d.push_back(now - last);
      last = now;
    }
    t = end;
    on = !on;
  }
  return d;
}

// A Poisson stream seen by two slots of clocks `clock_a` and `clock_b` (in time units), B `delay`
// time units after A: each photon's time taken in whole ticks of each clock, as two modules stamp
// it. `mean` is the mean distance in time units.
inline std::pair<Dists, Dists> delayed_copy(uint64_t seed, size_t n, double mean, uint64_t delay,
                                            uint32_t clock_a, uint32_t clock_b) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gap(1.0 / mean);
  Dists a(n), b(n);
  double t = 0.0;
  uint64_t last_a = 0, last_b = 0;
  for (size_t k = 0; k < n; ++k) {
    t += gap(rng);
    const auto units = static_cast<uint64_t>(t);
    const uint64_t ta = units / clock_a, tb = (units + delay) / clock_b;
    a[k] = ta - last_a;
    b[k] = tb - last_b;
    last_a = ta;
    last_b = tb;
  }
  return {a, b};
}

// A time in the partner's ticks: times `rho`, a fraction of one half or less rounded down.
inline uint64_t scaled(uint64_t t, double rho) {
  const double v = double(t) * rho;
  const double f = std::floor(v);
  return uint64_t(v - f <= 0.5 ? f : std::ceil(v));
}

// Absolute times of a stream, each converted with `rho` from the sum of the distances before it.
inline std::vector<uint64_t> times_of(const Dists& d, size_t n, double rho = 1.0) {
  std::vector<uint64_t> t(n);
  uint64_t acc = 0;
  for (size_t i = 0; i < n; ++i) {
    acc += d[i];
    t[i] = rho == 1.0 ? acc : scaled(acc, rho);
  }
  return t;
}

using Bins = std::vector<std::pair<uint64_t, uint64_t>>;  // bin index, photon count

// Bins of width w of the times t[from..], counted from `origin`.
inline Bins bins_of(const std::vector<uint64_t>& t, size_t from, uint64_t origin, uint64_t w) {
  Bins out;
  for (size_t k = from; k < t.size(); ++k) {
    const uint64_t b = (t[k] - origin) / w;
    if (!out.empty() && out.back().first == b) {
      ++out.back().second;
    } else {
      out.emplace_back(b, 1);
    }
  }
  return out;
}

// For every start bin of `a` up to bin `last`, the bins of `b` (low, limit] bins later.
inline void add_bin_pairs(const Bins& a, uint64_t last, const Bins& b,
                          const tpxm::mtau_cascade& c, std::vector<double>& h) {
  size_t j0 = 0;
  for (const auto& [ai, wa] : a) {
    if (ai > last) break;
    while (j0 < b.size() && b[j0].first <= ai + uint64_t(c.low)) ++j0;
    for (size_t j = j0; j < b.size() && b[j].first <= ai + uint64_t(c.limit); ++j)
      h[size_t(b[j].first - ai) + size_t(c.offset)] += double(wa * b[j].second);
  }
}

}  // namespace tpxm_test
