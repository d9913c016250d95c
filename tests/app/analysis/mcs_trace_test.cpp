// MCS traces against a reference from the absolute photon times, in one call and over random
// portions, the bin edges, the trace's limits, the widths, the replay gate and the failures;
// and the display preparation with its description record.
#include "app/analysis/mcs_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/analysis/hst_trace_data.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/traces.h"
#include "app/measure/photon_buffers.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/count_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_mt;

// The log test also uses slot kSlot + 4, so a new value must leave that index inside FCSmod.
constexpr int kSlot = 2;

// The counts per bin of width w of the photons at times t; `bins` bins complete, `open` the
// photons of the bin being filled.
struct BinRef {
  std::vector<uint32_t> bins;
  uint32_t open = 0;
};
// A photon at time t belongs to bin t / w, so one exactly on a bin end counts in the next bin.
// Distances 3, 4, 10 give times 3, 7, 17; with w = 5 they fall in bins 0, 1 and 3, so bins is {1,
// 1, 0} and open is 1.
BinRef bins_of(const Dists& d, uint64_t w) {
  BinRef r;
  std::vector<uint32_t> counts;
  uint64_t last = 0;
  for (uint64_t t : abs_times(d)) {
    last = t / w;
    // Growing with zeros gives the bins that no photon hit their place in the trace.
    if (counts.size() <= last) counts.resize(last + 1, 0);
    ++counts[last];
  }
  // Without photons counts is empty, and reading counts[last] would run past its end.
  if (d.empty()) return r;
  r.open = counts[last];
  r.bins.assign(counts.begin(), counts.begin() + long(last));
  return r;
}

class McsTest : public CountFixture {
 protected:
  McsTest() {
  }
  // Frees the display buffers per channel before the array that points to them. The loop relies on
  // max_fifo_rchan still having the value used for the allocation; in tests that never allocate
  // them the pointers are null and nothing happens.
  ~McsTest() override {
    for (size_t m = 0; m < tpxm::kModuleSlots; ++m) {
      if (tpxm::mt_disp_buffer[m] != nullptr)
        for (int c = 0; c < tpxm::max_fifo_rchan; ++c) std::free(tpxm::mt_disp_buffer[m][c]);
      std::free(tpxm::mt_disp_buffer[m]);
      tpxm::mt_disp_buffer[m] = nullptr;
      std::free(tpxm::used_mt[m]);
      tpxm::used_mt[m] = nullptr;
    }
    tpxm::final_hst_calc = 0;
    plat::ui::set_responder(nullptr);
  }
  tpxm::fcs_module_state& st() { return tpxm::FCSmod[kSlot]; }
  tpxm::chan_list_rec& ch0() { return rec(kSlot, 0); }
  // Sets the bin time in ms that corresponds to w clock ticks. calculate_mt takes the width over
  // only when it starts a trace, so a call in the middle of one has no effect until the restart.
  void set_bin(uint64_t w) { tpxm::HSTpar[tpxm::kHstMcs].time_par = ms_of(w, true); }
  // Returns the complete bins only; the photons of the bin being filled are in mcs_bin_cnt. Before
  // the first calculation the range is empty.
  std::vector<uint32_t> trace() const {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[kSlot].chan[0];
    return {r.mcs_trace, r.mcs_trace + r.mcs_bins};
  }
};

// The same stream must give the same trace however it arrives: whole, in random portions with a
// call after each, or whole with a small calc_block_limit.
enum class Feed { kOneCall, kPortions, kSmallBlocks };

class McsStreams : public McsTest, public ::testing::WithParamInterface<Feed> {};

