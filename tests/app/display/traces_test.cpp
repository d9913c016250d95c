// The 2D traces: the start-up values of the table, the trace maxima over 16- and 32-bit data
// and over histogram values, and the invalidation of the FCS fits.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "app/analysis/hst_trace_data.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/fit_mcs_traces.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class TracesTest : public testing::Test {
 protected:
  FreshProgram fresh;
};

TEST_F(TracesTest, StartUpValuesShowTheFirstTracesWithTheirColoursAndOwnStorage) {
  no_of_active_traces = 3;
  act_mod = 2;
  block_length = 256;
  bank_offset = 40;
  ASSERT_EQ(init_trace_table(), 0);
  const int32_t colours[] = {0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF, 0x800000};
  for (int k = 0; k < kNoOfTraces; ++k) {
    SCOPED_TRACE(k);
    const trace_2d& t = traces[static_cast<size_t>(k)];
    const int row = k % kTracesPerKind;
    EXPECT_EQ(t.active, row < 3 ? 1 : 0);
    EXPECT_EQ(t.module, 2);
    EXPECT_EQ(t.cross_module, 2);
    EXPECT_EQ(t.page + t.frame + t.curve + t.cross_chan, 4);
    EXPECT_EQ(t.x_win + t.y_win + t.t_win + t.sx_win + t.sy_win, 5);
    EXPECT_EQ(t.block_no, 40);
    EXPECT_EQ(t.colour, colours[row]);
    EXPECT_GE(t.sim_pos, 0);
    EXPECT_LT(t.sim_pos, 500);
    EXPECT_EQ(t.sim_step, 2);
    EXPECT_EQ(t.plot, 0);
    if (k < kTracesPerKind) {
      ASSERT_NE(t.poly32_store, nullptr);
      EXPECT_EQ(t.poly32, t.poly32_store);
      EXPECT_EQ(t.poly16_base, static_cast<void*>(t.poly32_store));
      EXPECT_EQ(t.data32, t.poly32 + 1);
      EXPECT_EQ(t.data16, t.poly16 + 1);
      EXPECT_EQ(t.buf_points, 256);
      t.poly32_store[257] = 1;  // the closing base line is inside the storage
    } else {
      EXPECT_EQ(t.poly32_store, nullptr);
      EXPECT_EQ(t.data32, nullptr);
    }
  }
}

TEST_F(TracesTest, StartUpWithoutMemoryLeavesTheDecayTracesWithoutStorage) {
  block_length = 1024;
  qd_test::FailNthAlloc fail(0, "poly32_store", true);
  EXPECT_EQ(init_trace_table(), -1);
  EXPECT_EQ(traces[0].poly32_store, nullptr);
  EXPECT_EQ(traces[0].data16, nullptr);
}

TEST_F(TracesTest, TraceMaximumOverTheShownPointsOfEitherWidth) {
  std::vector<uint16_t> d16 = {0, 7, 65535, 3, 0};
  std::vector<uint32_t> d32 = {0, 70000, 4000000000u, 1, 0};
  trace_2d t{};
  t.data16 = d16.data();
  t.data32 = d32.data();
  EXPECT_EQ(find_trace_max(&t, 0, 1), 7u);
  EXPECT_EQ(t.max_count, 7u);
  EXPECT_EQ(find_trace_max(&t, 0, 4), 65535u);
  EXPECT_EQ(find_trace_max(&t, 4, 4), 0u);  // only zeros
  ulong_2Ddisp = 1;
  EXPECT_EQ(find_trace_max(&t, 0, 4), 4000000000u);  // unsigned compare
  system_status = STAT_RUN;  // the same through the loads of a running measurement
  EXPECT_EQ(find_trace_max(&t, 1, 1), 70000u);
  system_status = STAT_IDLE;
  moments_mode = 1;  // moments display off: nothing is scanned
  t.max_count = 5;
  EXPECT_EQ(find_trace_max(&t, 0, 4), 0u);
  EXPECT_EQ(t.max_count, 5u);
}

TEST_F(TracesTest, MaximumOverTheActiveDecayTracesUsesTheStatisticsWhenShown) {
  std::vector<uint16_t> a = {1, 9, 2}, b = {30, 4, 5};
  traces[0].active = traces[2].active = 1;
  traces[0].data16 = a.data();
  traces[2].data16 = b.data();
  traces[1].data16 = b.data();  // not shown
  EXPECT_EQ(find_trace_max(nullptr, 1, 2), 9u);
  EXPECT_EQ(traces[2].max_count, 5u);
  display_statistics = 1;
  traces[2].max_count = 100;
  EXPECT_EQ(find_trace_max(nullptr, 1, 2), 100u);
}

