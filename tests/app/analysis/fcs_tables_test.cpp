// The correlation-time tables as the FCS calculators and stored data know them, element by
// element: the linear-logarithmic table with its linear start, its end at the longest time and
// its cap, and the multi-tau cascades.
#include <gtest/gtest.h>

#include <vector>

#include "tests/app/analysis/histogram_init_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Checks what init_fcs_tables leaves in slot 0 for given clocks, longest times and modes, and the
// tick conversion corr_ticks by itself. The table tests set the global parameters first, call
// allocate(), run init_fcs_tables and then read the slot's tables, counts and flags. The
// parameters and slots are globals, so the loops that change clock or mode free the photon state
// before the next row. The small helpers copy a table's counted lags and leave out the entry that
// follows them.
class FcsTablesTest : public HistogramInitTest {
 protected:
  FcsTablesTest() { HSTpar[kHstFcs].enable = 2; }
  static std::vector<uint64_t> corr(int slot = 0) {
    const fcs_module_state& st = FCSmod[size_t(slot)];
    return {st.corr_tab, st.corr_tab + st.no_of_corr_times};
  }
  static std::vector<uint64_t> mtau(int slot = 0) {
    const fcs_module_state& st = FCSmod[size_t(slot)];
    return {st.mtau_tab, st.mtau_tab + st.no_of_mtau_times};
  }
  // Strictly rising from 0, ended by 0.
  static void expect_linear_log_shape(int slot = 0) {
    // A failed ASSERT here leaves only this helper, so the calling test carries on with its own
    // checks.
    const fcs_module_state& st = FCSmod[size_t(slot)];
    ASSERT_NE(st.corr_tab, nullptr);
    ASSERT_GT(st.no_of_corr_times, 0);
    ASSERT_LE(st.no_of_corr_times, kMaxCorrTimes);
    EXPECT_EQ(st.corr_tab[0], 0u);
    for (int i = 1; i < st.no_of_corr_times; ++i) ASSERT_LT(st.corr_tab[i - 1], st.corr_tab[i]) << i;
    // This reads one entry past the counted lags, so a table needs room for no_of_corr_times + 1
    // entries.
    EXPECT_EQ(st.corr_tab[st.no_of_corr_times], 0u);
    EXPECT_EQ(st.max_corr_ticks, st.corr_tab[st.no_of_corr_times - 1]);
    // Stays 0 for this kind of table; the multi-tau one stores the width of its last cascade in
    // seconds here.
    EXPECT_EQ(st.max_corr_time, 0.0);
  }
};

TEST_F(FcsTablesTest, LinearLogTables) {
  const struct {
    const char* name;
    int16_t evt;
    uint32_t clock;
    float ms;
    std::vector<uint64_t> head, tail;
    int count;
    int32_t block;
  } kRows[] = {
      {"tpx_50ns_10ms", 0, 500, 10.0f,
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 14, 17, 20, 23, 25, 28, 31, 34, 38, 41},
       {190446, 194884, 199426}, 335, 10000},
      // 0.009999 ms as f32: 199 ticks; the value after 195 (202) lies beyond it and is dropped
      {"tpx_shortest_time", 0, 500, 0.009999f, {0, 1, 2, 3, 4, 5, 6, 7, 9}, {175, 181, 188, 195},
       52, 10000},
      // 200,000,000 ticks: 10000 / 201 = 49, raised to 100
      {"tpx_longest_time", 0, 500, 10000.0f, {0, 1, 2, 3, 4, 5, 6, 7, 9},
       {190545971, 194984359, 199526131}, 635, 100},
      // 1000 / 82305 rounds to 0: a linear start of six entries
      {"evt_shortest_time", 121, 82305, 9.999e-06f, {0, 1, 2, 3, 4, 5, 7, 9}, {}, 38, 10000},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    evt_module = r.evt;
    // The lower limit has to follow the module before the tables are built, or the 9.999e-06 ms of
    // the last row would be raised to 0.009999 ms.
    min_cortime = r.evt != 0 ? 9.999e-06f : 0.009999f;
    HSTpar[kHstFcs].time_par = r.ms;
    allocate();
    init_fcs_tables(0, r.clock, 255);
    expect_linear_log_shape();
    const std::vector<uint64_t> t = corr();
    ASSERT_EQ(t.size(), size_t(r.count));
    EXPECT_EQ(std::vector<uint64_t>(t.begin(), t.begin() + long(r.head.size())), r.head);
    // An empty tail compares two empty ranges, so the last row's end is held by its count alone.
    EXPECT_EQ(std::vector<uint64_t>(t.end() - long(r.tail.size()), t.end()), r.tail);
    EXPECT_EQ(FCSmod[0].fcs_block, r.block);
    EXPECT_NE(FCSmod[0].calc_flags & 2, 0u);
    tpxm::free_photon_state();
  }
}