TEST_P(McsStreams, EqualReferenceFromAbsoluteTimes) {
  const Feed how = GetParam();
  count_slot(kSlot);
  const uint64_t w = 41;
  set_bin(w);
  const size_t n = 40000;
  Dists d = poisson_stream(23, n, 6.0);
  // Every 997th distance grows by one to seven bin widths, so the walk has to write empty bins
  // between photons.
  for (size_t i = 50; i < n; i += 997) d[i] += w * (1 + i % 7);  // bins passed over
  d[300] = w;  // photons on bin ends
  if (how == Feed::kSmallBlocks) tpxm::calc_block_limit = 613;
  if (how == Feed::kPortions) {
    std::mt19937 rng(5);
    for (size_t fed = 0; fed < n;) {
      // Each portion has 1 to 2500 photons, and min cuts the last one at n.
      const size_t next = std::min(n, fed + 1 + rng() % 2500);
      feed(kSlot, 0, d, fed, next);
      fed = next;
      // With fewer than two photons calculate_mt returns -1, which would fail the assertion, so a
      // first portion of one photon waits for the next.
      if (fed < 2) continue;
      ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
      // The reference is rebuilt from the first photon each time, so a mistake in carrying the
      // open bin from one call to the next shows at the portion where it happens.
      const BinRef r = bins_of(Dists(d.begin(), d.begin() + long(fed)), w);
      ASSERT_EQ(trace(), r.bins) << fed;
      ASSERT_EQ(ch0().mcs_bin_cnt, r.open);
    }
  } else {
    feed(kSlot, 0, d);
    ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  }
  const BinRef r = bins_of(d, w);
  EXPECT_EQ(trace(), r.bins);
  EXPECT_EQ(ch0().mcs_bin_cnt, r.open);
  EXPECT_EQ(ch0().mcs_pos, n);
  // Complete bins plus the open one must add up to the number of photons: none is lost or counted
  // twice where portions or blocks meet.
  uint64_t sum = ch0().mcs_bin_cnt;
  for (uint32_t b : trace()) sum += b;
  EXPECT_EQ(sum, n);
  EXPECT_EQ(ch0().mcs_len, tpxm::kMcsMinBins);

  // after the run the trace is recalculated and its open bin closed
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  std::vector<uint32_t> closed = r.bins;
  closed.push_back(r.open);
  EXPECT_EQ(trace(), closed);
  EXPECT_EQ(ch0().mcs_bin_cnt, 0u);
}

INSTANTIATE_TEST_SUITE_P(Feeds, McsStreams,
                         ::testing::Values(Feed::kOneCall, Feed::kPortions, Feed::kSmallBlocks));

// A recalculation after the run, or a restart during it, reuses the trace that held other
// counts: every word holds the new trace's count or zero, whether the walk runs in blocks
// throughout, passes over bins, leaves them for a gap beyond the trace's length, or is stopped.
struct StaleCase {
  const char* name;
  // 150000 * 97 ticks are 150000 bins at the second width, more than the 100000 a short trace
  // starts with. At the first width of 13 they are about 1.12 million bins, so the first trace
  // already ends at its limit of a million.
  uint64_t gap;  // added to one distance half way
  bool stop;
  bool during_run = false;  // a restart of the channel's trace while the run goes on
};

class McsStale : public McsTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(McsStale, ARecalculationLeavesNoCountOfTheRun) {
  const StaleCase& c = GetParam();
  count_slot(kSlot);
  set_bin(13);
  // The first trace uses 13 ticks per bin and the second 97, so the second has far fewer bins and
  // the old counts reach well past its end. Any word not cleared would show there.
  Dists d = poisson_stream(31, 9000, 6.0);
  d[4500] += c.gap;
  feed(kSlot, 0, d);
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_GT(ch0().mcs_bins, 1000u);