TEST_F(TracesTest, HistogramMaximumOverCountsOrValuesAndItsRanges) {
  graph_window w{};
  scale_par s{};
  w.scale = &s;
  w.hst_first = 1;
  w.hst_last = 10;
  std::vector<uint32_t> counts = {1, 5, 3000000000u, 2};
  std::vector<double> values = {9.0, 0.5, 0.25, 8.0};
  auto row = [](int kind, int i) -> trace_2d& { return traces[static_cast<size_t>(kind * kTracesPerKind + i)]; };
  // No active trace: the window's maximum, a count or a double by kind.
  s.maxcnt.set_count(777);
  EXPECT_EQ(find_hst_trace_max(5, &w), 777.0);
  s.maxcnt.set_value(1.5);
  EXPECT_EQ(find_hst_trace_max(3, &w), 1.5);
  // MCS counts compare unsigned, the last point limited to the trace's points.
  trace_2d& m = row(5, 2);
  m.active = 1;
  m.data32 = counts.data();
  m.npoints = 4;
  EXPECT_EQ(find_hst_trace_max(5, &w), 3000000000.0);
  // FIDA values; a trace whose first shown point lies beyond its points is passed over.
  trace_2d& f = row(3, 0);
  f.active = 1;
  f.yval = values.data();
  f.npoints = 4;
  EXPECT_EQ(find_hst_trace_max(3, &w), 8.0);
  f.npoints = 1;
  s.maxcnt.set_value(2.5);
  EXPECT_EQ(find_hst_trace_max(3, &w), 2.5);
  // FCS traces use their own ranges.
  trace_2d& c = row(2, 4);
  c.active = 1;
  c.yval = values.data();
  c.npoints = 4;
  c.fcs_first = 0;
  c.fcs_last = 1;
  EXPECT_EQ(find_hst_trace_max(2, &w), 9.0);
}

TEST_F(TracesTest, FitInvalidationEmptiesTheStoredFitOfACrossCorrelation) {
  const int alloc = 16;
  fcs_size = 8;
  fcs_mod_offs = 2;
  max_fifo_rchan = 1;
  FCSmod[0].curve_alloc = alloc;
  std::vector<int16_t> marks(static_cast<size_t>(fcs_size / 2), 0);
  std::vector<double> fit(alloc + sizeof(fcs_fit_result) / sizeof(double), 0.0);
  std::vector<double*> fits(static_cast<size_t>(fcs_size / 2), nullptr);
  used_fcs[0] = marks.data();
  fit_disp_buffer[0] = fits.data();
  trace_2d& t = traces[2 * kTracesPerKind + 1];
  t.fit_on = 1;
  t.fit_valid = t.valid = 1;
  t.module = 0;
  t.cross_module = 0;
  t.curve = 1;
  t.cross_chan = 1;
  const int slot = get_fcs_buf_idx(1) / 2;
  ASSERT_GE(slot, 0);
  ASSERT_LT(slot, fcs_size / 2);
  fits[static_cast<size_t>(slot)] = fit.data();
  // The record is packed: its iteration count is read and written bytewise.
  char* record = reinterpret_cast<char*>(fit.data() + alloc) + offsetof(fcs_fit_result, iterations);
  const auto iterations = [record] {
    int32_t v;
    std::memcpy(&v, record, sizeof v);
    return v;
  };
  const int32_t twelve = 12;
  std::memcpy(record, &twelve, sizeof twelve);
  traces[2 * kTracesPerKind + 2].valid = 1;  // no fit asked for: left alone

  marks[static_cast<size_t>(slot)] = 1;  // an auto-correlation: no fit stored
  invalidate_fit_traces();
  EXPECT_EQ(iterations(), 12);
  EXPECT_EQ(t.fit_valid, 0);
  EXPECT_EQ(t.valid, 0);
  marks[static_cast<size_t>(slot)] = 2;
  invalidate_fit_traces();
  EXPECT_EQ(iterations(), 0);
  EXPECT_EQ(traces[2 * kTracesPerKind + 2].valid, 1);
  used_fcs[0] = nullptr;
  fit_disp_buffer[0] = nullptr;
}

}  // namespace
}  // namespace tpxm_test