TEST_F(FcsTablesTest, LinearLogTableStopsAtItsCapWithoutOverrun) {
  allocate();
  // A block larger than the table, with a pattern beyond the table's 1024 entries.
  std::vector<uint64_t> block(1100, 0xA5A5A5A5A5A5A5A5ull);
  // A table already present in the slot is filled in place, which lets the test watch the memory
  // behind it.
  FCSmod[0].corr_tab = block.data();
  HSTpar[kHstFcs].time_par = 10000.0f;
  init_fcs_tables(0, 1, 255);  // 0.1 ns: 1006 linear lags, then the logarithmic ones
  FCSmod[0].corr_tab = nullptr;  // the block is the test's
  EXPECT_EQ(FCSmod[0].no_of_corr_times, kMaxCorrTimes);
  EXPECT_EQ(block[1005], 1005u);
  EXPECT_EQ(block[1006], 1022u);
  EXPECT_EQ(block[1022], 1521u);
  EXPECT_EQ(block[1023], 0u) << "the terminating 0";
  EXPECT_EQ(FCSmod[0].max_corr_ticks, 1521u) << "the last kept lag is the longest time";
  for (size_t i = 1024; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5A5A5A5A5A5A5A5ull) << i;
}

TEST_F(FcsTablesTest, MultiTauTables) {
  const struct {
    const char* name;
    int tau;
    uint16_t points;
    float ms;
    std::vector<uint64_t> from14;  // lags 14 .. 27
    int count;
    int16_t cascades;
    uint64_t last, beyond;
    double width_s;
    int32_t block;
  } kRows[] = {
      {"p15_bin3", 3, 15, 10.0f, {14, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 54, 63}, 101, 9,
       196830, 216513, 19683 * 5e-8, 50000},
      {"p16_bin2", 2, 16, 10.0f, {14, 15, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 44}, 125, 14,
       196608, 212992, 16384 * 5e-8, 50000},
      {"p15_bin3_longest", 3, 15, 10000.0f,
       {14, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 54, 63}, 164, 15, 186535791, 200884698,
       14348907 * 5e-8, 248},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    tau_bin = r.tau;
    HSTpar[kHstFcs].mode = static_cast<uint16_t>(kFcsMultiTau | r.points);
    HSTpar[kHstFcs].time_par = r.ms;
    allocate();
    init_fcs_tables(0, 500, 255);
    const fcs_module_state& st = FCSmod[0];
    const std::vector<uint64_t> t = mtau();
    ASSERT_EQ(t.size(), size_t(r.count));
    for (uint64_t i = 0; i < 14; ++i) EXPECT_EQ(t[i], i);
    EXPECT_EQ(std::vector<uint64_t>(t.begin() + 14, t.begin() + 28), r.from14);
    EXPECT_EQ(t.back(), r.last);
    EXPECT_EQ(st.mtau_tab[st.no_of_mtau_times], r.beyond) << "the first lag at or beyond T";
    EXPECT_EQ(st.no_of_cascades, r.cascades);
    // Unlike the linear-logarithmic table, this keeps the whole time in ticks, 200000 for 10 ms,
    // and not the last lag.
    EXPECT_EQ(st.max_corr_ticks, corr_ticks(r.ms, 5e-8));
    EXPECT_NEAR(st.max_corr_time, r.width_s, 1e-12);
    EXPECT_EQ(st.fcs_block, r.block);
    EXPECT_EQ(st.tab_size, kMtauTabSize);
    EXPECT_NE(st.calc_flags & 2, 0u);
    tpxm::free_photon_state();
  }
}