  // Position 0 makes the next call start the trace afresh while the run goes on; otherwise the end
  // of the run is what triggers the recalculation.
  if (c.during_run)
    ch0().mcs_pos = 0;
  else
    tpxm::measure_in_progress = 0;
  const uint64_t w = 97;
  set_bin(w);
  if (c.stop) tpxm::fifo_stop_action = 3;
  const int got = calculate_mt(&st(), kSlot, 0, 0, 0);
  // Reset before the assertions, since a failing ASSERT leaves the function and the stop would
  // stay set.
  tpxm::fifo_stop_action = 0;
  ASSERT_EQ(got, 0);
  const tpxm::chan_list_rec& r = ch0();
  // A stopped walk still returns 0, and mcs_pos tells how many photons it binned. The reference is
  // therefore built from just those photons.
  const BinRef upto = bins_of(Dists(d.begin(), d.begin() + long(r.mcs_pos)), w);
  std::vector<uint32_t> want = upto.bins;
  // The bin count decides whether the open bin is expected, because a stopped walk may end without
  // closing it. The size check that follows still allows one extra bin at most.
  if (!c.during_run && r.mcs_bins > want.size())
    want.push_back(upto.open);  // the open bin closed after the run
  ASSERT_EQ(r.mcs_bins, want.size());
  // Filling up to mcs_len extends the comparison to every word of the allocation, including those
  // behind the last bin.
  want.resize(r.mcs_len, 0);
  EXPECT_EQ(std::vector<uint32_t>(r.mcs_trace, r.mcs_trace + r.mcs_len), want);
}

INSTANTIATE_TEST_SUITE_P(Walks, McsStale,
                         ::testing::Values(StaleCase{"Blocks", 0, false},
                                           StaleCase{"GapBeyondTheTrace", 150000 * 97, false},
                                           StaleCase{"Stopped", 0, true},
                                           StaleCase{"RestartDuringTheRun", 0, false, true},
                                           StaleCase{"RestartPassingOverBins", 40 * 97, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// bins are the complete bins at 5 ticks each, open the count of the bin still being filled.
struct BinCase {
  const char* name;
  Dists d;
  std::vector<uint32_t> bins;
  uint32_t open;
};

class McsBins : public McsTest, public ::testing::WithParamInterface<BinCase> {};

TEST_P(McsBins, CountsEachPhotonInItsBin) {
  const BinCase& c = GetParam();
  count_slot(kSlot);
  set_bin(5);
  feed(kSlot, 0, c.d);
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, 5u);
  EXPECT_EQ(trace(), c.bins);
  EXPECT_EQ(ch0().mcs_bin_cnt, c.open);
}

// OnTheBinEnd has times 5 and 6: both lie in bin 1, so bin 0 is complete and empty and two photons
// are open. SameTick has times 1, 1, 1, 5: a distance of 0 still counts its photon, giving 3 in
// bin 0 and one open.
INSTANTIATE_TEST_SUITE_P(
    Cases, McsBins,
    ::testing::Values(BinCase{"ThreeFourTen", {3, 4, 10}, {1, 1, 0}, 1},
                      BinCase{"OnTheBinEnd", {5, 1}, {0}, 2},
                      BinCase{"SameTick", {1, 0, 0, 4}, {3}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Both no photon and a single photon give -1, and the call returns before it allocates a trace.
TEST_F(McsTest, TooFewPhotonsChangeNothing) {
  count_slot(kSlot);
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -1);
  feed(kSlot, 0, {3});
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(ch0().mcs_trace, nullptr);
}

// Times 3, 7, 17 leave the photon at 17 in open bin 3. During the run that bin stays out of the
// trace because later photons may still fall into it; the recalculation afterwards appends it as
// the fourth value.
TEST_F(McsTest, TheOpenBinIsClosedOnlyAfterTheRun) {
  count_slot(kSlot);
  set_bin(5);
  feed(kSlot, 0, {3, 4, 10});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bins, 3u);
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -1);  // no new photon
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(trace(), (std::vector<uint32_t>{1, 1, 0, 1}));
}

// The times are 5, 2000005 and 2000008 at one tick per bin. The second photon lies beyond the
// limit, so the trace is filled up with empty bins and the position stays at 1. From then on a
// call returns -1 even when new photons have arrived.
TEST_F(McsTest, TheTraceStopsAtAMillionBins) {
  count_slot(kSlot);
  set_bin(1);
  feed(kSlot, 0, {5, 2000000, 3});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bins, tpxm::kMcsMaxBins);
  EXPECT_EQ(ch0().mcs_len, tpxm::kMcsMaxBins);
  EXPECT_EQ(ch0().mcs_pos, 1u);  // the photon beyond the last bin and the rest are not binned
  EXPECT_EQ(ch0().mcs_trace[5], 1u);
  EXPECT_EQ(ch0().mcs_trace[tpxm::kMcsMaxBins - 1], 0u);
  feed(kSlot, 0, {1});
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(ch0().mcs_pos, 1u);
}

// The times are 5, 250005 and 250008, so bins 0 to 250007 are complete and the last photon is
// open. The length goes up in steps of 100000, and 300000 is the first step that holds bin 250008.
TEST_F(McsTest, TheTraceGrowsInSteps) {
  count_slot(kSlot);
  set_bin(1);
  feed(kSlot, 0, {5, 250000, 3});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_len, 300000u);
  EXPECT_EQ(ch0().mcs_bins, 250008u);
  EXPECT_EQ(ch0().mcs_trace[250005], 1u);
  EXPECT_EQ(ch0().mcs_bin_cnt, 1u);
}

