// The decay curves of the main window from the photon lists: the reference channel, TPX decays
// rebuilt from spilled micro times (with their progress), the EVT copies per page and state,
// a failing decay calculator and the final pass without descriptions.
#include "app/analysis/decay_trace_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/spill_files.h"
#include "app/display/graph_windows.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/hst_trace_fixture.h"

namespace tpxm_test {
namespace {

// Slot 1 is used for the module throughout, so the fixture's block and curve addresses below all
// refer to this index.
constexpr int kMod = 1;
// One block in tpx_buf takes 16 * 2 = 32 words of 16 bits, while a channel's curve in
// fifo_disp_buffer takes 16 + 2 cells of 32 bits.
constexpr int kLen = 16;

// Sets up one stopped module with room for four zeroed blocks and one trace curve. The curve
// starts at 77 in each cell, a value the sources never hold there, so a test can tell a curve that
// was left alone from one filled with zeros or counts.
class DecayTest : public HstTraceFixture {
 protected:
  DecayTest() {
    tpxm::block_length = kLen;
    make_slot(kMod, 500, 0.5f);
    tpxm::FCSmod[kMod].use_list_files = 1;
    tpxm::tpx_buf[kMod].assign(size_t(kLen) * 2 * 4, 0);
    tpxm::active_gr->points = kLen;
    tpxm::measure_in_progress = 0;
    curve_.assign(kLen, 77);
  }
  // The module state is global, so what would leak into the next test is undone here, including
  // the progress callback that would go on recording reports.
  ~DecayTest() override {
    tpxm::tpx_buf[kMod].clear();
    tpxm::evt_mode = 0;
    tpxm::set_calc_progress_update(nullptr);
  }
  // Main-window trace 2 of channel ch on `page`, its curve in block `block` of the module.
  tpxm::trace_2d& decay_trace(int ch, int page, int block) {
    tpxm::trace_2d& t = tpxm::traces[2];
    t.active = 1;
    t.module = kMod;
    // The trace numbers curves from 1: channel 1 is curve 2.
    t.curve = ch + 1;
    t.page = page;
    t.block_no = block;
    t.data32 = curve_.data();
    return t;
  }
  // Each channel owns kLen + 2 cells and its curve begins at the second of them. Channel 2 starts
  // at cell 2 * 18 + 1 = 37.
  static uint32_t* channel_curve(int ch) {
    return tpxm::fifo_disp_buffer[kMod] + size_t(ch) * (kLen + 2) + 1;
  }
  static std::vector<uint32_t> channel_values(int ch) {
    return {channel_curve(ch), channel_curve(ch) + kLen};
  }
  // Stores a ramp of 32-bit counts as pairs of 16-bit words, low word first. With first = 200 the
  // words read 200, 0, 201, 0 and so on; block 3 starts at word 3 * 32 = 96.
  static void set_block(int block, uint32_t first) {
    uint16_t* b = tpxm::tpx_buf[kMod].data() + size_t(block) * kLen * 2;
    for (int k = 0; k < kLen; ++k) {
      b[2 * k] = uint16_t(first + k);
      b[2 * k + 1] = uint16_t((first + k) >> 16);
    }
  }
  // Joins the word pairs again, the reverse of set_block. The high word is widened before the
  // shift so that it is not shifted as a signed int.
  static std::vector<uint32_t> block_values(int block) {
    const uint16_t* b = tpxm::tpx_buf[kMod].data() + size_t(block) * kLen * 2;
    std::vector<uint32_t> v(kLen);
    for (int k = 0; k < kLen; ++k) v[size_t(k)] = b[2 * k] | uint32_t(b[2 * k + 1]) << 16;
    return v;
  }
  static std::vector<uint32_t> ramp(uint32_t first) {
    std::vector<uint32_t> v(kLen);
    for (int k = 0; k < kLen; ++k) v[size_t(k)] = first + uint32_t(k);
    return v;
  }
  // EVT module with a TCSPC reference on channel 0; channel 1 holds photons and its decay.
  void evt_channels() {
    tpxm::evt_module = 121;
    tpxm::evt_mode = 0x41;
    tpxm::FCSmod[kMod].tcspc_ref_chan = 0;
    rec(kMod, 0).photon_cnt = 30;
    tpxm::chan_list_rec& r = rec(kMod, 1);
    r.photon_cnt = 20;
    // decay_hist points into the display buffer, so the ramp written through it is also what
    // channel_values(1) would return.
    r.decay_hist = channel_curve(1);
    for (int k = 0; k < kLen; ++k) r.decay_hist[k] = 1000u + uint32_t(k);
    // Equal to the photon count, which stands for a channel that has its decay;
    // DecayWithoutRecords sets it to 0 for the opposite.
    r.decay_pos = 20;
  }
  std::vector<uint32_t> curve_;
};

struct RefCase {
  const char* name;
  int32_t mode;
};

class DecayReference : public DecayTest, public ::testing::WithParamInterface<RefCase> {};

// Channel 1 is made the reference of both kinds, so it is the reference whichever one the mode
// looks at. Block 0 holds a ramp from 5, which would show in the curve if the trace were prepared
// after all.
TEST_P(DecayReference, TheReferenceChannelsTraceIsNeverPrepared) {
  evt_channels();
  tpxm::evt_mode = GetParam().mode;
  tpxm::FCSmod[kMod].msc_ref_chan = 1;
  tpxm::FCSmod[kMod].tcspc_ref_chan = 1;
  tpxm::trace_2d& t = decay_trace(1, 1, 0);
  set_block(0, 5);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(t.valid, 0);
  EXPECT_EQ(curve_, std::vector<uint32_t>(kLen, 77));
}

INSTANTIATE_TEST_SUITE_P(Modes, DecayReference,
                         ::testing::Values(RefCase{"Tcspc", 0x41}, RefCase{"Multiscaler", 0x81}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- TPX decays from the micro times ----

class DecayRebuild : public DecayTest {
 protected:
  // Channel 2 of a TPX FIFO run with micro times `adc`, described without a decay.
  int tpx_channel(const Adcs& adc) {
    tpxm::fifo_mode = 1;
    feed_adc(kMod, 2, Dists(adc.size(), 5), adc);
    const int j = add_desc(kMod, 2, kMod, 2, 0x102, 5);
    // Starts at 1 so that a rebuild, which adds a block, shows as 2.
    desc(kMod, j).no_of_blocks = 1;
    return j;
  }
};

// The micro times were never spilled, so the four values must not be counted: the channel's curve
// stays zero and the description keeps its flags and its block count.
TEST_F(DecayRebuild, AChannelWithItsMicroTimesInMemoryIsNotRebuilt) {
  const int j = tpx_channel({1, 2, 2, 3});
  tpxm::trace_2d& t = decay_trace(2, 1, 0);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(channel_values(2), std::vector<uint32_t>(kLen, 0));
  EXPECT_EQ(tpxm::get_meas_info_u16(block(kMod, j), 273), 0x102);
  EXPECT_EQ(desc(kMod, j).no_of_blocks, 1);
}

TEST_F(DecayRebuild, ASpilledChannelIsRebuiltFromItsFile) {
  Adcs adc = random_adcs(7, 3000, kLen);
  // The value 17 lies past the last cell, 15. It is left out of the curve but still belongs to the
  // 3005 photons expected in the description.
  adc[10] = kLen + 1;  // beyond the curve: not counted
  const int j = tpx_channel(adc);
  tpxm::chan_list_rec& r = rec(kMod, 2);
  ASSERT_EQ(tpxm::spill_lists(kMod, 2, &r, 1, 1), 0);
  // The rebuild has to join both sources: 3000 values from the file and these five from memory,
  // which add 5 to cell 4.
  feed_adc(kMod, 2, Dists(5, 5), Adcs{4, 4, 4, 4, 4});  // and some still in memory
  channel_curve(2)[0] = 999;                           // counts of before: replaced
  std::vector<uint32_t> want(kLen, 0);
  for (uint16_t v : adc)
    if (v < kLen) ++want[v];
  want[4] += 5;
  tpxm::calculate_ymax = 1;
  tpxm::trace_2d& t = decay_trace(2, 1, 0);
  tpxm::prepare_decay_trace_data(&t);

  EXPECT_EQ(channel_values(2), want);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.npoints, kLen);
  const tpxm::meas_info_block* d = block(kMod, j);
  // The flags go from 0x102 to 0x03: bit 0x01 is set and bit 0x100 is cleared, while 0x02 stays.
  EXPECT_EQ(tpxm::get_meas_info_u16(d, 273), 0x03);
  EXPECT_EQ(tpxm::get_meas_info_i32(d, 283), 3005);
  EXPECT_EQ(uint16_t(desc(kMod, j).kind), 8 | 0x100);
  EXPECT_EQ(desc(kMod, j).no_of_blocks, 2);
  // Both must be back at 0 after the rebuild, or the progress dialog and the busy state would
  // outlast the call.
  EXPECT_EQ(tpxm::prog_hndl, 0);
  EXPECT_EQ(tpxm::hst_recalc_busy, 0);
}

// At namespace scope because the callback is a plain function and cannot capture a test's local
// variable. The test clears it before use.
std::vector<int> g_reports;
int record_report(int, int percent, int) {
  g_reports.push_back(percent);
  return 0;
}

// The spill file is written directly instead of through spill_lists, with values 0 to 6 in turn,
// so the expected curve can be computed without keeping a second count.
TEST_F(DecayRebuild, FiveMillionPhotonsInChunksWithAReportEvery50001) {
  tpxm::fifo_mode = 1;
  const uint32_t n = 5000001;
  tpxm::chan_list_rec& r = rec(kMod, 2);
  r.adc_file = static_cast<char*>(std::calloc(260, 1));
  ASSERT_TRUE(tpxm::format_spill_name(r.adc_file, "adc", kMod, 2));
  {
    std::vector<uint16_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = uint16_t(i % 7);
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the rebuild reads it.
    std::ofstream(r.adc_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * 2));
  }
  r.adc_list = static_cast<uint16_t*>(std::calloc(16, sizeof(uint16_t)));
  r.photon_cnt = n;
  // With list_base equal to photon_cnt the photons all lie in the file and none in the small list
  // allocated above.
  r.list_base = n;
  (void)add_desc(kMod, 2, kMod, 2, 0x102, 5);
  g_reports.clear();
  tpxm::set_calc_progress_update(record_report);
  tpxm::trace_2d& t = decay_trace(2, 1, 0);
  tpxm::prepare_decay_trace_data(&t);

  // 5,000,001 / 50,001 is just under 100, so 99 full steps fit and the remainder gives no report
  // of its own.
  ASSERT_EQ(g_reports.size(), size_t(99));
  EXPECT_EQ(g_reports.front(), 1);       // 50,001 of 5,000,001
  EXPECT_EQ(g_reports.back(), 99);       // 4,950,099
  std::vector<uint32_t> want(kLen, 0);
  // 5,000,001 = 7 * 714,285 + 6, so values 0 to 5 occur 714,286 times and value 6 occurs 714,285
  // times.
  for (uint32_t v = 0; v < 7; ++v) want[v] = n / 7 + (v < n % 7 ? 1 : 0);
  EXPECT_EQ(channel_values(2), want);
  EXPECT_EQ(t.valid, 1);
  std::remove(r.adc_file);
}

TEST_F(DecayRebuild, AFetchThatYieldsNothingChangesNothing) {
  const int j = tpx_channel({1, 2, 3});
  tpxm::chan_list_rec& r = rec(kMod, 2);
  ASSERT_EQ(tpxm::spill_lists(kMod, 2, &r, 1, 1), 0);
  std::remove(r.adc_file);
  // A count from before must survive here, whereas a successful rebuild replaces it. The curve may
  // therefore be cleared only once the fetch has delivered something.
  channel_curve(2)[1] = 5;
  tpxm::trace_2d& t = decay_trace(2, 1, 0);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(channel_curve(2)[1], 5u);
  EXPECT_EQ(tpxm::get_meas_info_u16(block(kMod, j), 273), 0x102);
  EXPECT_EQ(t.valid, 0);
  EXPECT_EQ(tpxm::prog_hndl, 0);
}

// ---- EVT decays ----

struct PageCase {
  const char* name;
  int16_t status;
  int32_t trace_page, desc_page;
  bool channel_decay;  // else the module block
};

class DecayPages : public DecayTest, public ::testing::WithParamInterface<PageCase> {};

// The two possible sources hold different ramps, 1000 and up in the channel and 200 and up in
// block 3, so the curve shows which one was taken. When it is the channel's decay, the module
// block must receive a copy of it too.
TEST_P(DecayPages, TheDecayOfTheCurrentRecordOrTheModuleBlock) {
  const PageCase& c = GetParam();
  evt_channels();
  tpxm::system_status = c.status;
  tpxm::act_page = 0;
  const int j = add_desc(kMod, 1, kMod, 1, 0x01, 5);
  tpxm::put_meas_info_u16(block(kMod, j), 90, uint16_t(c.desc_page));
  set_block(3, 200);
  tpxm::trace_2d& t = decay_trace(1, c.trace_page, 3);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(curve_, c.channel_decay ? ramp(1000) : ramp(200));
  EXPECT_EQ(block_values(3), c.channel_decay ? ramp(1000) : ramp(200));
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.sim_valid, c.channel_decay ? 1 : 0);
}

// At status 500 the trace page is compared with act_page + 1 = 1, and the description's page 9
// does not matter. At status 400 the description's page decides: page 2 matches it, while page 1
// does not although it is the current page.
INSTANTIATE_TEST_SUITE_P(
    States, DecayPages,
    ::testing::Values(PageCase{"EndedOnTheCurrentPage", 500, 1, 9, true},
                      PageCase{"EndedOnAnotherPage", 500, 2, 2, false},
                      PageCase{"StoppedOnTheRecordsPage", 400, 2, 2, true},
                      PageCase{"StoppedOnAnotherPage", 400, 1, 2, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DecayTest, WhileRunningOnlyTheCurrentPageShowsTheChannelDecay) {
  evt_channels();
  tpxm::measure_in_progress = 1;
  tpxm::system_status = 200;
  // act_page counts from 0 and the trace's page from 1, so page 2 is the current one.
  tpxm::act_page = 1;
  tpxm::trace_2d& t = decay_trace(1, 2, 0);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(curve_, ramp(1000));
  EXPECT_EQ(block_values(0), ramp(1000));
  EXPECT_EQ(t.valid, 0);  // refreshed on every call
  // The first call copied the channel's decay into this block, so it needs new values before the
  // second call can show that page 1 reads the block.
  set_block(0, 300);
  t.page = 1;
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(curve_, ramp(300));
  EXPECT_EQ(t.valid, 1);
}

TEST_F(DecayTest, AFailingDecayCalculatorLeavesTheRecord) {
  evt_channels();
  rec(kMod, 0).photon_cnt = 1;  // too few photons to calculate
  rec(kMod, 1).photon_cnt = 1;
  const int j = add_desc(kMod, 1, kMod, 1, 0x02, 5);  // no decay yet
  desc(kMod, j).no_of_blocks = 1;
  tpxm::trace_2d& t = decay_trace(1, 1, 0);
  tpxm::prepare_decay_trace_data(&t);  // the lists are empty: nothing to calculate
  // None of the marks of a successful calculation may appear: no 0x01 in the flags, no photon
  // count, no 0x100 in the kind and no second block.
  EXPECT_EQ(tpxm::get_meas_info_u16(block(kMod, j), 273), 0x02);
  EXPECT_EQ(tpxm::get_meas_info_i32(block(kMod, j), 283), 0);
  EXPECT_EQ(uint16_t(desc(kMod, j).kind), 8);
  EXPECT_EQ(desc(kMod, j).no_of_blocks, 1);
  EXPECT_EQ(tpxm::prog_hndl, 0);
}

struct NoRecordCase {
  const char* name;
  uint32_t decay_pos;
  bool copied;
};

class DecayWithoutRecords : public DecayTest, public ::testing::WithParamInterface<NoRecordCase> {};

// No description is added, so decay_pos alone decides. At 0 the curve keeps its 77s, which shows
// that the zeroed module block is not copied either; the trace becomes valid both times.
TEST_P(DecayWithoutRecords, TheFinalPassTakesTheChannelDecayWhenThereIsOne) {
  evt_channels();
  rec(kMod, 1).decay_pos = GetParam().decay_pos;
  tpxm::trace_2d& t = decay_trace(1, 1, 0);
  tpxm::prepare_decay_trace_data(&t);
  EXPECT_EQ(curve_, GetParam().copied ? ramp(1000) : std::vector<uint32_t>(kLen, 77));
  EXPECT_EQ(t.valid, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecayWithoutRecords,
                         ::testing::Values(NoRecordCase{"WithADecay", 20, true},
                                           NoRecordCase{"WithoutADecay", 0, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tpxm_test
