// The correlation-time tables of an analysis slot.
#include "app/analysis/fcs_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/analysis/channel_lists.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "common/limits.h"

namespace tpxm {


namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// Start photons per calculation block: fewer for longer correlation times.
int32_t block_for(uint64_t t, uint64_t base) { return static_cast<int32_t>(base / (t / 1000000 + 1)); }

// The points per cascade as the histogram check keeps them; a stored 0 gets its default.
uint64_t points_per_cascade(uint16_t mode, uint64_t bin) {
  const uint64_t p = mode & 0x7FFFu;
  if (p != 0) return p;
  return bin == 3 ? 15 : 16;
}

// One walk over the multi-tau lags; writes them into `tab` when given. Sums saturate, so that a
// longest time near the 64-bit end still ends the walk.
struct MtauWalk {
  uint64_t n = 0, v = 0, w = 1;
  int16_t cascades = 0;
};
MtauWalk walk_mtau(uint64_t t, uint64_t p, uint64_t bin, uint64_t* tab) {
  MtauWalk m;
  uint64_t k = 0;
  while (m.v < t) {
    if (tab != nullptr) tab[m.n] = m.v;
    ++m.n;
    m.v = m.w > kMax64 - m.v ? kMax64 : m.v + m.w;
    if (++k == p) {
      k = p / bin;
      ++m.cascades;
      m.w = m.w > kMax64 / bin ? kMax64 : m.w * bin;
    }
  }
  return m;
}

}  // namespace

uint64_t corr_ticks(float ms, double tick) {
  const double x = static_cast<double>(ms) / (1000.0 * tick);
  constexpr double k2to63 = 9223372036854775808.0;
  if (!(x >= 0.0)) return 0;
  if (x >= 2.0 * k2to63) return kMax64;
  if (x >= k2to63) return static_cast<uint64_t>(x - k2to63) + (uint64_t{1} << 63);
  return static_cast<uint64_t>(x);
}

int build_corr_tab(fcs_module_state* st, uint64_t t) {
  if (st->corr_tab == nullptr) {
    void* p = analysis_realloc(nullptr, kCorrTabSize * sizeof(uint64_t));
    if (p == nullptr) {
      st->no_of_corr_times = 0;
      (void)error("NOT_ALLOC", "corr_tab");
      return -3;
    }
    st->corr_tab = static_cast<uint64_t*>(p);
    std::memset(st->corr_tab, 0, kCorrTabSize * sizeof(uint64_t));
  }
  uint64_t* tab = st->corr_tab;
  st->fcs_block = std::max(block_for(t, 10000), 100);

  // The linear start: one lag per tick up to about a microsecond, and a few more.
  const double per_us = 1000.0 / static_cast<double>(std::max<uint32_t>(st->mt_clock, 1));
  const auto linear = static_cast<uint64_t>(qd::round_fraction(per_us) + 1.0) + 5;
  int n = 0;
  for (uint64_t v = 0; v < linear && n < kMaxCorrTimes; ++v) tab[n++] = v;
  // Then 100 values per decade; those not above the last entry are passed over. The exponent
  // is accumulated step by step, as the tables of stored data were made.
  double e = qd::round_fraction(std::log10(100.0));
  int64_t v = 0;
  while (static_cast<uint64_t>(v) < t && n < kMaxCorrTimes) {
    v = static_cast<int64_t>(std::trunc(std::pow(10.0, e))) - 100;
    e += 0.01;
    if (static_cast<uint64_t>(v) > tab[n - 1]) tab[n++] = static_cast<uint64_t>(v);
  }
  if (tab[n - 1] > t && n > 1) --n;
  tab[n] = 0;
  st->no_of_corr_times = n;
  st->max_corr_ticks = tab[n - 1];
  st->max_corr_time = 0.0;
  return 0;
}

int build_mtau_tab(fcs_module_state* st, uint64_t t) {
  const uint64_t bin = static_cast<uint64_t>(std::clamp(tau_bin, 2, 10));
  const uint64_t p = points_per_cascade(st->fcs_mode, bin);
  st->fcs_block = block_for(t, 50000);

  const MtauWalk counted = walk_mtau(t, p, bin, nullptr);
  if (st->tab_size <= 0) st->tab_size = kMtauTabSize;
  if (counted.n + 1 > static_cast<uint64_t>(st->tab_size) - 10)
    st->tab_size = static_cast<int32_t>(counted.n + 10);
  if (st->mtau_tab == nullptr || st->tab_size > kMtauTabSize) {
    void* q = analysis_realloc(st->mtau_tab, static_cast<size_t>(st->tab_size) * sizeof(uint64_t));
    if (q == nullptr) {
      // A table too short for the lags is no table: the calculators find it missing.
      std::free(st->mtau_tab);
      st->mtau_tab = nullptr;
      st->no_of_mtau_times = 0;
      (void)error("NOT_ALLOC", "mtau_tab");
      return -3;
    }
    st->mtau_tab = static_cast<uint64_t*>(q);
  }
  const MtauWalk written = walk_mtau(t, p, bin, st->mtau_tab);
  st->mtau_tab[written.n] = written.v;
  st->no_of_mtau_times = static_cast<int32_t>(written.n);
  st->no_of_cascades = written.cascades;
  st->max_corr_ticks = t;
  st->max_corr_time = static_cast<double>(written.w) * st->mt_clock * st->time_unit;
  return 0;
}

void free_fcs_tables(fcs_module_state* st) {
  if (st == nullptr) return;
  std::free(st->corr_tab);
  st->corr_tab = nullptr;
  std::free(st->mtau_tab);
  st->mtau_tab = nullptr;
  st->no_of_corr_times = 0;
  st->no_of_mtau_times = 0;
}

void fcs_tables_reset() {
  min_cortime = 0.009999f;
  max_cortime = 10000.0f;
}

}  // namespace tpxm