struct LenCase {
  const char* name;
  double last_phot_time;  // s, with 1 ms bins
  uint32_t len;
};

class McsLength : public McsTest, public ::testing::WithParamInterface<LenCase> {};

// The first length is the time of the last photon divided by the bin time, kept between 100000 and
// 1000000. At 1 ms, 250.1005 s are 250100.5 bins and give 250101, while the 0.005 of a bin left
// over in 250.000005 s adds none.
TEST_P(McsLength, ExpectedBinsWithinTheLimits) {
  const LenCase& c = GetParam();
  count_slot(kSlot);
  tpxm::HSTpar[tpxm::kHstMcs].time_par = 1.0f;
  // Must be set before the first call, which chooses the length as it allocates the trace.
  st().last_phot_time = c.last_phot_time;
  feed(kSlot, 0, {1, 1});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_len, c.len);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, McsLength,
    ::testing::Values(LenCase{"Short", 2.0, 100000}, LenCase{"Between", 250.000005, 250000},
                      LenCase{"RoundedUp", 250.1005, 250101}, LenCase{"Long", 5000.0, 1000000}),
    [](const auto& info) { return std::string(info.param.name); });

// One millisecond is 20000 ticks in the Tpx and dither rows and 10000 in the rows for EVT data
// without dither.
struct McsWidthCase {
  const char* name;
  int tdc_pair, evt, dither, from_file;
  uint64_t width;
};

class McsWidths : public McsTest, public ::testing::WithParamInterface<McsWidthCase> {};

TEST_P(McsWidths, DerivedAtTheStart) {
  const McsWidthCase& c = GetParam();
  count_slot(kSlot);
  // File rows must take their bin time from conv_mcs_time. The 7 ms put here would give a width
  // seven times too large if it were used instead.
  tpxm::HSTpar[tpxm::kHstMcs].time_par = c.from_file ? 7.0f : 1.0f;
  tpxm::AppAttr.conv_mcs_time = 1.0f;
  st().evt_tdc_pair = c.tdc_pair;
  // evt_module is 0 in the file rows, so their width can only follow from the file's own mode and
  // dither fields.
  tpxm::evt_module = int16_t(c.evt);
  tpxm::evt_dither_active = int16_t(c.dither);
  tpxm::file_fifo_mode = 8;
  tpxm::file_evt_dither = c.dither;
  st().fcs_calc_time = 1.0;
  feed(kSlot, 0, {1, 1});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, c.from_file, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, McsWidths,
    ::testing::Values(McsWidthCase{"Tpx", 0, 0, 0, 0, 20000},
                      McsWidthCase{"EvtWithoutDither", 1, 121, 0, 0, 10000},
                      McsWidthCase{"EvtWithDither", 1, 121, 1, 0, 20000},
                      McsWidthCase{"FileWithoutDither", 1, 0, 0, 1, 10000},
                      McsWidthCase{"FileWithDither", 1, 0, 1, 1, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// A width of zero ticks could not divide a time, so zero and negative bin times both end up as one
// tick. Times 1 and 3 then give the bins {0, 1, 0} with the second photon open.
TEST_F(McsTest, ABinTimeOfZeroGivesOneTick) {
  count_slot(kSlot);
  tpxm::HSTpar[tpxm::kHstMcs].time_par = 0.0f;
  feed(kSlot, 0, {1, 2});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, 1u);
  EXPECT_EQ(trace(), (std::vector<uint32_t>{0, 1, 0}));
  tpxm::HSTpar[tpxm::kHstMcs].time_par = -1.0f;
  // The width is derived only at a start, so the run has to end before the negative time is looked
  // at.
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, 1u);
}

// Bins of different widths cannot share one trace. The second portion therefore continues with 5
// ticks although 4 are set, and the new width applies once the end of the run starts the trace
// again.
TEST_F(McsTest, AChangeOfTheBinTimeWaitsForTheRestart) {
  count_slot(kSlot);
  set_bin(5);
  const Dists d{3, 4, 10, 2, 9};
  feed(kSlot, 0, d, 0, 3);
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  set_bin(4);
  feed(kSlot, 0, d, 3, 5);
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, 5u);
  EXPECT_EQ(trace(), bins_of(d, 5).bins);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().mcs_bin_width, 4u);
}