TEST_F(FcsTablesTest, MultiTauTableAndAccumulatorsGrowWhenTheLagsDoNotFit) {
  allocate();
  tau_bin = 3;
  HSTpar[kHstFcs].mode = kFcsMultiTau | 600;
  HSTpar[kHstFcs].time_par = 10000.0f;
  chan_list_rec& c = FCSmod[0].chan[1];
  // Too small on purpose, and from malloc because the slot's code takes over the buffer and
  // enlarges it.
  c.fcs_buf = static_cast<double*>(std::malloc(1024 * sizeof(double)));
  for (int i = 0; i < 1024; ++i) c.fcs_buf[i] = 1.0;
  // Lists channel 1 as used, so that the preparation finds its accumulator.
  FCSmod[0].used_chan[0] = 1;
  FCSmod[0].no_of_used_chan = 1;
  init_fcs_tables(0, 500, 2);
  const fcs_module_state& st = FCSmod[0];
  // 601 lags from 0 to 600, 11 full cascades of 400 and 176 lags of width 3^12 = 531441 (201 to
  // 376 times it) make 5177.
  EXPECT_EQ(st.no_of_mtau_times, 5177);
  EXPECT_EQ(st.tab_size, 5187);
  EXPECT_EQ(st.mtau_tab[5176], 199821816u);
  EXPECT_EQ(st.mtau_tab[5177], 200353257u);
  // the accumulator holds the grown table and is cleared over it (nothing was built before)
  for (int i = 0; i < st.tab_size; ++i) ASSERT_EQ(c.fcs_buf[i], 0.0) << i;
}

TEST_F(FcsTablesTest, LongestTimeIsLimitedAndWrittenBack) {
  const struct {
    float in, out;
  } kRows[] = {{20000.0f, 10000.0f}, {0.001f, 0.009999f}, {5.0f, 5.0f}};
  allocate();
  for (const auto& r : kRows) {
    HSTpar[kHstFcs].time_par = r.in;
    // The rows reuse one allocation, so a later call must rebuild the existing table; the check
    // after the loop sees the 5 ms row.
    init_fcs_tables(0, 500, 2);
    EXPECT_EQ(HSTpar[kHstFcs].time_par, r.out) << r.in;
    EXPECT_EQ(FCSmod[0].fcs_max_time, r.out);
  }
  EXPECT_EQ(FCSmod[0].max_corr_ticks, 99899u) << "the last lag not above 5 ms";
}

TEST_F(FcsTablesTest, TicksOfTheLongestTime) {
  EXPECT_EQ(corr_ticks(10.0f, 5e-8), 200000u);
  // 199.98 ticks are cut to 199, not rounded to 200.
  EXPECT_EQ(corr_ticks(0.009999f, 5e-8), 199u);
  // a tick of 1 ms: the time in ms is the count
  EXPECT_EQ(corr_ticks(1e30f, 0.001), UINT64_MAX) << "beyond 64 bits: the end";
  // 1e19 has no exact float; the expected count is the nearest one, which fits only an unsigned
  // 64-bit integer.
  EXPECT_EQ(corr_ticks(1e19f, 0.001), 9999999980506447872ull) << "above 2^63";
  EXPECT_EQ(corr_ticks(-1.0f, 5e-8), 0u);
}

TEST_F(FcsTablesTest, TableThatCannotBeHadLeavesFcsUnmarked) {
  allocate();
  HSTpar[kHstFida].enable = 1;
  qd_test::refuse_allocations([](std::string_view site, size_t) { return site == "analysis"; });
  init_fcs_tables(0, 500, 255);
  // Lifted before the checks, since the second preparation below needs its allocation to succeed.
  qd_test::allow_allocations();
  EXPECT_EQ(FCSmod[0].corr_tab, nullptr);
  EXPECT_EQ(FCSmod[0].calc_flags, 4u) << "FIDA is prepared, FCS is not";
  bool reported = false;
  for (const auto& rep : reports.reports)
    reported |= rep.id == "NOT_ALLOC" && !rep.args.empty() && rep.args[0] == "corr_tab";
  EXPECT_TRUE(reported);
  // the next preparation of FCS builds it
  init_fcs_tables(0, 500, 2);
  EXPECT_NE(FCSmod[0].corr_tab, nullptr);
  // Bit 2 for FCS joins bit 4, which the FCS-only call leaves set: 4 + 2 = 6.
  EXPECT_EQ(FCSmod[0].calc_flags, 6u);
}

}  // namespace
}  // namespace tpxm_test
