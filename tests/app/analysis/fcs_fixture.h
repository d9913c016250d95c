// Test support for the FCS correlations: analysis slots with linear-logarithmic tables and
// channel lists fed from seeded photon streams, and a brute-force pair count into the same bins,
// worked out from the absolute photon times.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/stop_interrupt.h"
#include "app/shell/command_line.h"
#include "app/shell/large_file.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "platform/threads/threads.h"
#include "tests/app/analysis/fcs_streams.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

// The bin of a lag: the first table entry at or above it; lag 0 is bin 1 for the
// autocorrelation and bin 0 for the cross-correlation.
inline int ref_bin(const uint64_t* tab, int m, uint64_t lag, bool cross) {
  if (lag == 0) return cross ? 0 : 1;
  int lo = 1, hi = m - 1;  // tab[hi] >= lag
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (tab[mid] >= lag) hi = mid; else lo = mid + 1;
  }
  return lo;
}

// Pairs (start photon i < starts, later photon of the same list) into the bins.
inline std::vector<double> brute_auto(const std::vector<uint64_t>& t, size_t starts,
                                      const tpxm::fcs_module_state& st) {
  std::vector<double> h(size_t(st.no_of_corr_times), 0.0);
  const uint64_t maxt = st.max_corr_ticks;
  for (size_t i = 0; i < starts; ++i)
    for (size_t q = i + 1; q < t.size() && t[q] - t[i] <= maxt; ++q)
      h[size_t(ref_bin(st.corr_tab, st.no_of_corr_times, t[q] - t[i], false))] += 1.0;
  return h;
}

// Pairs (A photon i < starts, B photon at or after it) into the bins of B's table.
inline std::vector<double> brute_cross(const std::vector<uint64_t>& ta, size_t starts,
                                       const std::vector<uint64_t>& tb,
                                       const tpxm::fcs_module_state& sb) {
  std::vector<double> h(size_t(sb.no_of_corr_times), 0.0);
  const uint64_t maxt = sb.max_corr_ticks;
  for (size_t i = 0; i < starts; ++i) {
    auto q = size_t(std::lower_bound(tb.begin(), tb.end(), ta[i]) - tb.begin());
    for (; q < tb.size() && tb[q] - ta[i] <= maxt; ++q)
      h[size_t(ref_bin(sb.corr_tab, sb.no_of_corr_times, tb[q] - ta[i], true))] += 1.0;
  }
  return h;
}

// The analysis back where a run starts, for a case that runs twice: the modules a run of the
// analysis changes, and only those, so that the buffers the case put in place stay.
inline void reset_fcs_state() {
  using namespace tpxm;
  photon_state_reset();
  fcs_tables_reset();
  calc_shared_reset();
  conversion_state_reset();
  measure_state_reset();
  module_version_reset();
  fifo_run_state_reset();
  command_line_reset();
  photon_handoff_reset();
  large_file_reset();
  plat::threads::lock_reset();
  rest_in_fifo = 0;
  read_from_rest = 0;
  user_abort = 0;
  prog_hndl = 0;
}

class FcsFixture : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  static constexpr double kTimeUnit = 1e-10;

  FcsFixture() {
    plat::threads::lock_reset();
    prepare_fcs();
  }
  ~FcsFixture() override {
    for (int s = 0; s < tpxm::kAnalysisSlots; ++s) {
      tpxm::fcs_module_state& st = tpxm::FCSmod[size_t(s)];
      if (st.chan == nullptr) continue;
      for (int c = 0; c < tpxm::max_fifo_rchan + 4; ++c) tpxm::free_chan_buffers(&st, &st.chan[c]);
      std::free(st.chan);
      std::free(st.used_chan);
      tpxm::free_fcs_tables(&st);
    }
    plat::threads::lock_reset();
  }
  // What an FCS case starts from beside the state after load: spill files in the test's folder,
  // a fixed program clock, eight routing channels and a run in progress. A case that starts
  // again resets the program and calls it again.
  void prepare_fcs() {
    tpxm::pdata_dir = dir.path() + "/";
    tpxm::app_time = 0x5eed1234u;
    tpxm::max_fifo_rchan = 8;
    tpxm::measure_in_progress = 1;
  }

  // Slot `slot` with `nchan` used channels 0..nchan-1, clock `clock` and the longest correlation
  // time `max_ms`.
  tpxm::fcs_module_state& make_slot(int slot, uint32_t clock, float max_ms, int nchan = 4) {
    tpxm::fcs_module_state& st = tpxm::FCSmod[size_t(slot)];
    const int recs = tpxm::max_fifo_rchan + 4;
    st.chan = static_cast<tpxm::chan_list_rec*>(std::calloc(size_t(recs), sizeof(tpxm::chan_list_rec)));
    for (int c = 0; c < recs; ++c) {
      st.chan[c].low_water = tpxm::kLowWaterUnset;
      st.chan[c].mod_no = slot;
    }
    st.used_chan = static_cast<int32_t*>(std::calloc(size_t(tpxm::max_fifo_rchan), sizeof(int32_t)));
    for (int c = 0; c < nchan; ++c) st.used_chan[c] = c;
    st.no_of_used_chan = nchan;
    st.mt_clock = clock;
    st.time_unit = kTimeUnit;
    st.ovfl_period = double(uint64_t{1} << 24) * clock * kTimeUnit;
    st.fcs_max_time = max_ms;
    EXPECT_EQ(tpxm::build_corr_tab(&st, tpxm::corr_ticks(max_ms, clock * kTimeUnit)), 0);
    return st;
  }

  tpxm::chan_list_rec& rec(int slot, int ch) { return tpxm::FCSmod[size_t(slot)].chan[ch]; }

  // Appends distances from..to-1 of `d` to channel ch of slot `slot` and moves the channel's
  // latest photon stamp on.
  void feed(int slot, int ch, const Dists& d, size_t from, size_t to) {
    tpxm::chan_list_rec& r = rec(slot, ch);
    uint64_t& t = tsum_[size_t(slot)][size_t(ch)];
    for (size_t k = from; k < to; ++k) {
      ASSERT_EQ(tpxm::append_list_entry(slot, ch, &r, 0, 1, false, d[k], 0, 0), 0);
      t += d[k];
    }
    r.last_phot.ovfl_cnt = static_cast<uint32_t>(t >> 24);
    r.last_phot.mtime = static_cast<uint32_t>(t & 0xFFFFFFu);
  }
  void feed(int slot, int ch, const Dists& d) { feed(slot, ch, d, 0, d.size()); }

  // The curve of channel ch of `slot` over the table of `table_slot` (the partner's for a
  // cross-correlation; -1: its own).
  std::vector<double> curve(int slot, int ch, int table_slot = -1) const {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[size_t(slot)].chan[ch];
    const int m = tpxm::FCSmod[size_t(table_slot < 0 ? slot : table_slot)].no_of_corr_times;
    if (r.fcs_buf == nullptr) return {};
    return {r.fcs_buf, r.fcs_buf + m};
  }

  qd_test::TempDir dir;
  ReportRecorder reports;

 private:
  std::array<std::array<uint64_t, 16>, tpxm::kAnalysisSlots> tsum_{};
};

// The analysis' requests of exactly fail_bytes bytes refused.
inline size_t fail_bytes = 0;
inline bool fail_sized(std::string_view site, size_t bytes) {
  return site == "analysis" && bytes == fail_bytes;
}

}  // namespace tpxm_test