TEST_F(McsTest, TheReplayGateHoldsBackOtherRecords) {
  count_slot(kSlot);
  set_bin(5);
  feed(kSlot, 0, {3, 3, 3});
  feed(kSlot, 1, {3, 3, 3});
  // The pending record names channel 1 in its low byte and the slot in the next one. The call for
  // channel 0 does not match: it returns 1, calculates nothing and leaves the record for the call
  // it belongs to.
  open_replay(kSlot, {{tpxm::kLogKindMcs, 1 | kSlot << 8, 0, 0}});
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 1);
  EXPECT_EQ(ch0().mcs_trace, nullptr);
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, tpxm::kLogKindMcs);  // still pending
  // With the MCS bit in run_hist the same call passes the gate despite the mismatch. The bit is
  // cleared again so that the next call gets through by matching the record, which uses it up.
  tpxm::run_hist = tpxm::kHistBitMcs;
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  tpxm::run_hist = 0;
  EXPECT_EQ(calculate_mt(&st(), kSlot, 1, 0, 0), 0);
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, 0u);
}

// The record is four little-endian 32-bit words: the kind 6, the channel with the slot in the
// second byte, and the read counts 77 of this slot and 5 of slot kSlot + 4.
TEST_F(McsTest, TheLogRecordsTheCall) {
  count_slot(kSlot);
  const std::string path = dir.path() + "/func2.log";
  tpxm::func_log_file[kSlot] = tpxm::OpenLargeFile(path.c_str(), 2, 0);
  ASSERT_GT(tpxm::func_log_file[kSlot], 0);
  tpxm::log_fifo = tpxm::kHistBitMcs;
  st().rec_read.store(77);
  tpxm::FCSmod[kSlot + 4].rec_read.store(5);
  feed(kSlot, 3, {1, 1});
  // The third argument is an index into used_chan, not a channel. Index 1 leads to channel 3, and
  // the log must hold the 3.
  st().used_chan[1] = 3;
  ASSERT_EQ(calculate_mt(&st(), kSlot, 1, 0, 0), 0);
  (void)tpxm::CloseLargeFile(tpxm::func_log_file[kSlot]);
  tpxm::func_log_file[kSlot] = 0;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  const std::vector<unsigned char> want{6, 0, 0, 0, 3, 2, 0, 0, 77, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(b, want);
}

TEST_F(McsTest, AllocationFailuresGiveMinusThreeAndKeepTheTrace) {
  count_slot(kSlot);
  set_bin(1);
  feed(kSlot, 0, {1, 1, 1});
  qd_test::refuse_allocations(fail_sized);
  // The size of a new trace, so this refusal hits the first allocation and no trace exists
  // afterwards.
  fail_bytes = tpxm::kMcsMinBins * sizeof(uint32_t);
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -3);
  EXPECT_EQ(ch0().mcs_trace, nullptr);
  qd_test::allow_allocations();
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  // the growth fails: the photon stays unbinned and the next call bins it
  feed(kSlot, 0, {150000, 1});
  qd_test::refuse_allocations(fail_sized);
  // The photon at time 150003 needs more than the first 100000 bins, and the growth to 200000 is
  // refused. Position, bin count and length must stay as they were, since the retry below
  // continues from them.
  fail_bytes = 2 * tpxm::kMcsMinBins * sizeof(uint32_t);
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -3);
  EXPECT_EQ(ch0().mcs_pos, 3u);
  EXPECT_EQ(ch0().mcs_bins, 3u);
  EXPECT_EQ(ch0().mcs_len, tpxm::kMcsMinBins);
  qd_test::allow_allocations();
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(trace(), bins_of({1, 1, 1, 150000, 1}, 1).bins);
}

// Here the photons exist only in memory, and low_water at 3 shows that all three have been used
// up. A recalculation after the run has nothing to read again, so it returns -1 and keeps the old
// trace, with its open bin not closed.
TEST_F(McsTest, MemoryOnlyListsAfterTheRunKeepTheTrace) {
  count_slot(kSlot);
  tpxm::no_diff_lists_files = 1;
  set_bin(5);
  feed(kSlot, 0, {3, 4, 10});
  ASSERT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().low_water, 3u);
  tpxm::measure_in_progress = 0;
  EXPECT_EQ(calculate_mt(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(trace(), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_EQ(ch0().mcs_pos, 3u);
}

// --- the display preparation ---

class McsDisplayTest : public McsTest {
 protected:
  static constexpr int kMod = 1;
  static constexpr int kCh = 2;
  // Allocates only the arrays indexed by channel. Each channel's buffer stays null until a display
  // preparation creates it, and the base class destructor frees both levels.
  McsDisplayTest() {
    for (size_t m = 0; m < tpxm::kModuleSlots; ++m) {
      tpxm::mt_disp_buffer[m] =
          static_cast<uint32_t**>(std::calloc(size_t(tpxm::max_fifo_rchan), sizeof(uint32_t*)));
      tpxm::used_mt[m] =
          static_cast<int16_t*>(std::calloc(size_t(tpxm::max_fifo_rchan), sizeof(int16_t)));
    }
    plat::ui::set_responder(&ui);
  }
  tpxm::fcs_module_state& ms() { return tpxm::FCSmod[kMod]; }
  tpxm::chan_list_rec& src() { return rec(kMod, kCh); }
  // Traces are grouped by kind, so this is the first trace of the MCS group.
  tpxm::trace_2d& t() { return tpxm::traces[size_t(tpxm::kMcsTraceKind * tpxm::kTracesPerKind)]; }
  void show_trace() {
    tpxm::trace_2d& x = t();
    x.active = 1;
    x.module = kMod;
    // Curves count from 1, channels from 0.
    x.curve = kCh + 1;
  }
  int16_t& used() { return tpxm::used_mt[kMod][kCh]; }
  uint32_t* shown() { return tpxm::mt_disp_buffer[kMod][kCh]; }
  // Block 0: an FCS result of the channel with another module, the template of a new block.
  void fcs_block() {
    // The block must come out as number 0, because the lines below and the tests address it by
    // that index. The ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(tpxm::find_fcs_info_no(kMod, kCh, kMod + 1, kCh), 0);
    tpxm::meas_info_block* d = tpxm::m_fcs_meas_info[kMod][0].get();
    d->bytes[100] = 0x5A;
    put16(d, 271, kCh);
    put16(d, 273, 0x02);
    put16(d, 299, kCh);
    put16(d, 303, kMod + 1);
    tpxm::m_fcs_minfo[kMod][0].state = 5;
  }
  // Many of the offsets are odd, so the value is stored byte by byte, low byte first, rather than
  // through a wider pointer.
  static void put16(tpxm::meas_info_block* d, int at, int v) {
    d->bytes[at] = uint8_t(v);
    d->bytes[at + 1] = uint8_t(v >> 8);
  }
  // A reader of the block's bytes, little-endian.
  static uint32_t u16_at(const tpxm::meas_info_block* d, int at) {
    return uint32_t(d->bytes[at]) | uint32_t(d->bytes[at + 1]) << 8;
  }
  static uint32_t u32_at(const tpxm::meas_info_block* d, int at) {
    return u16_at(d, at) | u16_at(d, at + 2) << 16;
  }
  static float f32_at(const tpxm::meas_info_block* d, int at) {
    const uint32_t v = u32_at(d, at);
    float f;
    // Copying the bits turns the stored word into a float without a pointer cast that would break
    // the aliasing rules.
    std::memcpy(&f, &v, 4);
    return f;
  }
  plat::ui::ScriptedResponder ui;
};

// valid is 2 in both passes. Only the final pass sets npoints to 1000; outside it the 17 written
// by the test must survive.
TEST_F(McsDisplayTest, AChannelWithoutPhotonsHasNoData) {
  count_slot(kMod);
  show_trace();
  tpxm::final_hst_calc = 1;
  tpxm::prepare_mt_trace_data(&t());
  EXPECT_EQ(t().valid, 2);
  EXPECT_EQ(t().npoints, 1000);
  tpxm::final_hst_calc = 0;
  t().npoints = 17;
  tpxm::prepare_mt_trace_data(&t());
  EXPECT_EQ(t().valid, 2);
  EXPECT_EQ(t().npoints, 17);
}

// The times 3, 7, 17, 25, 26 fall in bins 0, 1, 3, 5, 5. As the run is over, open bin 5 is closed
// as well, which gives six points with a maximum of 2.
TEST_F(McsDisplayTest, TheFinalPassRecalculatesAndCreatesTheDescription) {
  count_slot(kMod);
  ms().use_list_files = 1;
  ms().no_of_corr_times = 123;
  set_bin(5);
  tpxm::measure_in_progress = 0;
  feed(kMod, kCh, {3, 4, 10, 8, 1});
  fcs_block();
  show_trace();
  tpxm::calculate_ymax = tpxm::kMcsTraceKind;
  tpxm::final_hst_calc = 1;
  tpxm::prepare_mt_trace_data(&t());

  EXPECT_EQ(used(), 1);
  EXPECT_EQ(t().valid, 1);
  const std::vector<uint32_t> want{1, 1, 0, 1, 0, 2};
  ASSERT_EQ(t().npoints, 6);
  ASSERT_NE(shown(), nullptr);
  // The trace points at the channel's display buffer and has no copy of its own, so the buffer
  // must live as long as the trace is shown.
  EXPECT_EQ(t().data32, shown());
  EXPECT_EQ(std::vector<uint32_t>(shown(), shown() + 6), want);
  EXPECT_EQ(tpxm::max_yval[5], 2.0);

  ASSERT_EQ(tpxm::no_of_fcs_info_blocks[kMod], 2);
  const tpxm::meas_info_block* d = tpxm::m_fcs_meas_info[kMod][1].get();
  EXPECT_EQ(d->bytes[100], 0x5A);  // the template's bytes
  // These fields must be written anew in the copied block: the template had 0x02 at 273 and the
  // other module at 303, and both would be wrong for an MCS trace of this module.
  EXPECT_EQ(u16_at(d, 271), uint32_t(kCh));
  EXPECT_EQ(u16_at(d, 273), 0x10u);
  EXPECT_EQ(u32_at(d, 283), 5u);
  EXPECT_EQ(u32_at(d, 287), 123u);
  EXPECT_EQ(u16_at(d, 299), uint32_t(kCh));
  EXPECT_EQ(u16_at(d, 301), uint32_t(kMod));
  EXPECT_EQ(u16_at(d, 303), uint32_t(kMod));
  EXPECT_EQ(u32_at(d, 305), kCountClock);
  EXPECT_EQ(f32_at(d, 351), tpxm::HSTpar[tpxm::kHstMcs].time_par);
  EXPECT_EQ(u32_at(d, 355), 6u);
  const tpxm::MinfoRecord& r = tpxm::m_fcs_minfo[kMod][1];
  // Module, channel and channel again are packed into one key: 1 << 16 | 2 << 8 | 2.
  EXPECT_EQ(r.first_block, kMod << 16 | kCh << 8 | kCh);
  EXPECT_EQ(uint16_t(r.kind), 8 | 0x1000);
  EXPECT_EQ(r.state, 7);
  EXPECT_EQ(r.no_of_blocks, 1);
  EXPECT_EQ(r.not_saved, 1);
  EXPECT_EQ(tpxm::m_total_fcs_minfo_not_saved[kMod], 1);
  EXPECT_TRUE(ui.shown().empty());

  // the display is current now: a second pass finds the block and copies nothing new
  tpxm::max_yval[5] = 0.0;
  tpxm::prepare_mt_trace_data(&t());
  EXPECT_EQ(tpxm::no_of_fcs_info_blocks[kMod], 2);
  EXPECT_EQ(t().npoints, 6);
  EXPECT_EQ(tpxm::max_yval[5], 2.0);
}

// The first four photons have times 3, 7, 17, 25: bins 0 to 4 are complete and the photon at 25 is
// open in bin 5. The next three, at 26, 46 and 48, complete bin 5 with a count of 2 and leave bin
// 9 open, so the display grows from five points to nine.
TEST_F(McsDisplayTest, DuringARunOnlyNewBinsAreCopied) {
  count_slot(kMod);
  set_bin(5);
  const Dists d{3, 4, 10, 8, 1, 20, 2};
  feed(kMod, kCh, d, 0, 4);
  show_trace();
  ASSERT_EQ(calculate_mt(&ms(), kMod, 0, 0, 0), -1);  // used_chan[0] is channel 0: no photons
  ms().used_chan[0] = kCh;
  ASSERT_EQ(calculate_mt(&ms(), kMod, 0, 0, 0), 0);
  used() = -1;
  tpxm::prepare_mt_trace_data(&t());
  EXPECT_EQ(t().valid, 0);
  ASSERT_EQ(t().npoints, 5);
  EXPECT_EQ(std::vector<uint32_t>(shown(), shown() + 5), (std::vector<uint32_t>{1, 1, 0, 1, 0}));
  shown()[0] = 999;  // stands for what the display holds already
  feed(kMod, kCh, d, 4, 7);
  ASSERT_EQ(calculate_mt(&ms(), kMod, 0, 0, 0), 0);
  tpxm::prepare_mt_trace_data(&t());
  ASSERT_EQ(t().npoints, 9);
  // The 999 survives because copying starts behind the points already shown. Bin 5 was held back
  // while open, so it arrives once, with its final count.
  EXPECT_EQ(std::vector<uint32_t>(shown(), shown() + 9),
            (std::vector<uint32_t>{999, 1, 0, 1, 0, 2, 0, 0, 0}));
}

// A failed calculation must leave no half-made result: one message, the channel not marked as
// used, no display buffer and no new description block.
TEST_F(McsDisplayTest, AnAllocationFailureIsShown) {
  count_slot(kMod);
  ms().use_list_files = 1;
  ms().used_chan[0] = kCh;
  tpxm::measure_in_progress = 0;
  feed(kMod, kCh, {3, 4, 10});
  // The template is present, so the missing second block at the end can only come from the failed
  // allocation.
  fcs_block();
  show_trace();
  tpxm::final_hst_calc = 1;
  qd_test::refuse_allocations(fail_sized);
  fail_bytes = tpxm::kMcsMinBins * sizeof(uint32_t);
  tpxm::prepare_mt_trace_data(&t());
  qd_test::allow_allocations();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].title, "");
  EXPECT_EQ(ui.shown()[0].text, "Cannot calculate histogram - Memory allocation error");
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(tpxm::no_of_fcs_info_blocks[kMod], 1);
  EXPECT_EQ(shown(), nullptr);
}

}  // namespace
}  // namespace tpxm_test
